// The seller-info answer as WbApi reads it: the bytes as UTF-8 text (a bad sequence costs one character);
// text that is not JSON is refused as JsonError (the call turns that into two empty texts); otherwise the
// name and tax number are the root's "name" and "tin", texts also from numbers, empty for anything else.
#include "FuzzSupport.h"
#include "common/FileIo.h"
#include "marketplace/WbApi.h"

using namespace hm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Setup();
    WbApi::SellerInfo info;
    const bool read =
        fuzz::Guarded<JsonError>([&] { info = WbApi::ReadSellerInfo(fuzz::AsText(data, size)); });
    std::optional<Json> root;
    try {
        root = ParseJson(FileIo::DecodeText(fuzz::AsText(data, size)));
    } catch (const JsonError&) {
    }
    fuzz::Check(read == root.has_value(), "the seller info reads JSON otherwise than the JSON reader");
    if (!read) return 0;
    fuzz::Check(info.Name == fuzz::TextOf(*root, "name") && info.Tin == fuzz::TextOf(*root, "tin"),
                "the seller's name or tax number is not the answer's", info.Name);
    return 0;
}
