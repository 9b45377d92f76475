/*
 * Reads a card's nmID, imtID and vendorCode from marketplace JSON and uses them to guard product
 * groups, where a single faulty card makes the marketplace refuse the whole group. Before sending,
 * FixableSiblings collects the imtIDs of the selected cards, then returns the unselected cards in
 * those groups whose vendor code has an edge space. After a refusal, BlockingArticle pulls the
 * named vendor code from each refusal text. ExplainGroupRefusals removes repeated names, matches
 * each one to a card and builds one message. The only state the functions share is the pattern,
 * compiled once.
 */
#include "matching/GroupGuard.h"

#include <algorithm>
#include <unordered_set>

#include <re2/re2.h>

#include "common/JsonRead.h"
#include "common/Text.h"

namespace hm::GroupGuard {

namespace {

// The marketplace's group refusal names the blocking card's vendor code after these words. RE2's \s and
// $ are narrower than the refusal texts need: white space here is the whole Unicode list, and the end
// may have one final line feed before it, so both are spelled out. "." stops at a line feed as usual.
const RE2& GroupRefusalPattern() {
    // A function-local static is built on the first call only. The lazy capture stops at the first
    // ';' or at the end, so in "группе товаров у карточек  AB-1; …" it takes "AB-1".
    static const RE2 pattern(
        "группе товаров у карточек"
        "[\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
        "\\x{3000}]+"
        "(.+?)(?:;|\\n?\\z)");
    return pattern;
}

}  // namespace

std::int64_t NmId(const Json& card) {
    // A missing value becomes 0, which the group code reads as "no group".
    return JsonRead::StrictInt64(card, "nmID").value_or(0);
}

std::int64_t ImtId(const Json& card) {
    return JsonRead::StrictInt64(card, "imtID").value_or(0);
}

std::string VendorCode(const Json& card) {
    return JsonRead::StrictText(card, "vendorCode").value_or("");
}

bool HasEdgeSpace(const Json& card) {
    return hm::HasEdgeSpace(VendorCode(card));
}

std::vector<Json> FixableSiblings(const std::vector<Json>& cards,
                                  const std::unordered_set<std::int64_t>& selectedNmIds) {
    std::unordered_set<std::int64_t> groups;
    for (const Json& card : cards) {
        // First pass: the groups of the selected cards. An imtID of 0 is never added, so ungrouped
        // cards are never treated as one group.
        if (!card.IsObject() || !selectedNmIds.count(NmId(card))) continue;
        if (const std::int64_t group = ImtId(card)) groups.insert(group);
    }
    std::vector<Json> siblings;
    for (const Json& card : cards) {
        // Second pass: only unselected cards qualify. A card with imtID 0 never matches, because 0
        // is never in `groups`.
        if (!card.IsObject() || selectedNmIds.count(NmId(card))) continue;
        if (groups.count(ImtId(card)) && HasEdgeSpace(card)) siblings.push_back(card);
    }
    return siblings;
}

std::optional<std::string> BlockingArticle(std::string_view text) {
    re2::StringPiece captured;
    // PartialMatch searches anywhere in the text, and only its first refusal is read.
    if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), GroupRefusalPattern(), &captured))
        return std::nullopt;
    // The capture may hold only white space or punctuation, so the trimmed name can be empty;
    // callers skip empty names.
    return Trim(std::string_view(captured.data(), captured.size()));
}

std::vector<Json> OffenderCards(const std::vector<Json>& cards, const std::vector<std::string>& names) {
    std::unordered_set<std::string> wanted;
    for (const std::string& name : names)
        if (std::string trimmed = Trim(name); !trimmed.empty()) wanted.insert(std::move(trimmed));
    std::vector<Json> offenders;
    if (wanted.empty()) return offenders;
    for (const Json& card : cards) {
        if (!card.IsObject() || !HasEdgeSpace(card)) continue;
        // Both sides are trimmed, so "A1 " on the card matches the name "A1".
        if (wanted.count(Trim(VendorCode(card)))) offenders.push_back(card);
    }
    return offenders;
}

std::optional<std::string> ExplainGroupRefusals(const std::vector<std::string>& texts,
                                                const std::vector<Json>& cards) {
    std::vector<std::string> names;
    for (const std::string& text : texts) {
        std::optional<std::string> name = BlockingArticle(text);
        if (!name || name->empty()) continue;
        // Repeated names are removed and the first-seen order is kept, so each culprit appears
        // once in the message.
        if (std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(std::move(*name));
    }
    if (names.empty()) return std::nullopt;

    std::vector<std::string> parts;
    bool spaced = false;
    for (const std::string& name : names) {
        const auto card = std::find_if(cards.begin(), cards.end(), [&](const Json& c) {
            // The first card whose trimmed code equals the name wins. Unlike OffenderCards, the
            // edge space is not required here.
            return c.IsObject() && TrimView(VendorCode(c)) == name;
        });
        if (card == cards.end()) {
            parts.push_back("«" + name + "»");
            continue;
        }
        // For example, name "A1", nmID 123 and imtID 45 give «A1» (nmID 123, группа 45).
        parts.push_back("«" + name + "» (nmID " + std::to_string(NmId(*card)) + ", группа " +
                        std::to_string(ImtId(*card)) + ")");
        // If any matched culprit has an edge space, the closing sentence says the program strips
        // it; otherwise it asks the user to fix the card.
        if (HasEdgeSpace(*card)) spaced = true;
    }
    return "WB отклоняет ВСЮ группу товаров (imtID), если ошибка есть у любой её карточки. Виновник: " +
           Join(parts, ", ") + "." +
           (spaced ? " У виновника пробел в артикуле продавца — WB такой артикул не принимает. Программа "
                     "убирает "
                     "его сама при отправке."
                   : " Сначала исправьте ошибку этой карточки в WB, затем повторите «Добавить».");
}

}  // namespace hm::GroupGuard
