#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <sddl.h>

#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "support/System.h"

namespace hm::test {

namespace {

// An exported function of a system library, or null; cast through the generic function type, which
// converts to and from every other.
template <class Function>
Function Export(const wchar_t* module, const char* name) {
    const HMODULE m = GetModuleHandleW(module);
    return m ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(m, name))) : nullptr;
}

[[noreturn]] void ThrowLastError(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

}  // namespace

// Wine's ntdll exports its own version; Windows' has no such function.
bool RunningUnderWine() {
    return Export<const char*(CDECL*)()>(L"ntdll.dll", "wine_get_version") != nullptr;
}

bool IsAbortExit(int exitCode) {
    const auto code = static_cast<DWORD>(exitCode);
    return code == 3 || code == 0xC0000409 || code == 0xC0000602;
}

std::filesystem::path FolderTakingNoFolders(const std::filesystem::path& parent) {
    if (RunningUnderWine()) {
        // Wine runs as the Unix user (root here, whom no folder's mode stops either); the host's /proc takes
        // no folders from anybody. Wine names it by the drive it maps the host's root to.
        using DosName = LPWSTR(CDECL*)(LPCSTR);
        const auto dosName = Export<DosName>(L"kernel32.dll", "wine_get_dos_file_name");
        LPWSTR name = dosName ? dosName("/proc") : nullptr;
        if (!name) throw std::runtime_error("Wine gives no Windows name for /proc");
        std::filesystem::path folder(name);
        HeapFree(GetProcessHeap(), 0, name);
        return folder;
    }
    // Everybody is refused adding a file or a subfolder here (the deny entry comes first), and allowed
    // everything else, the folder's own removal included; nothing is inherited from the parent.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(D;;0x6;;;WD)(A;;FA;;;WD)",
                                                              SDDL_REVISION_1, &descriptor, nullptr))
        ThrowLastError("security descriptor");
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const std::filesystem::path folder = parent / "no folders";
    const BOOL made = CreateDirectoryW(folder.c_str(), &attributes);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (!made) throw std::system_error(static_cast<int>(error), std::system_category(), "CreateDirectoryW");
    return folder;
}

UnreadableFile::UnreadableFile(std::filesystem::path path) : path_(std::move(path)) {
    const HANDLE h =
        CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) ThrowLastError("hold the file");
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

UnreadableFile::~UnreadableFile() {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Not made on Windows: the tests that need such a folder skip there.
FolderTakingNoFiles::FolderTakingNoFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

FolderTakingNoFiles::~FolderTakingNoFiles() = default;

}  // namespace hm::test
