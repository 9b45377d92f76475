/*
 * PrepareStop blocks SIGTERM, SIGINT and SIGHUP so that WaitForStop can take them with sigwait.
 * When standard input is a pipe, socket or terminal, a detached reader also turns the end of that
 * input into a SIGTERM.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "standin/StopWait.h"

namespace hm::test {

namespace {

sigset_t stopSignals;

bool WatchesStdin() {
    struct stat st {};
    if (fstat(0, &st) != 0) return false;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(0);
}

}  // namespace

void PrepareStop() {
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
}

void WaitForStop() {
    if (WatchesStdin()) {
        std::thread([] {
            char buf[256];
            while (read(0, buf, sizeof buf) > 0) {
            }
            // The signal goes to the whole process rather than to this thread, so the blocked
            // signal reaches the sigwait below.
            kill(getpid(), SIGTERM);
        }).detach();
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
}

}  // namespace hm::test
