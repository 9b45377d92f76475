// The orders API's answers as the collector reads them: a page's cursor "next", the meta answer's orders and
// marking codes, and the row of every archive order. A "next" that is no whole 64-bit number, a meta answer
// that is neither array nor object, and a first "skus" element of another kind than string or null are format
// errors; an archive order gives a row exactly when it has a sticker number, a marking code and the supplier
// status "complete", with its fields read leniently.
#include "FuzzSupport.h"
#include "marketplace/HmCollector.h"
#include "storage/HmExtract.h"

using namespace hm;

namespace {

// True when no byte is below 32. Bytes of 128 and above count as text, so a UTF-8 sequence passes,
// and an empty string passes too.
bool NoControl(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 32) return false;
    return true;
}

// The cursor must read as the whole 64-bit value of "next" and never otherwise. For example,
// "next": 1.5 has no ToInt64, so Cursor has to throw FormatError.
void CheckCursor(const Json& answer) {
    const Json* next = answer.IsObject() ? answer.Find("next") : nullptr;
    std::int64_t cursor = 0;
    const bool read = fuzz::Guarded<FormatError>([&] { cursor = HmCollector::Cursor(answer); });
    // This also covers an answer that is not an object, where no member is looked up at all: it
    // must read without error as 0.
    if (!next) {
        fuzz::Check(read && cursor == 0, "a page without a cursor does not read as 0");
        return;
    }
    fuzz::Check(read == next->ToInt64().has_value(),
                read ? "a cursor that is no whole number was taken" : "a whole cursor was refused");
    if (read) fuzz::Check(cursor == *next->ToInt64(), "the cursor is not the answer's");
}

void CheckMeta(const Json& root) {
    // MetaElements takes an optional, so the parsed root is copied into one here.
    std::optional<Json> answer = root;
    Json::Array* elements = nullptr;
    const bool read = fuzz::Guarded<FormatError>([&] { elements = HmCollector::MetaElements(answer); });
    fuzz::Check(read == (root.IsArray() || root.IsObject()), "the meta answer's kind is judged wrong");
    // A successful read may still yield no elements; then there is nothing further to check.
    if (!read || !elements) return;
    for (const Json& element : *elements) {
        const std::string kiz = HmCollector::KizOfMeta(element);
        fuzz::Check(NoControl(kiz), "a marking code of the meta answer holds a control character", kiz);
        fuzz::Check(fuzz::IsValidUtf8(kiz), "a marking code of the meta answer is not valid UTF-8", kiz);
    }
}

// A child that is not an object counts as absent, so later lookups on it are skipped.
const Json* ObjectOrNull(const Json* v) {
    return v && v->IsObject() ? v : nullptr;
}

// Only a number with no whole 64-bit value is malformed, such as 2.5 or 1e30. A string or a
// missing key is read leniently, not refused.
bool BadNumber(const Json* holder, std::string_view key) {
    const Json* v = holder ? holder->Find(key) : nullptr;
    return v && v->IsNumber() && !v->ToInt64();
}

// The expected outcome is worked out from the rules first and then compared with what ArchiveRow
// does.
void CheckArchiveOrder(const Json& order) {
    const std::int64_t metka = HmExtract::NormMetka(HmCollector::Str(order, "stickerId"));
    const std::string code = HmExtract::MetaDetailsSgtin(order);
    const Json* status = ObjectOrNull(order.Find("status"));
    const Json* supplier = status ? status->Find("supplierStatus") : nullptr;
    const bool complete = supplier && supplier->IsString() && supplier->AsString() == "complete";
    const bool wanted = metka != 0 && !code.empty() && complete;
    const Json* product = ObjectOrNull(order.Find("product"));
    const Json* skus = product ? product->Find("skus") : nullptr;
    // An empty "skus" array, or a first element that is a string or null, is accepted. A number,
    // bool, array or object there is not.
    const bool badSku = skus && skus->IsArray() && !skus->AsArray().empty() &&
                        !skus->AsArray()[0].IsString() && !skus->AsArray()[0].IsNull();
    // Malformed fields matter only for a wanted order. For example, sticker "12", a code and
    // status "complete" with "id": 2.5 must throw, while the same order with status "new" must
    // read as no row.
    const bool bad = wanted && (BadNumber(&order, "id") || BadNumber(product, "nmId") || badSku);

    std::optional<MetkaRow> row;
    const bool read = fuzz::Guarded<FormatError>([&] { row = HmCollector::ArchiveRow(order); });
    fuzz::Check(read != bad, read ? "an archive order with a malformed field was taken"
                                  : "an archive order its rules take was refused");
    if (!read) return;
    fuzz::Check(row.has_value() == wanted,
                row ? "an archive order was taken that lacks a sticker, code or status"
                    : "a complete archive order with sticker and code was passed over");
    if (!row) return;
    fuzz::Check(row->Metka == metka && row->Kiz == code, "the row's sticker or code is not the order's");
    fuzz::Check(row->SupStatus == "complete", "the row's supplier status is not complete");
    // status cannot be null here, because a wanted order needs a complete supplier status found
    // inside it.
    fuzz::Check(row->OrderId == HmCollector::Long(order, "id") &&
                    row->Rid == HmCollector::Str(order, "rid") &&
                    row->CreatedAt == HmCollector::Str(order, "createdAt") &&
                    row->WbStatus == HmCollector::Str(*status, "wbStatus"),
                "the row's order fields are not the order's");
    std::optional<std::string> sku;
    // A null or absent first size code leaves the expected value empty.
    if (skus && skus->IsArray() && !skus->AsArray().empty() && skus->AsArray()[0].IsString())
        sku = skus->AsArray()[0].AsString();
    fuzz::Check(row->Sku == sku, "the row's size code is not the product's first");
    fuzz::Check(row->NmId == (product ? HmCollector::Long(*product, "nmId") : std::nullopt) &&
                    row->Article == (product ? HmCollector::Str(*product, "article") : std::nullopt),
                "the row's product fields are not the product's");
    // Kiz is known to hold the non-empty code, since it was compared with code above.
    fuzz::Check(NoControl(*row->Kiz) && fuzz::IsValidUtf8(*row->Kiz),
                "the row's marking code is not clean text");
}

}  // namespace

// Every parsed answer goes through all three checks, whatever its shape; only the archive check
// needs an "orders" array.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Setup();
    const std::optional<Json> answer = fuzz::ReadJson(data, size);
    if (!answer) return 0;
    CheckCursor(*answer);
    CheckMeta(*answer);
    const Json* orders = answer->Find("orders");
    if (orders && orders->IsArray())
        for (const Json& order : orders->AsArray())
            CheckArchiveOrder(order);
    return 0;
}
