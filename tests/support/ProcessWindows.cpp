// Windows: the child gets its command line and environment in UTF-16 (made from our UTF-8), the null device
// as its standard input and two pipes for its output, which two threads drain so that neither fills up.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cwctype>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/Process.h"

namespace hm::test {

namespace {

std::wstring Wide(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it has blanks or quotes or
// is empty, a quote escaped, backslashes doubled only where a quote follows them.
void AppendArgument(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Names of environment variables compare without regard to case on Windows.
struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    }
};

std::wstring EnvironmentBlock(const std::map<std::string, std::string>& env) {
    std::map<std::wstring, std::wstring, NoCase> merged;
    if (wchar_t* own = GetEnvironmentStringsW()) {
        for (const wchar_t* e = own; *e; e += wcslen(e) + 1) {
            // Entries such as "=C:=C:\dir" start with their own equals sign.
            const wchar_t* eq = wcschr(e + 1, L'=');
            if (eq) merged[std::wstring(e, static_cast<std::size_t>(eq - e))] = eq + 1;
        }
        FreeEnvironmentStringsW(own);
    }
    for (const auto& [k, v] : env)
        merged[Wide(k)] = Wide(v);
    std::wstring block;
    for (const auto& [k, v] : merged) {
        block += k + L'=' + v;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void Close() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = nullptr;
    }
};

// A pipe whose write end the child inherits.
void ChildWritePipe(Handle& read, Handle& write) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(&read.h, &write.h, &sa, 0)) throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(read.h, HANDLE_FLAG_INHERIT, 0);
}

void Drain(HANDLE pipe, std::string& into) {
    char buf[65536];
    DWORD n = 0;
    while (::ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0)
        into.append(buf, n);
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
    Handle outRead, outWrite, errRead, errWrite;
    ChildWritePipe(outRead, outWrite);
    ChildWritePipe(errRead, errWrite);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                           nullptr));

    const std::wstring path = Wide(program);
    std::wstring line;
    AppendArgument(line, path);
    for (const std::string& a : args)
        AppendArgument(line, Wide(a));
    std::wstring block = EnvironmentBlock(env);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul.h;
    si.hStdOutput = outWrite.h;
    si.hStdError = errWrite.h;
    PROCESS_INFORMATION pi{};
    ProcessResult r;
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        block.data(), nullptr, &si, &pi)) {
        r.exitCode = 127;  // as a POSIX shell reports a program it cannot start
        return r;
    }
    Handle process(pi.hProcess), thread(pi.hThread);
    // Only the child may hold the write ends now, so that the reads end when it does.
    outWrite.Close();
    errWrite.Close();
    nul.Close();

    std::thread errReader([&] { Drain(errRead.h, r.err); });
    Drain(outRead.h, r.out);
    errReader.join();
    WaitForSingleObject(process.h, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.h, &code);
    r.exitCode = static_cast<int>(code);
    return r;
}

void SetEnv(const std::string& name, const std::string& value) {
    // An empty value would remove the variable; Windows has no variable with an empty value.
    if (_wputenv((Wide(name) + L'=' + Wide(value)).c_str()) != 0)
        throw std::runtime_error("cannot set " + name);
}

void UnsetEnv(const std::string& name) {
    _wputenv((Wide(name) + L'=').c_str());
}

}  // namespace hm::test
