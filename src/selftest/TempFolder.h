#pragma once
// The scratch folder of a check: the system's temporary folder joined with a prefix and a fresh GUID.
// It is not created here (the check and the stores make what they need inside it) and is removed with
// all its contents when the guard goes away, whichever way the check ends.
#include <filesystem>
#include <string_view>

namespace hm {

class TempFolder {
public:
    explicit TempFolder(std::string_view prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const noexcept { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace hm
