// Windows: folders from the shell, token protection by the data-protection service in the current
// user's scope (a file copied to another account or machine cannot be opened there). Links crypt32,
// shell32 and ole32.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <wincrypt.h>

#include <dpapi.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/Platform.h"
#include "platform/TokenForm.h"

namespace hm::Platform {

namespace {

std::filesystem::path RoamingAppData() {
#ifdef HM_TEST_ENDPOINTS
    // The test builds' seam: no environment variable moves the shell's known folder, so the tests'
    // processes, run side by side, would all share one data folder. A build configured with
    // HM_TEST_ENDPOINTS takes HM_TEST_APPDATA first; a release build never reads it.
    if (const DWORD size = GetEnvironmentVariableW(L"HM_TEST_APPDATA", nullptr, 0); size > 1) {
        std::wstring value(size, L'\0');
        const DWORD length = GetEnvironmentVariableW(L"HM_TEST_APPDATA", value.data(), size);
        if (length > 0 && length < size) {
            value.resize(length);
            return std::filesystem::path(value);
        }
    }
#endif
    PWSTR raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &raw);
    std::filesystem::path path = SUCCEEDED(hr) && raw ? std::filesystem::path(raw) : std::filesystem::path();
    CoTaskMemFree(raw);
    if (path.empty()) throw std::runtime_error("the roaming application-data folder is not available");
    return path;
}

// Whether the standard stream leads somewhere: a console, a pipe or a file. A window program started
// without any has none.
bool HasStdHandle(DWORD id) noexcept {
    const HANDLE h = GetStdHandle(id);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string Utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr,
                            nullptr);
    return utf8;
}

DATA_BLOB Blob(std::string_view bytes) {
    DATA_BLOB b{};
    b.cbData = static_cast<DWORD>(bytes.size());
    b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return b;
}

}  // namespace

std::filesystem::path UserDataRoot() {
    return RoamingAppData();
}

std::filesystem::path UserConfigRoot() {
    return RoamingAppData();
}

std::filesystem::path TempDir() {
    return std::filesystem::temp_directory_path();
}

std::string OsDescription() {
    return "Windows";
}

void DebugTrace(std::string_view line) noexcept {
    try {
        std::string text(line);
        text += '\n';
        OutputDebugStringW(Wide(text).c_str());
        // As Qt's own handler does: a program whose standard error goes somewhere (a console, a pipe, a
        // file) writes the line there too.
        if (HasStdHandle(STD_ERROR_HANDLE)) {
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fflush(stderr);
        }
    } catch (...) {
    }
}

std::string ProtectToken(std::string_view plain, const std::filesystem::path&) {
    DATA_BLOB in = Blob(plain);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Hollowmere", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw std::runtime_error("token protection failed (CryptProtectData " +
                                 std::to_string(GetLastError()) + ")");
    std::string result(TokenForm::kDpapiMark);
    result +=
        TokenForm::Base64Encode(std::string_view(reinterpret_cast<const char*>(out.pbData), out.cbData));
    LocalFree(out.pbData);
    return result;
}

std::optional<std::string> UnprotectToken(std::string_view stored, const std::filesystem::path&) noexcept {
    try {
        if (!stored.starts_with(TokenForm::kDpapiMark)) return std::nullopt;
        const std::optional<std::string> blob =
            TokenForm::Base64Decode(stored.substr(TokenForm::kDpapiMark.size()));
        if (!blob) return std::nullopt;
        DATA_BLOB in = Blob(*blob);
        DATA_BLOB out{};
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return std::nullopt;
        std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        return plain;
    } catch (...) {
        return std::nullopt;
    }
}

// Through the shell's "open", as if the user had opened the file, so an installer that needs it asks for
// elevation; declining it is a failure like any other.
void StartDetached(const std::filesystem::path& file, const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) {
        if (!line.empty()) line += ' ';
        line += a.find(' ') == std::string::npos ? a : '"' + a + '"';
    }
    const std::wstring parameters = Wide(line);
    const std::wstring path = file.wstring();
    // The shell may use COM for the file's handler; the download runs on a worker thread without it.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = path.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    const BOOL started = ShellExecuteExW(&info);
    const DWORD code = started ? 0 : GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (!started) {
        // The system's own text, in the user's language, as UTF-8 like every text of the program.
        std::string reason = "error " + std::to_string(code);
        PWSTR text = nullptr;
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, 0, reinterpret_cast<PWSTR>(&text), 0, nullptr);
        if (length > 0 && text) {
            std::string utf8 = Utf8(std::wstring_view(text, length));
            while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' '))
                utf8.pop_back();
            if (!utf8.empty()) reason = utf8;
        }
        LocalFree(text);
        const std::u8string name = file.filename().u8string();
        throw std::runtime_error("cannot start " + std::string(name.begin(), name.end()) + ": " + reason);
    }
}

void CommitReplace(const std::filesystem::path& temp, const std::filesystem::path& target) {
    const HANDLE h =
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "open temporary file");
    const BOOL flushed = FlushFileBuffers(h);
    const DWORD err = GetLastError();
    CloseHandle(h);
    if (!flushed)
        throw std::system_error(static_cast<int>(err), std::system_category(), "flush temporary file");
    // Write-through returns only once the rename is on the disk.
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "replace file");
}

std::vector<std::string> Arguments(int, char**) {
    // The narrow argv went through the ANSI code page; the wide command line holds what was typed.
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "command line");
    std::vector<std::string> args;
    try {
        for (int i = 1; i < count; ++i)
            args.push_back(Utf8(wide[i]));
    } catch (...) {
        LocalFree(wide);
        throw;
    }
    LocalFree(wide);
    return args;
}

bool LocalTime(std::time_t t, std::tm& out) noexcept {
    return localtime_s(&out, &t) == 0;
}

void UseUtf8Console() noexcept {
    // The program with the window is built as a window program, which Windows starts without a console.
    // Run from one (a self-test switch in the user's shell), it writes to that console, except where its
    // output was redirected.
    const bool noOut = !HasStdHandle(STD_OUTPUT_HANDLE), noErr = !HasStdHandle(STD_ERROR_HANDLE);
    if ((noOut || noErr) && GetConsoleWindow() == nullptr && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (noOut && std::freopen("CONOUT$", "w", stdout)) std::setvbuf(stdout, nullptr, _IONBF, 0);
        if (noErr && std::freopen("CONOUT$", "w", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
    }
    // The console is the user's shell's too: its code page is given back when the program ends.
    static const UINT previous = GetConsoleOutputCP();
    static const bool switched = previous != 0 && previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) &&
                                 std::atexit([] { SetConsoleOutputCP(previous); }) == 0;
    (void)switched;
}

bool IsReservedFileName(std::string_view name) noexcept {
    return IsWindowsReservedName(name);
}

}  // namespace hm::Platform
