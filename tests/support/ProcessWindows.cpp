// Windows: the child gets its command line and environment in UTF-16 (made from our UTF-8), the null device
// as its standard input and two pipes for its output, which two threads drain so that neither fills up.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <array>
#include <cstdlib>
#include <cwctype>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/WideText.h"
#include "support/Process.h"

namespace hm::test {

namespace {

using Platform::Wide;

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

// The Windows counterparts of the variables the tests set the Linux way. The program keeps its data and
// configuration in the roaming application-data folder, which no variable moves but HM_TEST_APPDATA in a
// test build, and its temporary files in the folder GetTempPathW names from TMP, else TEMP. So setting
// XDG_DATA_HOME (for a child, or for this process) sets HM_TEST_APPDATA too, and TMPDIR sets TMP and TEMP:
// a test written for Linux points the program's folders at its own there as well. XDG_CONFIG_HOME needs no
// counterpart, the configuration sharing the data's folder on Windows.
struct Counterparts {
    const char* name;
    std::array<const wchar_t*, 2> alsoSets;  // null where there is no second one
};

constexpr std::array<Counterparts, 2> kCounterparts = {{
    {"XDG_DATA_HOME", {L"HM_TEST_APPDATA", nullptr}},
    {"TMPDIR", {L"TMP", L"TEMP"}},
}};

template <class F>
void ForCounterparts(const std::string& name, F&& f) {
    for (const Counterparts& c : kCounterparts)
        if (_stricmp(c.name, name.c_str()) == 0)
            for (const wchar_t* other : c.alsoSets)
                if (other) f(std::wstring(other));
}

std::optional<std::wstring> ProcessVariable(const std::wstring& name) {
    const DWORD n = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(name.c_str(), value.data(), n);
    if (got >= n) return std::nullopt;
    value.resize(got);
    return value;
}

// Both copies of this process's environment: the system's block, which GetTempPathW, GetEnvironmentVariableW
// and children read, and the C runtime's, which getenv reads. No value removes the variable.
void PutVariable(const std::wstring& name, const std::optional<std::wstring>& value) {
    const bool set = value && !value->empty();
    if (!SetEnvironmentVariableW(name.c_str(), set ? value->c_str() : nullptr) && set)
        throw std::runtime_error("cannot set an environment variable");
    _wputenv((name + L'=' + (set ? *value : std::wstring())).c_str());
}

// What a counterpart held before a test first set it, given back once the variable it follows is removed
// (Windows always has TMP and TEMP of its own).
std::map<std::wstring, std::optional<std::wstring>, NoCase>& SavedCounterparts() {
    static std::map<std::wstring, std::optional<std::wstring>, NoCase> saved;
    return saved;
}

// A console program's standard output is in text mode, the C runtime's default on Windows, which writes
// each "\n" as "\r\n". The tests compare the lines the program means, so its output reaches them as a read
// in text mode would give it back: every "\r\n" a "\n" (a lone "\r" stays).
std::string FromTextMode(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != '\r' || i + 1 == bytes.size() || bytes[i + 1] != '\n') text += bytes[i];
    return text;
}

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
    for (const auto& [k, v] : env) {
        merged[Wide(k)] = Wide(v);
        ForCounterparts(k, [&](const std::wstring& other) { merged[other] = Wide(v); });
    }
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
    r.out = FromTextMode(r.out);
    r.err = FromTextMode(r.err);
    return r;
}

void SetEnv(const std::string& name, const std::string& value) {
    // An empty value removes the variable, as the C runtime's putenv does.
    ForCounterparts(name, [&](const std::wstring& other) {
        SavedCounterparts().try_emplace(other, ProcessVariable(other));
        PutVariable(other, Wide(value));
    });
    PutVariable(Wide(name), Wide(value));
}

void UnsetEnv(const std::string& name) {
    ForCounterparts(name, [&](const std::wstring& other) {
        const auto saved = SavedCounterparts().find(other);
        if (saved == SavedCounterparts().end()) return;
        PutVariable(other, saved->second);
        SavedCounterparts().erase(saved);
    });
    PutVariable(Wide(name), std::nullopt);
}

}  // namespace hm::test
