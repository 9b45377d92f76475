/*
 * Implements the Json value's accessors, the strict reader and the escaping writer. Every number
 * keeps the exact text it was read or built from, so reading and writing it back keeps its digits,
 * and conversions to int64, int32 or double happen only when asked. ParseJson drives boost::json's
 * basic_parser with a Builder handler that assembles values on its own stack. Write walks a value
 * recursively, counting container depth against kJsonMaxDepth the same way the reader limits
 * nesting.
 */
#include "common/Json.h"

#include <boost/json/basic_parser_impl.hpp>

#include <charconv>
#include <cmath>

#include "common/Error.h"
#include "common/Text.h"

namespace hm {

// ---------------------------------------------------------------- value

Json::Json(std::int64_t i) : v_(NumberRaw{std::to_string(i)}) {}

// std::to_chars with no format or precision gives the shortest text that reads back to the same
// double, e.g. 0.1 becomes "0.1". That text is far shorter than the 64-byte buffer.
Json::Json(double d) {
    if (!std::isfinite(d)) throw JsonError("a floating value that is not finite cannot be written as JSON");
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d);
    v_ = NumberRaw{std::string(buf, res.ptr)};
}

// No grammar check here: the text is stored and later written out verbatim.
Json Json::FromNumberText(std::string raw) {
    Json j;
    j.v_ = NumberRaw{std::move(raw)};
    return j;
}

static const char* KindName(Json::Kind k) {
    switch (k) {
        case Json::Kind::Null:
            return "null";
        case Json::Kind::Bool:
            return "boolean";
        case Json::Kind::Number:
            return "number";
        case Json::Kind::String:
            return "string";
        case Json::Kind::Array:
            return "array";
        case Json::Kind::Object:
            return "object";
    }
    // Reached only for a Kind value outside the six named enumerators.
    return "value";
}

[[noreturn]] static void WrongKind(Json::Kind want, Json::Kind have) {
    throw JsonError(std::string("JSON value is ") + KindName(have) + ", expected " + KindName(want));
}

bool Json::AsBool() const {
    if (!IsBool()) WrongKind(Kind::Bool, kind());
    return std::get<bool>(v_);
}
const std::string& Json::AsString() const {
    if (!IsString()) WrongKind(Kind::String, kind());
    return std::get<std::string>(v_);
}
const std::string& Json::NumberText() const {
    if (!IsNumber()) WrongKind(Kind::Number, kind());
    return std::get<NumberRaw>(v_).text;
}
const Json::Array& Json::AsArray() const {
    if (!IsArray()) WrongKind(Kind::Array, kind());
    return std::get<Array>(v_);
}
Json::Array& Json::AsArray() {
    if (!IsArray()) WrongKind(Kind::Array, kind());
    return std::get<Array>(v_);
}
const Json::Object& Json::AsObject() const {
    if (!IsObject()) WrongKind(Kind::Object, kind());
    return std::get<Object>(v_);
}
Json::Object& Json::AsObject() {
    if (!IsObject()) WrongKind(Kind::Object, kind());
    return std::get<Object>(v_);
}

// from_chars stops at the first character that cannot belong to an integer, so "1.0" or "1e3" stop
// early and the end-pointer check turns them into nothing. A value beyond int64 gives an error
// code and likewise nothing.
std::optional<std::int64_t> Json::ToInt64() const noexcept {
    if (!IsNumber()) return std::nullopt;
    const std::string& t = std::get<NumberRaw>(v_).text;
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
    return v;
}

// Goes through int64 first. For example, "3000000000" reads as an int64 but exceeds INT32_MAX, so
// it gives nothing.
std::optional<std::int32_t> Json::ToInt32() const noexcept {
    const auto v = ToInt64();
    if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

// Unlike the integer readers, fractions and exponents are accepted. Only text that does not parse
// completely, or a value beyond double's range, gives nothing.
std::optional<double> Json::ToDouble() const noexcept {
    if (!IsNumber()) return std::nullopt;
    const std::string& t = std::get<NumberRaw>(v_).text;
    double v = 0;
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (p != t.data() + t.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return std::nullopt;
    return v;
}

// Scans from the back so that, of duplicate keys, the later member is found first.
const Json* Json::Find(std::string_view key) const noexcept {
    if (!IsObject()) return nullptr;
    const Object& o = std::get<Object>(v_);
    for (auto it = o.rbegin(); it != o.rend(); ++it)
        if (it->key == key) return &it->value;
    return nullptr;
}

Json* Json::Find(std::string_view key) noexcept {
    return const_cast<Json*>(static_cast<const Json*>(this)->Find(key));
}

// Throws JsonError through AsObject when this is not an object. The returned reference lives
// inside the vector and is invalidated by the next append that reallocates it.
Json& Json::Add(std::string key, Json value) {
    Object& o = AsObject();
    o.push_back(Member{std::move(key), std::move(value)});
    return o.back().value;
}

Json& Json::Push(Json value) {
    Array& a = AsArray();
    a.push_back(std::move(value));
    return a.back();
}

// Compares the variants. Numbers compare by their text, so 1 and 1.0 differ, and objects compare
// member by member in order.
bool Json::operator==(const Json& other) const {
    return v_ == other.v_;
}

// ---------------------------------------------------------------- reader

namespace {

namespace bj = boost::json;

// Builds our value from the SAX events. Containers under construction live on a stack; each finished
// value is moved into its parent, so nothing refers back into the parser's buffers.
class Builder {
public:
    // basic_parser reads these size limits from the handler; the largest size_t leaves sizes
    // unlimited here, with only max_depth limiting the input.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    Json result;

    bool on_document_begin(bj::error_code&) { return true; }
    bool on_document_end(bj::error_code&) { return true; }
    bool on_array_begin(bj::error_code&) {
        open_.push_back(Frame{Json::MakeArray(), {}});
        return true;
    }
    bool on_array_end(std::size_t, bj::error_code&) { return Close(); }
    bool on_object_begin(bj::error_code&) {
        open_.push_back(Frame{Json::MakeObject(), {}});
        return true;
    }
    bool on_object_end(std::size_t, bj::error_code&) { return Close(); }
    bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
        text_.append(s.data(), s.size());
        return true;
    }
    // Pieces of a string split across events gather in text_ first. The clear after the move is
    // needed because a moved-from string is not guaranteed empty, and text_ is shared by strings,
    // keys and numbers.
    bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
        text_.append(s.data(), s.size());
        Place(Json(std::move(text_)));
        text_.clear();
        return true;
    }
    bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
        text_.append(s.data(), s.size());
        return true;
    }
    // The key waits in the innermost open frame until its value arrives and Place consumes it.
    bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
        text_.append(s.data(), s.size());
        open_.back().key = std::move(text_);
        text_.clear();
        return true;
    }
    bool on_number_part(bj::string_view s, bj::error_code&) {
        text_.append(s.data(), s.size());
        return true;
    }
    // The converted value is ignored; only the raw text is kept, so precision beyond int64 or
    // double is preserved.
    bool on_int64(std::int64_t, bj::string_view s, bj::error_code&) { return Number(s); }
    bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code&) { return Number(s); }
    bool on_double(double, bj::string_view s, bj::error_code&) { return Number(s); }
    bool on_bool(bool b, bj::error_code&) {
        Place(Json(b));
        return true;
    }
    bool on_null(bj::error_code&) {
        Place(Json());
        return true;
    }
    // Unreachable with allow_comments off, but basic_parser requires the handler to provide these
    // events.
    bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
    bool on_comment(bj::string_view, bj::error_code&) { return true; }

private:
    struct Frame {
        Json value;
        std::string key;
    };
    std::vector<Frame> open_;
    std::string text_;

    bool Number(bj::string_view s) {
        text_.append(s.data(), s.size());
        Place(Json::FromNumberText(std::move(text_)));
        text_.clear();
        return true;
    }
    // With no open container the value is the whole document; otherwise it goes into the innermost
    // container, taking the pending key when that container is an object.
    void Place(Json v) {
        if (open_.empty()) {
            result = std::move(v);
            return;
        }
        Frame& top = open_.back();
        if (top.value.IsArray())
            top.value.Push(std::move(v));
        else
            top.value.Add(std::move(top.key), std::move(v));
    }
    // The finished container is moved out before pop_back destroys its frame, then placed into its
    // parent, or into result when it was the outermost.
    bool Close() {
        Json done = std::move(open_.back().value);
        open_.pop_back();
        Place(std::move(done));
        return true;
    }
};

}  // namespace

Json ParseJson(std::string_view text) {
    bj::parse_options opt;
    opt.max_depth = kJsonMaxDepth;
    opt.allow_comments = false;
    opt.allow_trailing_commas = false;
    opt.allow_invalid_utf8 = false;
    bj::basic_parser<Builder> p(opt);
    bj::error_code ec;
    // With more set to false the input is complete. The returned count is how far the value
    // reached; whatever follows may be only the four JSON white-space characters, so "true\n"
    // parses but "true x" throws.
    const std::size_t n = p.write_some(false, text.data(), text.size(), ec);
    if (ec) throw JsonError("malformed JSON: " + ec.message());
    for (std::size_t i = n; i < text.size(); ++i) {
        const char c = text[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            throw JsonError("malformed JSON: extra data after the value");
    }
    return std::move(p.handler().result);
}

// ---------------------------------------------------------------- writer

void WriteJsonString(std::string_view s, std::string& out) {
    static const char* hex = "0123456789ABCDEF";
    auto unit = [&](std::uint32_t u) {
        out += "\\u";
        out += hex[(u >> 12) & 0xF];
        out += hex[(u >> 8) & 0xF];
        out += hex[(u >> 4) & 0xF];
        out += hex[u & 0xF];
    };
    out += '"';
    // No increment in the loop header: DecodeUtf8 is relied on to move i past each character it
    // decodes.
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = DecodeUtf8(s, i);
        switch (c) {
            case '\\':
                out += "\\\\";
                // Inside the switch, continue moves on to the next character of the string,
                // skipping the range checks below.
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            case '"':
            case '\'':
            case '&':
            case '+':
            case '<':
            case '>':
            case '`':
                unit(c);
                continue;
            default:
                break;
        }
        if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else if (c >= 0x10000) {
            const std::uint32_t v = c - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(c);
        }
    }
    out += '"';
}

static void Write(const Json& v, std::string& out, std::size_t depth) {
    switch (v.kind()) {
        case Json::Kind::Null:
            out += "null";
            return;
        case Json::Kind::Bool:
            out += v.AsBool() ? "true" : "false";
            return;
        case Json::Kind::Number:
            out += v.NumberText();
            return;
        case Json::Kind::String:
            WriteJsonString(v.AsString(), out);
            return;
        case Json::Kind::Array: {
            // Only containers count toward depth. The outermost is at depth 0, so 64 nested
            // containers are allowed and a 65th throws.
            if (depth >= kJsonMaxDepth) throw JsonError("JSON nesting deeper than 64 levels");
            out += '[';
            bool first = true;
            for (const Json& e : v.AsArray()) {
                if (!first) out += ',';
                first = false;
                Write(e, out, depth + 1);
            }
            out += ']';
            return;
        }
        case Json::Kind::Object: {
            if (depth >= kJsonMaxDepth) throw JsonError("JSON nesting deeper than 64 levels");
            out += '{';
            bool first = true;
            for (const Json::Member& m : v.AsObject()) {
                if (!first) out += ',';
                first = false;
                WriteJsonString(m.key, out);
                out += ':';
                Write(m.value, out, depth + 1);
            }
            out += '}';
            return;
        }
    }
}

// Writes into a local buffer first, so when Write throws partway, out is left as it was.
void WriteJson(const Json& value, std::string& out) {
    std::string buf;
    Write(value, buf, 0);
    out += buf;
}

std::string WriteJson(const Json& value) {
    std::string out;
    Write(value, out, 0);
    return out;
}

}  // namespace hm
