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

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "platform/FileErrors.h"
#include "platform/Platform.h"
#include "platform/TokenForm.h"
#include "platform/WideText.h"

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

// The system's own text for an error code, in the user's language, as UTF-8 like every text of the
// program; empty when the system has none.
std::string SystemMessage(DWORD code) {
    std::string utf8;
    PWSTR text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<PWSTR>(&text), 0, nullptr);
    if (length > 0 && text) {
        utf8 = Utf8(std::wstring_view(text, length));
        while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' '))
            utf8.pop_back();
    }
    LocalFree(text);
    return utf8;
}

std::system_error LastError(const std::string& what) {
    return std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

DATA_BLOB Blob(std::string_view bytes) {
    DATA_BLOB b{};
    b.cbData = static_cast<DWORD>(bytes.size());
    b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return b;
}

}  // namespace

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

void ReleaseFreedMemory() noexcept {
    // The C runtime's heap lies on the process heap; _heapmin gives back what the runtime holds free,
    // HeapCompact joins the free blocks and decommits the large ones.
    _heapmin();
    HeapCompact(GetProcessHeap(), 0);
}

std::string ProtectToken(std::string_view plain, const std::filesystem::path&) {
    DATA_BLOB in = Blob(plain);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Hollowmere", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw std::runtime_error(
            "защита токена не удалась: " +
            FileErrorText(std::error_code(static_cast<int>(GetLastError()), std::system_category())));
    std::string result(TokenForm::kDpapiMark);
    result +=
        TokenForm::Base64Encode(std::string_view(reinterpret_cast<const char*>(out.pbData), out.cbData));
    LocalFree(out.pbData);
    return result;
}

std::optional<std::string> TokenKeyProblem(const std::filesystem::path&) noexcept {
    return std::nullopt;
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
        const std::string reason = SystemMessage(code);
        const std::u8string name = file.filename().u8string();
        throw std::runtime_error("cannot start " + std::string(name.begin(), name.end()) + ": " +
                                 (reason.empty() ? "error " + std::to_string(code) : reason));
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

// ---------------------------------------------------------------- new files, locks, error texts

NewFile::NewFile(const std::filesystem::path& path, Access) {
    // CREATE_NEW fails on any existing name, a link included; the reparse-point flag makes sure that a
    // link is never followed. The file's access follows the folder's rules.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw LastError("create file");
    handle_ = reinterpret_cast<std::intptr_t>(h);
    open_ = true;
}

NewFile::~NewFile() {
    if (open_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void NewFile::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), chunk, &written, nullptr))
            throw LastError("write file");
        bytes.remove_prefix(written);
    }
}

void NewFile::Close() {
    if (!open_) return;
    open_ = false;
    if (!CloseHandle(reinterpret_cast<HANDLE>(handle_))) throw LastError("close file");
}

FileLock::FileLock(const std::filesystem::path& path, std::chrono::milliseconds patience) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw LastError("open lock file");
    // Polled rather than waited for: a holder that hangs must not hang this program with it.
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (true) {
        OVERLAPPED at{};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) break;
        const DWORD err = GetLastError();
        if (err != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() >= giveUp) {
            CloseHandle(h);
            throw std::system_error(err == ERROR_LOCK_VIOLATION
                                        ? std::make_error_code(std::errc::operation_would_block)
                                        : std::error_code(static_cast<int>(err), std::system_category()),
                                    "lock file");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

FileLock::~FileLock() {
    const HANDLE h = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED at{};
    UnlockFileEx(h, 0, 1, 0, &at);
    CloseHandle(h);
}

std::string FileErrorText(const std::error_code& code) {
    if (code.category() == std::generic_category()) {
        if (auto text = ErrnoCauseText(code.value())) return *text;
        return OtherCauseText(code.value(), code.message());
    }
    if (code.category() == std::system_category()) {
        switch (static_cast<DWORD>(code.value())) {
            case ERROR_ACCESS_DENIED:
            case ERROR_PRIVILEGE_NOT_HELD:
                return "нет прав доступа";
            case ERROR_DISK_FULL:
            case ERROR_HANDLE_DISK_FULL:
                return "на диске нет места";
            case ERROR_WRITE_PROTECT:
                return "диск доступен только для чтения";
            case ERROR_DIRECTORY:
                return "часть пути — не папка, а файл";
            case ERROR_SHARING_VIOLATION:
            case ERROR_LOCK_VIOLATION:
            case ERROR_USER_MAPPED_FILE:
                return "файл занят другой программой";
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
                return "папка или файл не найдены";
            case ERROR_FILE_EXISTS:
            case ERROR_ALREADY_EXISTS:
                return "файл с таким именем уже есть";
            case ERROR_FILENAME_EXCED_RANGE:
                return "слишком длинный путь";
            case ERROR_CANT_RESOLVE_FILENAME:
                return kLinkText;
            default:
                break;
        }
        return OtherCauseText(code.value(), SystemMessage(static_cast<DWORD>(code.value())));
    }
    return OtherCauseText(code.value(), code.message());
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
