// The checks of the operation log, telemetry and update: "--logtest" in a throw-away data folder, and
// "--updtest" against the real update manifest.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/Endpoints.h"
#include "common/Error.h"
#include "common/FileIo.h"
#include "common/HttpClient.h"
#include "common/Text.h"
#include "platform/TokenForm.h"
#include "reporting/HmLog.h"
#include "reporting/HmTelemetry.h"
#include "reporting/HmUpdate.h"
#include "selftest/Console.h"
#include "selftest/SelfTest.h"
#include "selftest/TempFolder.h"
#include "storage/HmJson.h"
#include "storage/HmStore.h"

namespace hm::SelfTest {

namespace {

// The sample sid is written into the token's payload, and the first check expects SidFromToken to
// give back exactly this text.
constexpr std::string_view kSampleSid = "5b0e8c2d-7f41-4a36-9d1e-3c6a2f8b9e07";
constexpr std::string_view kZeroSid = "00000000-0000-0000-0000-000000000000";
// The three markers differ from one another, so each queue check finds only the entry its own step
// added.
constexpr std::string_view kQueueMarker = "queue-marker-9f3a";
constexpr std::string_view kLogMarker = "integration-marker-7c1d";
constexpr std::string_view kQuietMarker = "integration-marker-quiet-4b2e";
// The limit counts UTF-16 units, the same units Utf16Length and Utf16Prefix use below.
constexpr std::size_t kShownManifest = 400;

using TokenForm::Base64UrlEncode;

// Made at run time, so no token-shaped text sits in the program's file.
std::string SampleToken() {
    // Three base64url parts joined by dots (header, payload holding kSampleSid, and signature),
    // built here at run time.
    return Base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})") + "." +
           Base64UrlEncode(std::string(R"({"sid":")") + std::string(kSampleSid) + R"(","ent":1})") + "." +
           Base64UrlEncode("hollowmere-logtest-signature");
}

// A missing queue file or any failure to read it gives false, so that check fails instead of
// ending the whole run.
bool QueueFileHas(std::string_view marker) {
    try {
        const auto path = HmTelemetry::PendingPath();
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) return false;
        return FileIo::ReadWholeFile(path).find(marker) != std::string::npos;
    } catch (...) {
        return false;
    }
}

using Console::Verdicts;

// The order matters: Capture must come before the flush, and the check after the refusal relies on
// the kQueueMarker entry still being on disk. The result is the number of failed checks.
int LogChecks() {
    const std::string token = SampleToken();
    Verdicts v;

    const std::string sid = HmTelemetry::SidFromToken(token);
    v.Add(sid == kSampleSid, "РАЗБОР sid ИЗ ТОКЕНА: ок (" + sid + ")",
          "РАЗБОР sid ИЗ ТОКЕНА: ОШИБКА (" + sid + ")");

    // A string with no dots must give an empty sid without throwing.
    v.Add(HmTelemetry::SidFromToken("просто-строка-без-точек").empty(),
          "НЕ-JWT ТОКЕН: ок (пусто, без падения)", "НЕ-JWT ТОКЕН: ОШИБКА");

    const std::string masked =
        HmTelemetry::MaskSecrets("отправляю карточку с токеном " + token + " в заголовке");
    // Both conditions are needed: the raw token must be gone, and the "<token>" placeholder must
    // stand in its place.
    v.Add(masked.find(token) == std::string::npos && masked.find("<token>") != std::string::npos,
          "ТОКЕН ЗАМАСКИРОВАН: ок (в запись не попадёт)", "ТОКЕН ЗАМАСКИРОВАН: ОШИБКА (токен виден!)");

    HmTelemetry::Configure(kZeroSid);
    HmTelemetry::Capture("error", kQueueMarker, "test", "тест");
    v.Add(QueueFileHas(kQueueMarker), "ЗАПИСЬ СОХРАНЕНА: ок (без сети не теряется)",
          "ЗАПИСЬ СОХРАНЕНА: ОШИБКА (запись не на диске)");

    // get() blocks until the flush finishes; the check passes only if a non-empty reason comes
    // back.
    const std::string refusal = HmTelemetry::FlushNowAsync().get();
    v.Add(!refusal.empty(), "ОТКАЗ СЕРВЕРА ВИДЕН: ок (" + refusal + ")",
          "ОТКАЗ СЕРВЕРА ВИДЕН: ОШИБКА (молчит — причину не узнать)");

    v.Add(QueueFileHas(kQueueMarker), "ОЧЕРЕДЬ ПОСЛЕ ОТКАЗА: ок (запись осталась, уйдёт позже)",
          "ОЧЕРЕДЬ ПОСЛЕ ОТКАЗА: ОШИБКА (запись потеряна)");

    // A journal line starting with "Ошибка: " is expected to reach the telemetry queue; the plain
    // line written next must not.
    HmLog::Write("Ошибка: " + std::string(kLogMarker));
    v.Add(QueueFileHas(kLogMarker), "СВЯЗКА ЖУРНАЛ→СЕРВЕР: ок (ошибка из журнала встала в очередь)",
          "СВЯЗКА ЖУРНАЛ→СЕРВЕР: ОШИБКА (запись журнала не ушла в очередь)");

    HmLog::Write(kQuietMarker);
    v.Add(!QueueFileHas(kQuietMarker), "ШУМ НЕ УХОДИТ: ок (обычная строка в очередь не попала)",
          "ШУМ НЕ УХОДИТ: ОШИБКА (на сервер уйдёт лишнее)");

    // This passes only while IsNewer counts 99.0.0 as newer than the current version and counts
    // neither 1.0.0 nor 1.0.15 as newer.
    v.Add(HmUpdate::IsNewer("99.0.0") && !HmUpdate::IsNewer("1.0.0") && !HmUpdate::IsNewer("1.0.15"),
          "СРАВНЕНИЕ ВЕРСИЙ: ок (текущая " + std::string(HmUpdate::CurrentVersion) + ")",
          "СРАВНЕНИЕ ВЕРСИЙ: ОШИБКА");

    const std::string manifest = Endpoints::UpdateManifest();
    bool ascii = true;
    // A single byte of 128 or more fails the check, and an "xn--" label must also be present.
    for (char c : manifest)
        if (static_cast<unsigned char>(c) >= 128) ascii = false;
    v.Add(ascii && manifest.find("xn--") != std::string::npos, "АДРЕС МАНИФЕСТА: ок (punycode, ASCII)",
          "АДРЕС МАНИФЕСТА: ОШИБКА (не ASCII)");

    if (v.Failed() == 0)
        Console::Line("ИТОГ: все проверки журнала и обновления пройдены");
    else
        Console::Line("ИТОГ: ошибок " + std::to_string(v.Failed()));
    return v.Failed();
}

// Fetches the live manifest with a 15-second timeout; every exception thrown inside the try is
// printed and gives 1.
int UpdateCheck() {
    const std::string manifest = Endpoints::UpdateManifest();
    Console::Line("Текущая версия: " + std::string(HmUpdate::CurrentVersion));
    Console::Line("Манифест: " + manifest);
    try {
        HttpClient client(std::chrono::seconds(15));
        HttpRequest request;
        request.url = manifest;
        const HttpResponse answer = client.Send(request);
        // A status outside 200–299 is turned into an HmError, so the catch below reports it like
        // any other failure.
        if (answer.status < 200 || answer.status > 299)
            throw HmError("HTTP " + std::to_string(answer.status));

        Console::Line("Манифест получен (" + std::to_string(answer.body.size()) + " байт):");
        // Read as text, the way the update check reads it: a leading byte-order mark is no character.
        const std::string_view text = FileIo::SkipUtf8Bom(answer.body);
        // For example, a 1000-unit text shows its first 400 units followed by "…", while a
        // 400-unit text is shown whole.
        if (Utf16Length(text) > kShownManifest)
            Console::Line(std::string(Utf16Prefix(text, kShownManifest)) + "…");
        else
            Console::Line(text);

        const auto release = HmJson::ReadHmReleaseInfo(text);
        // A manifest that fails to parse, or one with an empty version, counts as a failure.
        if (!release || release->version.empty()) {
            Console::Line("РАЗБОР МАНИФЕСТА: ОШИБКА (пустой ответ)");
            return 1;
        }
        Console::Line("РАЗБОР МАНИФЕСТА: ок (версия " + release->version + ", md5 " + release->md5 + ")");
        // Both verdicts return 0; only a failed fetch or a failed parse gives 1.
        if (HmUpdate::IsNewer(release->version))
            Console::Line("ВЕРДИКТ: ок — программа предложит обновление на " + release->version);
        else
            Console::Line("ВЕРДИКТ: ок — обновление не требуется (" + release->version + " не новее " +
                          std::string(HmUpdate::CurrentVersion) + ")");
        return 0;
    } catch (const std::exception& e) {
        Console::Line("ОШИБКА ОБРАЩЕНИЯ: " + DescribeError(e));
        return 1;
    }
}

}  // namespace

// The guard lives until LogChecks returns, and HmStore is pointed at the scratch folder before any
// check writes, so queue and journal files land there and are removed with it.
int RunLogTest() {
    TempFolder folder("hm_logtest_");
    HmStore::DirOverride = folder.Path();
    return LogChecks();
}

// Runs UpdateCheck on its own thread; the caller reads its exit code from the future.
std::future<int> RunUpdateTest() {
    return std::async(std::launch::async, UpdateCheck);
}

}  // namespace hm::SelfTest
