#pragma once
// The program's JSON value: a small tagged value that keeps what the marketplace's answers and the
// stored files need kept — the raw text of every number, object members in file order (duplicates
// included), and a life of its own after the text it came from is gone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace hm {

class Json {
public:
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
    struct Member;
    using Array = std::vector<Json>;
    using Object = std::vector<Member>;

    // The constructors are defined below Member: building the value may destroy a vector of members,
    // which the language allows only once Member is complete.
    Json() noexcept;
    Json(std::nullptr_t) noexcept;
    Json(bool b) noexcept;
    Json(int i);
    Json(std::int64_t i);
    // A double is kept as the shortest text that reads back to the same value. Not finite: JsonError.
    Json(double d);
    Json(std::string s) noexcept;
    Json(std::string_view s);
    Json(const char* s);
    Json(Array a) noexcept;
    Json(Object o) noexcept;

    // A number from its JSON text, taken as it stands (the reader has checked the grammar).
    static Json FromNumberText(std::string raw);
    static Json MakeArray();
    static Json MakeObject();

    Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
    bool IsNull() const noexcept { return kind() == Kind::Null; }
    bool IsBool() const noexcept { return kind() == Kind::Bool; }
    bool IsNumber() const noexcept { return kind() == Kind::Number; }
    bool IsString() const noexcept { return kind() == Kind::String; }
    bool IsArray() const noexcept { return kind() == Kind::Array; }
    bool IsObject() const noexcept { return kind() == Kind::Object; }

    // Accessors of the held kind; asking for another kind throws JsonError.
    bool AsBool() const;
    const std::string& AsString() const;
    const std::string& NumberText() const;
    const Array& AsArray() const;
    Array& AsArray();
    const Object& AsObject() const;
    Object& AsObject();

    // A number as a whole value of the given width: only a number written without fraction or exponent
    // that fits. Nothing for any other kind or text.
    std::optional<std::int64_t> ToInt64() const noexcept;
    std::optional<std::int32_t> ToInt32() const noexcept;
    std::optional<double> ToDouble() const noexcept;

    // Member lookup on an object, exact and case-sensitive. Where a key occurs twice the later member
    // wins, as on reading a record. Nothing for a missing key or a value that is not an object.
    const Json* Find(std::string_view key) const noexcept;
    Json* Find(std::string_view key) noexcept;

    // Building: appends a member (objects) or an element (arrays).
    Json& Add(std::string key, Json value);
    Json& Push(Json value);

    bool operator==(const Json& other) const;

private:
    struct NumberRaw {
        std::string text;
        bool operator==(const NumberRaw&) const = default;
    };
    std::variant<std::monostate, bool, NumberRaw, std::string, Array, Object> v_;
};

struct Json::Member {
    std::string key;
    Json value;
    bool operator==(const Member&) const = default;
};

inline Json::Json() noexcept = default;
inline Json::Json(std::nullptr_t) noexcept {}
inline Json::Json(bool b) noexcept : v_(b) {}
inline Json::Json(int i) : Json(static_cast<std::int64_t>(i)) {}
inline Json::Json(std::string s) noexcept : v_(std::move(s)) {}
inline Json::Json(std::string_view s) : v_(std::string(s)) {}
inline Json::Json(const char* s) : v_(std::string(s)) {}
inline Json::Json(Array a) noexcept : v_(std::move(a)) {}
inline Json::Json(Object o) noexcept : v_(std::move(o)) {}
inline Json Json::MakeArray() {
    return Json(Array{});
}
inline Json Json::MakeObject() {
    return Json(Object{});
}

// The strict reader: one value filling the whole text (white space around it allowed); no comments, no
// trailing commas, valid UTF-8, nesting at most 64 levels. Anything else throws JsonError.
Json ParseJson(std::string_view text);

// The writer: compact, members in their order, every character outside printable ASCII and the eight
// characters " \ ' & + < > ` escaped (see WriteJsonString). Nesting deeper than 64 throws JsonError.
std::string WriteJson(const Json& value);
void WriteJson(const Json& value, std::string& out);

// Appends a JSON string literal with the program's escaping: backslash as \\, line feed, carriage
// return, tab, backspace and form feed in their short forms, every other escaped character as \uXXXX
// with upper-case hex of its UTF-16 code unit(s).
void WriteJsonString(std::string_view s, std::string& out);

constexpr std::size_t kJsonMaxDepth = 64;

}  // namespace hm
