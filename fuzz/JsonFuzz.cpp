// The JSON reader and writer. Whatever the reader takes, the writer gives back as printable ASCII with the
// program's escaping, and reading that gives the same value again; the reader refuses exactly what
// Boost.JSON's own strict parser refuses. Any byte string, written as a JSON string, reads back as valid
// UTF-8 (the input itself when it was valid).
#include <boost/json/parse.hpp>

#include "FuzzSupport.h"
#include "common/Json.h"

using namespace hm;

namespace {

// The characters the writer always escapes and that JSON's own syntax never needs outside a string
// (a plus sign may stand in a number's exponent).
bool HasUnescapedSpecial(std::string_view s) {
    return s.find_first_of("'&<>`") != std::string_view::npos;
}

bool StrictParserTakes(std::string_view text) {
    boost::json::parse_options opt;
    opt.max_depth = kJsonMaxDepth;
    boost::json::error_code ec;
    (void)boost::json::parse(text, ec, {}, opt);
    return !ec;
}

void CheckNumber(const Json& v) {
    if (const auto whole = v.ToInt64()) {
        fuzz::Check(v.ToDouble().has_value(), "a whole number has no double", v.NumberText());
        fuzz::Check(v.ToInt32().has_value() == (*whole >= INT32_MIN && *whole <= INT32_MAX),
                    "ToInt32 disagrees with ToInt64", v.NumberText());
    }
}

// depth: the number of arrays and objects around the value, itself included.
void Walk(const Json& v, std::size_t depth) {
    if (v.IsArray() || v.IsObject())
        fuzz::Check(++depth <= kJsonMaxDepth, "the reader kept a value nested deeper than 64 levels");
    switch (v.kind()) {
        case Json::Kind::Number:
            CheckNumber(v);
            break;
        case Json::Kind::String:
            fuzz::Check(fuzz::IsValidUtf8(v.AsString()), "the reader kept a string that is not valid UTF-8");
            break;
        case Json::Kind::Array:
            for (const Json& e : v.AsArray())
                Walk(e, depth);
            break;
        case Json::Kind::Object:
            for (const Json::Member& m : v.AsObject()) {
                fuzz::Check(fuzz::IsValidUtf8(m.key), "the reader kept a key that is not valid UTF-8");
                fuzz::Check(v.Find(m.key) != nullptr, "Find misses a key the object holds", m.key);
                Walk(m.value, depth);
            }
            break;
        default:
            break;
    }
}

void RoundTrip(std::string_view text) {
    Json value;
    const bool read = fuzz::Guarded<JsonError>([&] { value = ParseJson(text); });
    fuzz::Check(read == StrictParserTakes(text), read ? "the reader took what a strict parser refuses"
                                                      : "the reader refused what a strict parser takes");
    if (!read) return;
    Walk(value, 0);

    std::string written;
    fuzz::Guarded<>([&] { written = WriteJson(value); });
    fuzz::Check(fuzz::IsPrintableAscii(written), "the writer's output is not printable ASCII", written);
    fuzz::Check(!HasUnescapedSpecial(written), "the writer left one of ' & < > ` unescaped", written);

    Json again;
    fuzz::Guarded<>([&] { again = ParseJson(written); });
    fuzz::Check(again == value, "write then read gives another value", written);
    fuzz::Check(WriteJson(again) == written, "writing the value read back gives another text", written);

    std::string appended = "x";
    WriteJson(value, appended);
    fuzz::Check(appended == "x" + written, "WriteJson into a string does not append the same text");
}

// Any bytes as a JSON string: the writer takes malformed UTF-8 too (each bad byte as U+FFFD).
void StringOfBytes(std::string_view bytes) {
    std::string literal;
    fuzz::Guarded<>([&] { WriteJsonString(bytes, literal); });
    fuzz::Check(fuzz::IsPrintableAscii(literal), "an escaped string is not printable ASCII", literal);
    fuzz::Check(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"',
                "an escaped string is not quoted", literal);
    Json back;
    fuzz::Guarded<>([&] { back = ParseJson(literal); });
    fuzz::Check(back.IsString(), "an escaped string does not read back as a string", literal);
    fuzz::Check(fuzz::IsValidUtf8(back.AsString()), "an escaped string reads back as invalid UTF-8", literal);
    if (fuzz::IsValidUtf8(bytes))
        fuzz::Check(back.AsString() == bytes, "a valid UTF-8 string does not survive writing", literal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Setup();
    const std::string_view text = fuzz::AsText(data, size);
    RoundTrip(text);
    StringOfBytes(text);
    return 0;
}
