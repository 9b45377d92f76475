// hm-add-cabinets: a second program on one data folder, for the tests of the cabinets lock.
//
//   hm-add-cabinets DATA_FOLDER PREFIX COUNT
//
// Adds COUNT cabinets named PREFIX0, PREFIX1, … (token "token-" + name) one after another, each through
// the store's add as the window's add command does it, with a pause after each as a person makes between
// two adds (without it, one program re-taking the lock at once could keep the other waiting past its
// patience on a loaded machine). Exits with 0, or with 1 and the failure on the
// standard error, or with 2 for wrong arguments.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "common/Error.h"
#include "common/FileIo.h"
#include "platform/Platform.h"
#include "storage/HmStore.h"

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args = hm::Platform::Arguments(argc, argv);
        if (args.size() != 3) {
            std::fputs("usage: hm-add-cabinets DATA_FOLDER PREFIX COUNT\n", stderr);
            return 2;
        }
        hm::HmStore::DirOverride = hm::FileIo::PathFromUtf8(args[0]);
        const int count = std::stoi(args[2]);
        for (int i = 0; i < count; ++i) {
            hm::HmCabinet c;
            c.Name = args[1] + std::to_string(i);
            c.Token = "token-" + c.Name;
            c.Id = hm::HmStore::IdFor(c.Token);
            hm::HmStore::Add(c);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", hm::DescribeError(e).c_str());
        return 1;
    }
}
