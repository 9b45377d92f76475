// The program entry: a recognised self-test switch runs its check without any window and makes the
// check's result the exit code; anything else starts the desktop application.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "common/Error.h"
#include "common/SecretMask.h"
#include "platform/Platform.h"
#include "selftest/SelfTest.h"

#ifdef HM_HAVE_UI
#include "ui/window/Program.h"
#endif

namespace {

using Args = std::vector<std::string>;

struct Switch {
    const char* name;
    std::function<int(const Args&)> run;
};

// Switches that need a second argument; tried first, and only when one is there.
const std::vector<Switch>& WithArgument() {
    static const std::vector<Switch> table = {
        {"--selftest", [](const Args& a) { return hm::SelfTest::Run(a[1]); }},
        {"--excise", [](const Args& a) { return hm::SelfTest::RunExcise(a[1]); }},
    };
    return table;
}

// Every other switch, in the order they are tried. The second argument is passed only where a check
// takes one; further arguments are never looked at.
const std::vector<Switch>& Plain() {
    static const std::vector<Switch> table = {
        {"--dbtest", [](const Args&) { return hm::SelfTest::RunDbTest(); }},
        {"--cabtest", [](const Args&) { return hm::SelfTest::RunCabTest(); }},
        {"--findcache", [](const Args&) { return hm::SelfTest::RunFindCacheTest(); }},
        {"--chartest",
         [](const Args& a) {
             return hm::SelfTest::RunCharTest(a.size() >= 2 ? std::optional<std::string>(a[1])
                                                            : std::nullopt);
         }},
        {"--grouptest", [](const Args&) { return hm::SelfTest::RunGroupTest(); }},
        {"--logtest", [](const Args&) { return hm::SelfTest::RunLogTest(); }},
        {"--updtest", [](const Args&) { return hm::SelfTest::RunUpdateTest().get(); }},
        {"--linktest", [](const Args&) { return hm::SelfTest::RunLinkTest(); }},
        {"--find",
         [](const Args& a) {
             return hm::SelfTest::RunFind(a.size() >= 2 ? std::optional<std::string>(a[1]) : std::nullopt)
                 .get();
         }},
        {"--adddry",
         [](const Args& a) {
             return hm::SelfTest::RunAddDry(a.size() >= 2 ? std::optional<std::string>(a[1]) : std::nullopt)
                 .get();
         }},
    };
    return table;
}

const Switch* Find(const std::vector<Switch>& table, const std::string& arg) {
    for (const Switch& s : table)
        if (arg == s.name) return &s;
    return nullptr;
}

int RunCheck(const Switch& s, const Args& args) {
    // The checks write UTF-8 lines, Russian ones among them.
    hm::Platform::UseUtf8Console();
    try {
        return s.run(args);
    } catch (const std::exception& e) {
        // One line, whatever the message carries: a marketplace failure quotes the start of its answer,
        // line breaks included.
        std::string line = hm::SecretMask::Mask(hm::DescribeError(e));
        std::replace(line.begin(), line.end(), '\n', ' ');
        std::replace(line.begin(), line.end(), '\r', ' ');
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
    } catch (...) {
        std::fputs("Error: unknown failure\n", stderr);
    }
    return 3;
}

int StartDesktop(int argc, char** argv) {
#ifdef HM_HAVE_UI
    return hm::Program::RunDesktop(argc, argv);
#else
    (void)argc;
    (void)argv;
    // The core-only build (configured with HM_BUILD_UI=OFF) carries no toolkit.
    std::fputs(
        "This build of Hollowmere was made without the window (HM_BUILD_UI=OFF); only the self-test "
        "switches run.\n",
        stderr);
    return 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    try {
        args = hm::Platform::Arguments(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 3;
    }
    if (args.size() >= 2)
        if (const Switch* s = Find(WithArgument(), args[0])) return RunCheck(*s, args);
    if (!args.empty())
        if (const Switch* s = Find(Plain(), args[0])) return RunCheck(*s, args);
    return StartDesktop(argc, argv);
}
