#pragma once
// Self-update: the maker's manifest "latest.json" is read, a newer release's installer is downloaded
// into the temporary folder, checked against the manifest's MD5 digest and started in silent mode. No
// state between calls; every check and download has an HTTP client of its own.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "common/Version.h"
#include "storage/HmReleaseInfo.h"

namespace hm::HmUpdate {

inline constexpr std::string_view CurrentVersion = kProgramVersion;
inline constexpr std::string_view kInstallerArguments =
    "/SILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS";
inline constexpr std::string_view kDigestMismatch =
    "Файл обновления повреждён при скачивании (не сошёлся MD5). Попробуйте ещё раз.";
inline constexpr std::string_view kDownloadFailed = "Не удалось скачать обновление: ";
inline constexpr std::string_view kNoDigest =
    "Обновление не содержит контрольной суммы MD5: без проверки установщик не запускается.";

// Major, minor, patch; a part that is absent or not a 32-bit integer counts as 0, parts after the
// third are ignored.
std::array<std::int32_t, 3> Parse(std::string_view version);
// True when the version is greater than CurrentVersion.
bool IsNewer(std::string_view version);
// Digits and dots only: a version that may become part of the installer's file name.
bool IsPlainVersion(std::string_view version) noexcept;

// The manifest's record when it offers a newer release, else nothing (also on every failure). Check
// blocks the calling thread; CheckAsync runs it on a thread of its own.
std::optional<HmReleaseInfo> Check(int timeoutSeconds) noexcept;
std::future<std::optional<HmReleaseInfo>> CheckAsync(int timeoutSeconds);
// CheckAsync's reading of the manifest text: the record when it offers a newer release with a plain
// version and an address, else nothing. A text that is not a manifest throws JsonError.
std::optional<HmReleaseInfo> ReadManifest(std::string_view text);

// The temporary folder + "Hollowmere-Setup-" + version + ".exe". The download goes to a file of its own
// beside it, that name + "." + 32 random hexadecimal digits + ".part", created new for this user alone,
// and takes the installer's name only once its digest matched; a download that failed is removed.
std::filesystem::path InstallerPath(std::string_view version);

// Downloads, verifies and starts the installer, then calls onStarted (on whatever thread runs the
// download). Nothing on success, else the failure text for the user. DownloadAndLaunch blocks the
// calling thread; DownloadAndLaunchAsync runs it on a thread of its own.
std::optional<std::string> DownloadAndLaunch(const HmReleaseInfo& release,
                                             const std::function<void()>& onStarted = {});
std::future<std::optional<std::string>> DownloadAndLaunchAsync(HmReleaseInfo release,
                                                               std::function<void()> onStarted = {});

// The file's MD5 digest as 32 lower-case hexadecimal digits, read in one streaming pass.
std::future<std::string> Md5Async(std::filesystem::path path);

}  // namespace hm::HmUpdate
