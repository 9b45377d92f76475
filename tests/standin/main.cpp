// hm-stand-in: the tests' stand-in HTTP server as a program of its own, for process-level tests.
//
//   hm-stand-in SCRIPT.json [--record REQUESTS.jsonl]
//
// The script is a JSON array of answers: {"method", "path", "status", "headers": {name: value},
// "body" (a string as it stands, any other JSON value written compactly) or "bodyFile" (relative to the
// script's folder), "contentType", "delayMs", "drop"}. Method defaults to GET, status to 200. Answers
// of one method and path are given out in script order; the last one then repeats. Paths are those of
// the in-process stand-in (without the API prefixes /content-api, /marketplace-api,
// /seller-analytics-api and /common-api).
//
// It listens on 127.0.0.1 with a free port and prints the port as its first line on the standard
// output. With --record, every request is appended as one JSON object a line as it arrives. It ends on
// SIGTERM or SIGINT, and when its standard input (a pipe, socket or terminal) reaches its end.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/Error.h"
#include "common/Json.h"
#include "standin/StopWait.h"
#include "support/StandIn.h"

namespace {

using hm::Json;
using hm::test::StandInAnswer;
using hm::test::StandInRequest;

const char* ApiName(hm::test::Api api) {
    switch (api) {
        case hm::test::Api::Content:
            return "content";
        case hm::test::Api::Orders:
            return "orders";
        case hm::test::Api::Analytics:
            return "analytics";
        case hm::test::Api::Common:
            return "common";
        case hm::test::Api::Root:
            break;
    }
    return "root";
}

std::string Text(const Json& entry, const char* key, std::string fallback) {
    const Json* v = entry.Find(key);
    return v && v->IsString() ? v->AsString() : fallback;
}

StandInAnswer ReadAnswer(const Json& entry, const std::filesystem::path& folder) {
    StandInAnswer a;
    if (const Json* v = entry.Find("status"); v && v->ToInt32()) a.status = *v->ToInt32();
    if (const Json* h = entry.Find("headers"); h && h->IsObject())
        for (const auto& m : h->AsObject())
            if (m.value.IsString()) a.Header(m.key, m.value.AsString());
    if (const Json* b = entry.Find("body")) a.body = b->IsString() ? b->AsString() : hm::WriteJson(*b);
    if (const Json* f = entry.Find("bodyFile"); f && f->IsString()) {
        a.bodyFile = folder / f->AsString();
        a.contentType = "application/octet-stream";
    }
    a.contentType = Text(entry, "contentType", a.contentType);
    if (const Json* d = entry.Find("delayMs"); d && d->ToInt64())
        a.delay = std::chrono::milliseconds(*d->ToInt64());
    if (const Json* d = entry.Find("drop"); d && d->IsBool()) a.drop = d->AsBool();
    return a;
}

std::string RecordLine(const StandInRequest& r) {
    Json params = Json::MakeObject();
    for (const auto& [k, v] : r.params)
        params.Add(k, v);
    Json headers = Json::MakeObject();
    for (const auto& h : r.headers)
        headers.Add(h.name, h.value);
    Json line = Json::MakeObject();
    line.Add("method", r.method);
    line.Add("api", ApiName(r.api));
    line.Add("path", r.path);
    line.Add("target", r.target);
    line.Add("params", std::move(params));
    line.Add("headers", std::move(headers));
    line.Add("body", r.body);
    line.Add("atMs",
             static_cast<std::int64_t>(
                 std::chrono::duration_cast<std::chrono::milliseconds>(r.at.time_since_epoch()).count()));
    line.Add("remotePort", r.remotePort);
    return hm::WriteJson(line) + "\n";
}

int Run(int argc, char** argv) {
    std::filesystem::path scriptPath, recordPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--record" && i + 1 < argc) {
            recordPath = argv[++i];
        } else if (scriptPath.empty()) {
            scriptPath = arg;
        } else {
            std::cerr << "usage: hm-stand-in SCRIPT.json [--record REQUESTS.jsonl]\n";
            return 2;
        }
    }
    if (scriptPath.empty()) {
        std::cerr << "usage: hm-stand-in SCRIPT.json [--record REQUESTS.jsonl]\n";
        return 2;
    }
    std::ifstream in(scriptPath, std::ios::binary);
    if (!in) {
        std::cerr << "hm-stand-in: cannot read " << scriptPath << "\n";
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    const Json script = hm::ParseJson(text.str());
    if (!script.IsArray()) throw hm::FormatError("the script must be a JSON array");

    // Before any thread starts (see StopWait.h).
    hm::test::PrepareStop();

    // Opened before the server starts, so that it outlives every request the server still answers.
    std::ofstream record;
    if (!recordPath.empty()) {
        record.open(recordPath, std::ios::binary | std::ios::app);
        if (!record) throw hm::IoError("cannot write " + recordPath.string());
    }
    hm::test::StandIn standIn;
    std::map<std::string, std::vector<StandInAnswer>> byKey;
    std::vector<std::pair<std::string, std::string>> order;
    for (const Json& entry : script.AsArray()) {
        const std::string method = Text(entry, "method", "GET");
        const std::string path = Text(entry, "path", "/");
        auto& list = byKey[method + " " + path];
        if (list.empty()) order.emplace_back(method, path);
        list.push_back(ReadAnswer(entry, scriptPath.parent_path()));
    }
    for (const auto& [method, path] : order) {
        auto& list = byKey[method + " " + path];
        for (std::size_t i = 0; i + 1 < list.size(); ++i)
            standIn.Enqueue(method, path, list[i]);
        standIn.SetDefault(method, path, list.back());
    }

    if (!recordPath.empty())
        standIn.SetObserver([&record](const StandInRequest& r) { record << RecordLine(r) << std::flush; });

    std::cout << standIn.Port() << std::endl;

    hm::test::WaitForStop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "hm-stand-in: " << hm::DescribeError(e) << "\n";
        return 2;
    }
}
