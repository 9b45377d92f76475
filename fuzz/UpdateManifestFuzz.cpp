// The update manifest "latest.json" as HmUpdate reads it, its bytes as UTF-8 text (a bad sequence costs one
// character). Text that is not the manifest's form is refused as JsonError; otherwise a release is offered
// exactly when it names an address and a plain version (digits and dots) greater than the running one,
// compared part by part over the first three parts.
#include <array>

#include "FuzzSupport.h"
#include "common/FileIo.h"
#include "reporting/HmUpdate.h"
#include "storage/HmJson.h"

using namespace hm;

namespace {

// A plain version's first three parts; a part that is empty or too large for 32 bits counts as 0.
std::array<std::int64_t, 3> Parts(std::string_view version) {
    std::array<std::int64_t, 3> parts{0, 0, 0};
    std::size_t part = 0;
    std::int64_t value = 0;
    bool fits = true, any = false;
    for (std::size_t i = 0; i <= version.size() && part < 3; ++i) {
        if (i == version.size() || version[i] == '.') {
            parts[part++] = any && fits ? value : 0;
            value = 0;
            fits = true;
            any = false;
            continue;
        }
        any = true;
        value = value * 10 + (version[i] - '0');
        if (value > INT32_MAX) {
            fits = false;
            value = 0;
        }
    }
    return parts;
}

bool Plain(std::string_view version) {
    for (char c : version)
        if ((c < '0' || c > '9') && c != '.') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Setup();
    const std::string_view text = fuzz::AsText(data, size);
    std::optional<HmReleaseInfo> offer;
    const bool read = fuzz::Guarded<JsonError>([&] { offer = HmUpdate::ReadManifest(text); });

    std::optional<HmReleaseInfo> record;
    const bool form =
        fuzz::Guarded<JsonError>([&] { record = HmJson::ReadHmReleaseInfo(FileIo::DecodeText(text)); });
    fuzz::Check(read == form, "the manifest is read otherwise than by its form");
    if (!read) return 0;

    const bool newer = record && !record->version.empty() && !record->url.empty() && Plain(record->version) &&
                       Parts(record->version) > Parts(HmUpdate::CurrentVersion);
    fuzz::Check(offer.has_value() == newer,
                offer ? "a release that is not newer was offered" : "a newer release was not offered",
                record ? record->version : std::string());
    if (offer) {
        fuzz::Check(offer->version == record->version && offer->url == record->url &&
                        offer->md5 == record->md5 && offer->notes == record->notes,
                    "the offered release is not the manifest's record");
        std::optional<HmReleaseInfo> back;
        fuzz::Guarded<>([&] { back = HmJson::ReadHmReleaseInfo(HmJson::WriteHmReleaseInfo(*offer)); });
        fuzz::Check(back && back->version == offer->version && back->url == offer->url &&
                        back->md5 == offer->md5 && back->notes == offer->notes,
                    "the manifest's form does not survive write and read");
    }
    return 0;
}
