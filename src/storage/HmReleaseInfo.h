#pragma once
#include <string>

namespace hm {

// The update manifest "latest.json". A field the manifest leaves out or gives as null stays empty.
struct HmReleaseInfo {
    std::string version;  // dot-separated integers
    std::string url;      // absolute address of the installer
    std::string md5;      // 32 hexadecimal digits, either case
    std::string notes;    // may be empty
};

}  // namespace hm
