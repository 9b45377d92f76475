/*
 * Serialises the program's stored records and request bodies to compact JSON and reads them back.
 * Each record type has one Fields overload that calls a visitor with its (key, member) pairs. Put
 * walks those pairs to write an object. Take walks them once for every member of an incoming
 * object to fill the matching field. Both recurse through optionals, vectors and nested records
 * and handle flags, integers and text directly. Read parses the whole text first and hands the top
 * value to Take, and the public functions are thin wrappers over Write, Read and WriteOpen.
 */
#include "storage/HmJson.h"

#include <concepts>
#include <type_traits>

#include "common/Error.h"

namespace hm::HmJson {

namespace {

// Every record form is one list of (key, field) in the order the keys are written. The same list
// drives writing and reading, so the two can never disagree about names or order.
template <class R, class Record>
concept Form = std::same_as<std::remove_const_t<R>, Record>;

// Form accepts R with or without const, so the same overload serves Put's const record and Take's
// mutable one.
template <Form<ExciseCacheRow> R, class F>
void Fields(R& r, F&& f) {
    f("Barcode", r.Barcode);
    f("ExciseShort", r.ExciseShort);
    f("NmId", r.NmId);
    f("Srid", r.Srid);
}

template <Form<ExciseCacheFile> R, class F>
void Fields(R& r, F&& f) {
    f("SavedAt", r.SavedAt);
    f("DateFrom", r.DateFrom);
    f("DateTo", r.DateTo);
    f("Rows", r.Rows);
}

template <Form<FindCacheOption> R, class F>
void Fields(R& r, F&& f) {
    f("Gtin", r.Gtin);
    f("Confirm", r.Confirm);
    f("Sources", r.Sources);
}

template <Form<FindCacheRow> R, class F>
void Fields(R& r, F&& f) {
    f("Barcode", r.Barcode);
    f("Name", r.Name);
    f("Size", r.Size);
    f("NmId", r.NmId);
    f("Confirmations", r.Confirmations);
    f("Valid", r.Valid);
    f("Details", r.Details);
    f("Check", r.Check);
    f("CheckedByUser", r.CheckedByUser);
    f("GtinInCard", r.GtinInCard);
    f("SelectedGtin", r.SelectedGtin);
    f("Options", r.Options);
}

template <Form<FindCacheFile> R, class F>
void Fields(R& r, F&& f) {
    f("SavedAt", r.SavedAt);
    f("Rows", r.Rows);
}

template <Form<HmCabinet> R, class F>
void Fields(R& r, F&& f) {
    f("name", r.Name);
    f("token", r.Token);
    f("inn", r.Inn);
    f("id", r.Id);
}

template <Form<HmReleaseInfo> R, class F>
void Fields(R& r, F&& f) {
    f("version", r.version);
    f("url", r.url);
    f("md5", r.md5);
    f("notes", r.notes);
}

template <Form<OrdersBody> R, class F>
void Fields(R& r, F&& f) {
    f("orders", r.Orders);
}

// Record holds exactly for types with a Fields overload; Put and Take reach their object branch
// through it, and Take uses it to spot lists of records.
template <class T>
concept Record = requires(T& r) {
    Fields(r, [](const char*, auto&) {});
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// ---------------------------------------------------------------- writing

template <class T>
void Put(const T& value, std::string& out) {
    // bool is tested before is_integral because bool is an integral type too and would otherwise
    // be written as 1 or 0.
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        // std::to_string gives plain decimal, e.g. -42 becomes -42, which is already a valid JSON
        // number.
        out += std::to_string(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        WriteJsonString(value, out);
    } else if constexpr (IsOptional<T>::value) {
        if (value)
            Put(*value, out);
        else
            out += "null";
    } else if constexpr (IsVector<T>::value) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i) out += ',';
            Put(value[i], out);
        }
        out += ']';
    } else {
        // A type that reaches this branch without a Fields overload stops the build here instead
        // of being written as nothing.
        static_assert(Record<T>);
        out += '{';
        bool first = true;
        // Pairs are written in Fields order, and `first` keeps the comma off the first pair: a
        // cabinet named A with token t, empty inn and id x writes
        // {"name":"A","token":"t","inn":"","id":"x"}.
        Fields(value, [&](const char* key, const auto& field) {
            if (!first) out += ',';
            first = false;
            WriteJsonString(key, out);
            out += ':';
            Put(field, out);
        });
        out += '}';
    }
}

template <class T>
std::string Write(const T& value) {
    std::string out;
    Put(value, out);
    return out;
}

// ---------------------------------------------------------------- reading

[[noreturn]] void WrongKind(std::string_view key, const char* want) {
    throw JsonError("JSON value of \"" + std::string(key) + "\" is not " + want);
}

template <class T>
void Take(const Json& v, std::string_view key, T& field) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!v.IsBool()) WrongKind(key, "true or false");
        field = v.AsBool();
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        // A non-number and a number that ToInt32 does not return both end in the same WrongKind
        // error.
        const auto n = v.IsNumber() ? v.ToInt32() : std::nullopt;
        if (!n) WrongKind(key, "a 32-bit integer");
        field = *n;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        const auto n = v.IsNumber() ? v.ToInt64() : std::nullopt;
        if (!n) WrongKind(key, "a 64-bit integer");
        field = *n;
    } else if constexpr (std::is_same_v<T, std::string>) {
        // A text field that cannot hold nothing keeps null as the empty text.
        if (v.IsNull())
            field.clear();
        else if (v.IsString())
            field = v.AsString();
        else
            WrongKind(key, "a string");
    } else if constexpr (IsOptional<T>::value) {
        // Null resets the optional; any other value is read into a fresh inner value, so an
        // optional number takes null while a plain number refuses it.
        if (v.IsNull()) {
            field.reset();
        } else {
            typename T::value_type inner{};
            Take(v, key, inner);
            field = std::move(inner);
        }
    } else if constexpr (IsVector<T>::value) {
        // Only an explicit null clears the list; a key missing from the text never reaches Take
        // and leaves the field as it was.
        if (v.IsNull()) {
            field.clear();
            return;
        }
        if (!v.IsArray()) WrongKind(key, "an array");
        // The list is built apart and moved in at the end, so a throw part-way leaves the field
        // untouched.
        T list;
        list.reserve(v.AsArray().size());
        for (const Json& e : v.AsArray()) {
            // A null element would otherwise fail inside the record branch as "not an object";
            // this message names null elements instead.
            if constexpr (Record<typename T::value_type>)
                if (e.IsNull()) WrongKind(key, "an array without null elements");
            Take(e, key, list.emplace_back());
        }
        field = std::move(list);
    } else {
        static_assert(Record<T>);
        if (!v.IsObject()) WrongKind(key, "an object");
        // The record starts value-initialised, so keys the text leaves out keep that value. Each
        // member runs through the whole Fields list, so the cost is members times fields.
        T record{};
        for (const Json::Member& m : v.AsObject())
            Fields(record, [&](const char* name, auto& f) {
                // The error names the key as the text spells it.
                if (m.key == name) Take(m.value, m.key, f);
            });
        field = std::move(record);
    }
}

template <class T>
std::optional<T> Read(std::string_view text) {
    const Json doc = ParseJson(text);
    // Top-level null gives nothing before Take sees it, since Take would refuse it for a record.
    if (doc.IsNull()) return std::nullopt;
    T value{};
    // "(top)" is the key that errors name when the top value itself has the wrong kind.
    Take(doc, "(top)", value);
    return value;
}

std::string WriteOpen(const Json& value, Json::Kind want, const char* what) {
    // Null passes this check and is written as null; for example, an array given to
    // WriteDictionaryStringObject throws here.
    if (!value.IsNull() && value.kind() != want)
        throw JsonError(std::string("a request body must be ") + what);
    return WriteJson(value);
}

}  // namespace

std::string WriteExciseCacheFile(const ExciseCacheFile& file) {
    return Write(file);
}
std::optional<ExciseCacheFile> ReadExciseCacheFile(std::string_view text) {
    return Read<ExciseCacheFile>(text);
}

std::string WriteFindCacheFile(const FindCacheFile& file) {
    return Write(file);
}
std::optional<FindCacheFile> ReadFindCacheFile(std::string_view text) {
    return Read<FindCacheFile>(text);
}

std::string WriteListHmCabinet(const std::vector<HmCabinet>& cabinets) {
    return Write(cabinets);
}

std::optional<HmReleaseInfo> ReadHmReleaseInfo(std::string_view text) {
    return Read<HmReleaseInfo>(text);
}
std::string WriteHmReleaseInfo(const HmReleaseInfo& info) {
    return Write(info);
}

std::string WriteOrdersBody(const OrdersBody& body) {
    return Write(body);
}

std::string WriteDictionaryStringObject(const Json& map) {
    return WriteOpen(map, Json::Kind::Object, "an object");
}
std::string WriteListObject(const Json& list) {
    return WriteOpen(list, Json::Kind::Array, "an array");
}

}  // namespace hm::HmJson
