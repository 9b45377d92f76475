/*
 * Finds, fetches and starts a newer installer. Check downloads the update manifest, and
 * ReadManifest accepts it only when its version has only digits and dots and is newer than
 * CurrentVersion. DownloadAndLaunch downloads into a one-off ".part" file beside the installer
 * path and compares its MD5 with the manifest. It then renames the file into place and starts it
 * detached. It returns nothing on success or a message text on any failure, and deletes the part
 * file whenever it did not become the installer. The Async functions run these same steps through
 * std::async.
 */
#include "reporting/HmUpdate.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <vector>

#include "common/Endpoints.h"
#include "common/Error.h"
#include "common/FileIo.h"
#include "common/HttpClient.h"
#include "common/Text.h"
#include "platform/Platform.h"
#include "storage/HmJson.h"

namespace hm::HmUpdate {

namespace {

constexpr auto kDownloadTimeout = std::chrono::seconds(600);

std::string_view TrimAsciiSpace(std::string_view s) {
    // Treats the space and the bytes tab through carriage return as blanks, independent of any
    // locale.
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

bool Is2xx(long status) {
    return status >= 200 && status <= 299;
}

bool EqualsAsciiIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Folds only ASCII capitals, so a hex digest matches in either case, for example "A3F0" equals
    // "a3f0".
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::vector<std::string> SplitArguments(std::string_view line) {
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < line.size()) {
        // Splits on single spaces and drops the empty runs that doubled spaces leave, so "a  b "
        // gives {"a","b"}. There is no quoting.
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        if (end > start) args.emplace_back(line.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::string NameOf(const std::filesystem::path& path) {
    return FileIo::PathText(path.filename());
}

std::string Md5(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw IoError("cannot open " + NameOf(path) + " for reading");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw HmError("MD5 is not available");
    std::vector<char> buffer(64 * 1024);
    while (in) {
        // The last read comes up short and sets failbit, but gcount still reports the bytes it
        // got, so the final chunk is hashed before the loop stops.
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got > 0 && EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got)) != 1)
            throw HmError("MD5 failed");
    }
    // bad() marks a real read error. Reaching the end of the file sets only eof and fail.
    if (in.bad()) throw IoError("cannot read " + NameOf(path));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) throw HmError("MD5 failed");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, so the byte 0xA3 becomes "a3". A 16-byte MD5 gives 32 characters.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

}  // namespace

// A non-2xx answer, a timeout or any exception all give nothing, so "no update" and "check failed"
// look the same to the caller.
std::optional<HmReleaseInfo> Check(int timeoutSeconds) noexcept {
    try {
        HttpClient client{std::chrono::seconds(timeoutSeconds)};
        HttpRequest request;
        request.url = Endpoints::UpdateManifest();
        const HttpResponse answer = client.Send(request);
        if (!Is2xx(answer.status)) return std::nullopt;
        return ReadManifest(answer.body);
    } catch (...) {
        return std::nullopt;
    }
}

namespace {

// The download's own file beside the installer: a name nobody can guess, so nothing can be planted
// there beforehand, and the file is created new anyway (HttpClient::Download).
std::filesystem::path PartialPath(const std::filesystem::path& installer) {
    std::filesystem::path partial = installer;
    partial += "." + Platform::NewGuidHex() + ".part";
    return partial;
}

// Renames the verified download to the installer's name; a file or a link of that name is replaced
// itself, never written through. An installer of that name that is still open (its window left
// running) cannot be replaced on Windows, so the next free name beside it is taken.
std::filesystem::path PlaceInstaller(const std::filesystem::path& partial,
                                     const std::filesystem::path& installer) {
    std::error_code ec;
    // The intended name is tried first. If that fails, "Hollowmere-Setup-1.2.3.exe" falls back to
    // "Hollowmere-Setup-1.2.3-2.exe" through "-9".
    std::filesystem::rename(partial, installer, ec);
    if (!ec) return installer;
    const std::error_code first = ec;
    for (int n = 2; n <= 9; ++n) {
        std::filesystem::path other = installer.parent_path() / installer.stem();
        other += "-" + std::to_string(n);
        other += installer.extension();
        std::filesystem::rename(partial, other, ec);
        if (!ec) return other;
    }
    // The failure reported is the one for the intended name, not for the last fallback.
    throw FileIo::FileFailure("не записан файл", installer, first);
}

}  // namespace

std::optional<std::string> DownloadAndLaunch(const HmReleaseInfo& release,
                                             const std::function<void()>& onStarted) {
    // The version becomes part of a file name: anything but digits and dots could leave the folder.
    if (!IsPlainVersion(release.version))
        return std::string(kDownloadFailed) + "недопустимая версия в манифесте";
    // Without a digest nothing is downloaded at all.
    if (release.md5.empty()) return std::string(kNoDigest);
    std::filesystem::path partial;
    // A download that did not become the installer goes: under its one-off name nothing could use it.
    auto dropPartial = [&partial] {
        // Uses the error_code overload so that cleanup never throws from inside a catch handler.
        std::error_code ec;
        if (!partial.empty()) std::filesystem::remove(partial, ec);
    };
    try {
        std::filesystem::path installer = InstallerPath(release.version);
        // Downloads that a killed program left under their one-off names go first.
        FileIo::RemoveStaleTemporaries(installer, FileIo::kStaleTemporaryAge, 32, ".part");
        partial = PartialPath(installer);

        HttpClient client(kDownloadTimeout);
        HttpRequest request;
        request.url = release.url;
        const HttpResponse answer = client.Download(request, partial);
        if (!Is2xx(answer.status)) throw HmError("HTTP " + std::to_string(answer.status));

        // The digest is checked on the part file, before it can take the installer's name.
        if (!EqualsAsciiIgnoreCase(Md5(partial), release.md5)) {
            dropPartial();
            return std::string(kDigestMismatch);
        }

        installer = PlaceInstaller(partial, installer);
        // Cleared once the file has become the installer, so a failure while starting it cannot
        // delete the installer through dropPartial.
        partial.clear();
        Platform::StartDetached(installer, SplitArguments(kInstallerArguments));
        // The callback runs only after StartDetached has returned without throwing.
        if (onStarted) onStarted();
        return std::nullopt;
    } catch (const std::exception& e) {
        dropPartial();
        return std::string(kDownloadFailed) + e.what();
    } catch (...) {
        dropPartial();
        return std::string(kDownloadFailed) + "unknown failure";
    }
}

std::array<std::int32_t, 3> Parse(std::string_view version) {
    std::array<std::int32_t, 3> numbers{0, 0, 0};
    std::size_t start = 0;
    for (std::size_t part = 0; part < numbers.size(); ++part) {
        const std::size_t end = version.find('.', start);
        const std::string_view text =
            version.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (const auto v = ParseInt64(TrimAsciiSpace(text)); v && *v >= INT32_MIN && *v <= INT32_MAX)
            numbers[part] = static_cast<std::int32_t>(*v);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return numbers;
}

bool IsNewer(std::string_view version) {
    const auto current = Parse(CurrentVersion);
    const auto given = Parse(version);
    // The first differing part decides, so "1.10.0" is newer than "1.9.9" because 10 > 9. Equal
    // versions are not newer.
    for (std::size_t i = 0; i < given.size(); ++i)
        if (given[i] != current[i]) return given[i] > current[i];
    return false;
}

bool IsPlainVersion(std::string_view version) noexcept {
    for (char c : version)
        if (!IsAsciiDigit(c) && c != '.') return false;
    return true;
}

std::optional<HmReleaseInfo> ReadManifest(std::string_view text) {
    // A manifest saved by a Windows editor starts with a byte-order mark; as text it has none.
    std::optional<HmReleaseInfo> release = HmJson::ReadHmReleaseInfo(FileIo::DecodeText(text));
    // The fields are checked in order: non-empty version and url, then digits and dots only, then
    // newer than the running version.
    if (!release || release->version.empty() || release->url.empty()) return std::nullopt;
    if (!IsPlainVersion(release->version) || !IsNewer(release->version)) return std::nullopt;
    return release;
}

std::future<std::optional<HmReleaseInfo>> CheckAsync(int timeoutSeconds) {
    // A future from std::async blocks in its destructor until the call ends, so the caller must
    // keep it or accept the wait.
    return std::async(std::launch::async, [timeoutSeconds] { return Check(timeoutSeconds); });
}

std::filesystem::path InstallerPath(std::string_view version) {
    // The file name embeds the version, which is why callers first require a plain version.
    return Platform::TempDir() / ("Hollowmere-Setup-" + std::string(version) + ".exe");
}

std::future<std::optional<std::string>> DownloadAndLaunchAsync(HmReleaseInfo release,
                                                               std::function<void()> onStarted) {
    // The release and the callback are moved into the task, so it keeps its own copies after the
    // caller's arguments are gone.
    return std::async(std::launch::async, [release = std::move(release), onStarted = std::move(onStarted)] {
        return DownloadAndLaunch(release, onStarted);
    });
}

std::future<std::string> Md5Async(std::filesystem::path path) {
    return std::async(std::launch::async, [path = std::move(path)] { return Md5(path); });
}

}  // namespace hm::HmUpdate
