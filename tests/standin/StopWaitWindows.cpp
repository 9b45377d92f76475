/*
 * WaitForStop waits on a manual-reset event, which the console control handler or a detached
 * reader sets. The reader sets it at the end of pipe or console input. PrepareStop must create the
 * event before either of them can set it.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <thread>

#include "standin/StopWait.h"

namespace hm::test {

namespace {

HANDLE stopEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD) {
    SetEvent(stopEvent);
    // For Ctrl+C and Ctrl+Break, returning TRUE keeps the default handler from ending the process
    // at once.
    return TRUE;
}

}  // namespace

void PrepareStop() {
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void WaitForStop() {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const DWORD type = in && in != INVALID_HANDLE_VALUE ? GetFileType(in) : FILE_TYPE_UNKNOWN;
    if (type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR) {
        std::thread([in] {
            char buf[256];
            DWORD n = 0;
            while (::ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) {
            }
            SetEvent(stopEvent);
        }).detach();
    }
    WaitForSingleObject(stopEvent, INFINITE);
}

}  // namespace hm::test
