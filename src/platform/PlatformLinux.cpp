#include <fcntl.h>
#include <malloc.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/FileErrors.h"
#include "platform/Platform.h"
#include "platform/TokenForm.h"

namespace hm::Platform {

namespace {
// Without $HOME the account's own entry names the home folder. The shared temporary folder is the very
// last resort: anybody may create folders there first, and the token key lives below this path.
std::filesystem::path Home() {
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home);
    std::vector<char> buf(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return std::filesystem::path(found->pw_dir);
    return std::filesystem::temp_directory_path();
}

std::filesystem::path XdgOr(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    // The XDG rules ignore a relative path.
    if (v && *v == '/') return std::filesystem::path(v);
    return Home() / fallback;
}
}  // namespace

std::filesystem::path UserDataRoot() {
    return XdgOr("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path UserConfigRoot() {
    return XdgOr("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path TempDir() {
    return std::filesystem::temp_directory_path();
}

std::string OsDescription() {
    utsname u{};
    if (uname(&u) != 0) return "Linux";
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

void DebugTrace(std::string_view line) noexcept {
    if (!line.empty()) std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

void ReleaseFreedMemory() noexcept {
    malloc_trim(0);
}

// ---------------------------------------------------------------- token protection
//
// The key is 32 random bytes in keyDir/"token.key", readable by the user alone. It lives in the
// configuration folder, not beside the cabinets file, so a copied data folder does not carry it.

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr const char* kKeyFile = "token.key";

struct Key {
    std::array<unsigned char, kKeySize> bytes{};
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::runtime_error Fail(const std::string& what) {
    return std::runtime_error("защита токена: " + what + ": " +
                              FileErrorText(std::error_code(errno, std::generic_category())));
}

std::string DamagedKeyText(const std::filesystem::path& file) {
    return "защита токена: файл ключа " + file.string() +
           " повреждён, и токены, защищённые им, не откроет уже никто. Удалите этот файл и введите "
           "токены кабинетов заново через «Правка»";
}

// Nothing when the key file does not exist; throws when it exists but cannot serve as the key, so
// that a damaged key is never silently replaced (that would lock every stored token for good).
std::unique_ptr<Key> ReadKey(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return nullptr;
        throw Fail("не открыт файл ключа " + file.string());
    }
    auto key = std::make_unique<Key>();
    struct stat st {};
    std::size_t got = 0;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(kKeySize);
    while (ok && got < kKeySize) {
        const ssize_t n = ::read(fd, key->bytes.data() + got, kKeySize - got);
        if (n <= 0)
            ok = n < 0 && errno == EINTR;
        else
            got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!ok || got != kKeySize) throw std::runtime_error(DamagedKeyText(file));
    return key;
}

// Writes a fresh key under a unique temporary name and links it to the final name, which fails when
// the name exists: of two processes making the key at once, exactly one wins and both then use its key.
void CreateKey(const std::filesystem::path& dir, const std::filesystem::path& file) {
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (made)
        throw std::runtime_error("защита токена: не создана папка " + dir.string() + ": " +
                                 FileErrorText(made));
    Key key;
    if (RAND_bytes(key.bytes.data(), static_cast<int>(kKeySize)) != 1)
        throw std::runtime_error("защита токена: нет случайных байтов для ключа");
    const std::filesystem::path temp = dir / ("." + std::string(kKeyFile) + "." + NewGuidHex() + ".tmp");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw Fail("не создан файл ключа " + temp.string());
    std::size_t put = 0;
    bool ok = true;
    while (ok && put < kKeySize) {
        const ssize_t n = ::write(fd, key.bytes.data() + put, kKeySize - put);
        if (n < 0)
            ok = errno == EINTR;
        else
            put += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        const auto error = Fail("не записан файл ключа " + temp.string());
        ::unlink(temp.c_str());
        throw error;
    }
    int rc = ::link(temp.c_str(), file.c_str());
    if (rc != 0 && errno != EEXIST)
        // File systems without hard links: a rename that refuses to replace keeps the same promise.
        rc = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE);
    const int linkError = rc == 0 ? 0 : errno;
    ::unlink(temp.c_str());
    if (rc != 0 && linkError != EEXIST) {
        errno = linkError;
        throw Fail("не создан файл ключа " + file.string());
    }
}

std::unique_ptr<Key> KeyFor(const std::filesystem::path& keyDir, bool create) {
    const std::filesystem::path file = keyDir / kKeyFile;
    std::unique_ptr<Key> key = ReadKey(file);
    if (key || !create) return key;
    CreateKey(keyDir, file);
    key = ReadKey(file);
    if (!key) throw std::runtime_error("защита токена: файл ключа исчез");
    return key;
}

struct CipherCtx {
    EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

const unsigned char* Bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* Bytes(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

// The mark is bound to the ciphertext, so a value cannot be passed off under another form.
const std::string_view kAad = TokenForm::kAesMark;

}  // namespace

std::string ProtectToken(std::string_view plain, const std::filesystem::path& keyDir) {
    const std::unique_ptr<Key> key = KeyFor(keyDir, true);
    std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
    unsigned char* nonce = Bytes(sealed);
    unsigned char* body = nonce + kNonceSize;
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1)
        throw std::runtime_error("защита токена: нет случайных байтов для ключа");
    CipherCtx ctx;
    int len = 0;
    int total = 0;
    const bool ok =
        ctx.p && EVP_EncryptInit_ex(ctx.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.p, nullptr, nullptr, key->bytes.data(), nonce) == 1 &&
        EVP_EncryptUpdate(ctx.p, nullptr, &len, Bytes(kAad), static_cast<int>(kAad.size())) == 1 &&
        EVP_EncryptUpdate(ctx.p, body, &len, Bytes(plain), static_cast<int>(plain.size())) == 1 &&
        (total = len, EVP_EncryptFinal_ex(ctx.p, body + total, &len) == 1) &&
        static_cast<std::size_t>(total + len) == plain.size() &&
        EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_GET_TAG, kTagSize, body + plain.size()) == 1;
    if (!ok) throw std::runtime_error("защита токена: шифрование не удалось");
    std::string out(TokenForm::kAesMark);
    out += TokenForm::Base64Encode(sealed);
    OPENSSL_cleanse(sealed.data(), sealed.size());
    return out;
}

std::optional<std::string> TokenKeyProblem(const std::filesystem::path& keyDir) noexcept {
    try {
        (void)KeyFor(keyDir, false);
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("защита токена: файл ключа не читается");
    }
}

std::optional<std::string> UnprotectToken(std::string_view stored,
                                          const std::filesystem::path& keyDir) noexcept {
    try {
        if (!stored.starts_with(TokenForm::kAesMark)) return std::nullopt;
        std::optional<std::string> sealed =
            TokenForm::Base64Decode(stored.substr(TokenForm::kAesMark.size()));
        if (!sealed || sealed->size() < kNonceSize + kTagSize) return std::nullopt;
        const std::unique_ptr<Key> key = KeyFor(keyDir, false);
        if (!key) return std::nullopt;
        const std::size_t size = sealed->size() - kNonceSize - kTagSize;
        unsigned char* nonce = Bytes(*sealed);
        unsigned char* body = nonce + kNonceSize;
        std::string plain(size, '\0');
        CipherCtx ctx;
        int len = 0;
        int total = 0;
        const bool ok =
            ctx.p && EVP_DecryptInit_ex(ctx.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.p, nullptr, nullptr, key->bytes.data(), nonce) == 1 &&
            EVP_DecryptUpdate(ctx.p, nullptr, &len, Bytes(kAad), static_cast<int>(kAad.size())) == 1 &&
            EVP_DecryptUpdate(ctx.p, Bytes(plain), &len, body, static_cast<int>(size)) == 1 &&
            (total = len, EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_TAG, kTagSize, body + size) == 1) &&
            EVP_DecryptFinal_ex(ctx.p, Bytes(plain) + total, &len) == 1;
        if (!ok) {
            OPENSSL_cleanse(plain.data(), plain.size());
            return std::nullopt;
        }
        return plain;
    } catch (...) {
        return std::nullopt;
    }
}

// ---------------------------------------------------------------- starting a file detached
//
// A double fork: the intermediate child starts a new session and exits at once, so the started program
// is nobody's child here and never lingers as a zombie. A close-on-exec pipe carries an exec failure
// back; end of file on it means the exec went through.

namespace {
std::runtime_error StartFailure(const std::string& program, int err) {
    return std::runtime_error("cannot start " + program + ": " + std::strerror(err));
}
}  // namespace

void StartDetached(const std::filesystem::path& file, const std::vector<std::string>& args) {
    const std::string program = file.string();
    std::error_code ec;
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add, ec);
    if (ec) throw std::runtime_error("cannot make " + program + " executable: " + ec.message());

    // Everything the children use is made before the fork: after it only async-signal-safe calls.
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program);
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw StartFailure(program, errno);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);

    const pid_t child = fork();
    if (child < 0) {
        const int err = errno;
        close(report[0]);
        close(report[1]);
        if (devNull >= 0) close(devNull);
        throw StartFailure(program, err);
    }
    if (child == 0) {
        setsid();
        const pid_t grandchild = fork();
        if (grandchild > 0) _exit(0);
        if (grandchild == 0) {
            if (devNull >= 0) {
                dup2(devNull, STDIN_FILENO);
                dup2(devNull, STDOUT_FILENO);
                dup2(devNull, STDERR_FILENO);
            }
            execv(argv[0], argv.data());
        }
        // The exec or the second fork failed.
        const int err = errno;
        (void)!write(report[1], &err, sizeof err);
        _exit(127);
    }

    close(report[1]);
    if (devNull >= 0) close(devNull);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t got = 0;
    while ((got = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof err)) throw StartFailure(program, err);
}

namespace {
// fsync of an open descriptor; a folder is opened read-only, which Linux allows for fsync.
void SyncPath(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path.string());
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0) throw std::system_error(err, std::generic_category(), "fsync " + path.string());
}
}  // namespace

void CommitReplace(const std::filesystem::path& temp, const std::filesystem::path& target) {
    SyncPath(temp, O_RDONLY);
    if (::rename(temp.c_str(), target.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "rename to " + target.string());
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    SyncPath(folder, O_RDONLY | O_DIRECTORY);
}

// ---------------------------------------------------------------- new files, locks, error texts

namespace {
std::system_error Errno(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}
}  // namespace

NewFile::NewFile(const std::filesystem::path& path, Access access) {
    const mode_t mode = access == Access::OwnerOnly ? 0600 : 0666;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) throw Errno("create " + path.string());
    handle_ = fd;
    open_ = true;
}

NewFile::~NewFile() {
    if (open_) ::close(static_cast<int>(handle_));
}

void NewFile::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Errno("write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void NewFile::Close() {
    if (!open_) return;
    open_ = false;
    // Linux closes the descriptor even when close reports a failure: it is never closed twice.
    if (::close(static_cast<int>(handle_)) != 0 && errno != EINTR) throw Errno("close");
}

FileLock::FileLock(const std::filesystem::path& path, std::chrono::milliseconds patience) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw Errno("open " + path.string());
    // Polled rather than waited for: a holder that hangs must not hang this program with it.
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= giveUp) {
            ::close(fd);
            throw std::system_error(err == EWOULDBLOCK
                                        ? std::make_error_code(std::errc::operation_would_block)
                                        : std::error_code(err, std::generic_category()),
                                    "lock " + path.string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    handle_ = fd;
}

FileLock::~FileLock() {
    // Closing the descriptor releases the lock.
    ::close(static_cast<int>(handle_));
}

std::string FileErrorText(const std::error_code& code) {
    // Both categories hold errno values here.
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        if (code.value() == EDQUOT) return "на диске нет места (исчерпана квота)";
        if (auto text = ErrnoCauseText(code.value())) return *text;
    }
    return OtherCauseText(code.value(), code.message());
}

std::vector<std::string> Arguments(int argc, char** argv) {
    // A parent may start us with no argv[0] at all (argc 0); there are no arguments then.
    if (argc <= 0) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

void UseUtf8Console() noexcept {}

bool LocalTime(std::time_t t, std::tm& out) noexcept {
    return ::localtime_r(&t, &out) != nullptr;
}

bool IsReservedFileName(std::string_view) noexcept {
    return false;
}

}  // namespace hm::Platform
