// Windows: the child gets a pipe on each of its standard input and output, and inherits our standard error.
// pid_ and stdinFd_ hold the process's handle and the input pipe's write handle: Windows keeps handle values
// within 32 bits, so that they may be truncated to an int and sign-extended back.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <stdexcept>

#include "platform/WideText.h"
#include "support/StandInProcess.h"

namespace hm::test {

namespace {

using Platform::Wide;

int ToInt(HANDLE h) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(h));
}

HANDLE ToHandle(int value) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(value));
}

// The paths here have no quotes of their own, and no backslash at their end.
std::wstring Quoted(const std::string& s) {
    return L'"' + Wide(s) + L'"';
}

}  // namespace

StandInProcess::StandInProcess(const std::string& program, const std::string& scriptJson) {
    const std::string script = dir_ / "script.json";
    const std::string record = dir_ / "requests.jsonl";
    WriteFile(script, scriptJson);

    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &sa, 0)) throw std::runtime_error("pipe failed");
    if (!CreatePipe(&outRead, &outWrite, &sa, 0)) {
        CloseHandle(inRead);
        CloseHandle(inWrite);
        throw std::runtime_error("pipe failed");
    }
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);

    std::wstring line = Quoted(program) + L' ' + Quoted(script) + L" --record " + Quoted(record);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    const std::wstring path = Wide(program);
    const BOOL started =
        CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (!started) {
        CloseHandle(inWrite);
        CloseHandle(outRead);
        throw std::runtime_error("hm-stand-in did not start: " + program);
    }
    CloseHandle(pi.hThread);
    pid_ = ToInt(pi.hProcess);
    stdinFd_ = ToInt(inWrite);

    // The first line is the port; a child that dies or stays silent for 10 s did not start. An anonymous
    // pipe cannot be read with a time-out, so it is peeked at until something is there.
    std::string text;
    const ULONGLONG deadline = GetTickCount64() + 10'000;
    while (text.find('\n') == std::string::npos && GetTickCount64() < deadline) {
        DWORD available = 0;
        if (!PeekNamedPipe(outRead, nullptr, 0, nullptr, &available, nullptr)) break;
        if (available == 0) {
            Sleep(5);
            continue;
        }
        char buf[64];
        DWORD n = 0;
        if (!::ReadFile(outRead, buf, available < sizeof buf ? available : sizeof buf, &n, nullptr) || n == 0)
            break;
        text.append(buf, n);
    }
    CloseHandle(outRead);
    try {
        port_ = std::stoi(text);
    } catch (...) {
        port_ = 0;
    }
    if (port_ <= 0) {
        TerminateProcess(pi.hProcess, 1);
        CloseHandle(inWrite);
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hProcess);
        throw std::runtime_error("hm-stand-in did not start: " + program);
    }
}

StandInProcess::~StandInProcess() {
    CloseHandle(ToHandle(stdinFd_));
    const HANDLE process = ToHandle(pid_);
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
}

}  // namespace hm::test
