// The cabinets file "cabinets.json" as HmStore reads it, its bytes as UTF-8 text (a bad sequence costs one
// character). The reader never throws; what it gives is the cabinets of the file up to the first fault, each
// with a usable token (or a token this account cannot open, kept locked) and an id that is one plain folder
// name. The expected list is worked out here from the file's rules over the parsed document; the seller id
// telemetry reads out of each token is text.
#include <optional>
#include <vector>

#include "FuzzSupport.h"
#include "common/FileIo.h"
#include "common/Json.h"
#include "platform/Platform.h"
#include "reporting/HmTelemetry.h"
#include "storage/HmStore.h"

using namespace hm;

namespace {

bool IsBlank(std::string_view s) {
    return TrimView(s).empty();
}

bool IsLowerHex12(std::string_view s) {
    if (s.size() != 12) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// One field: a string sets it, null or absence leaves it empty, anything else is a fault.
bool Field(const Json& element, std::string_view key, std::string& out) {
    const Json* v = element.Find(key);
    if (!v || v->IsNull()) return true;
    if (!v->IsString()) return false;
    out = v->AsString();
    return true;
}

std::vector<HmCabinet> Expected(std::string_view bytes) {
    std::vector<HmCabinet> list;
    Json root;
    try {
        root = ParseJson(FileIo::DecodeText(bytes));
    } catch (const JsonError&) {
        return list;
    }
    if (!root.IsArray()) return list;
    for (const Json& element : root.AsArray()) {
        if (!element.IsObject()) break;
        HmCabinet c;
        std::string token;
        if (!Field(element, "name", c.Name) || !Field(element, "token", token) ||
            !Field(element, "inn", c.Inn) || !Field(element, "id", c.Id))
            break;
        // The fuzz run has no key file, so no protected token can be opened here.
        if (Platform::IsProtectedToken(token))
            c.LockedToken = token;
        else
            c.Token = token;
        if (!c.TokenLocked() && IsBlank(c.Token)) continue;
        if (IsBlank(c.Id) || !HmStore::IsPlainFolderName(c.Id))
            c.Id = HmStore::IdFor(c.TokenLocked() ? c.LockedToken : c.Token);
        list.push_back(std::move(c));
    }
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Setup();
    const std::string_view bytes = fuzz::AsText(data, size);
    const std::vector<HmCabinet> got = HmStore::LoadText(bytes);

    for (const HmCabinet& c : got) {
        fuzz::Check(c.TokenLocked() || !IsBlank(c.Token), "a cabinet without a token was kept", c.Name);
        fuzz::Check(!IsBlank(c.Id) && HmStore::IsPlainFolderName(c.Id),
                    "a cabinet id is no plain folder name", c.Id);
        fuzz::Check(c.Token.empty() || c.LockedToken.empty(), "a cabinet holds a plain and a locked token");
    }

    const std::vector<HmCabinet> want = Expected(bytes);
    fuzz::Check(got.size() == want.size(), "the number of cabinets read differs from the file's rules",
                std::to_string(got.size()) + " instead of " + std::to_string(want.size()));
    for (std::size_t i = 0; i < got.size(); ++i) {
        const HmCabinet& g = got[i];
        const HmCabinet& w = want[i];
        fuzz::Check(g.Name == w.Name && g.Inn == w.Inn, "a cabinet's name or tax number changed on reading");
        fuzz::Check(g.Token == w.Token && g.LockedToken == w.LockedToken,
                    "a cabinet's token changed on reading");
        fuzz::Check(g.Id == w.Id, "a cabinet's id differs from the file's rules", g.Id + " / " + w.Id);
        const std::string derived = HmStore::IdFor(g.TokenLocked() ? g.LockedToken : g.Token);
        fuzz::Check(IsLowerHex12(derived), "a derived id is not 12 lower-case hex digits", derived);
        // Telemetry reads the seller id out of the token the file holds.
        fuzz::Check(fuzz::IsValidUtf8(HmTelemetry::SidFromToken(g.Token)), "a token's seller id is not text");
    }
    return 0;
}
