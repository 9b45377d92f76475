/*
 * Turns the ticked grid rows into a plan for adding GTINs to cards, and words the statuses around
 * sending it. Pick and CardId take rows to card ids. Start groups the rows by card and lists the
 * expected nmID|GTIN pairs. AddBodies looks each group's card up in a CardFinder over the snapshot
 * and adds an update body, its GTIN map, a log line and the vendor code. After sending,
 * CountApplied, Concerning, NamesToRepair and RepairBodies judge the outcome from the plan and
 * build a repair request, and the text builders compose the user's status.
 */
#include "matching/AddPlan.h"

#include <algorithm>

#include "common/JsonRead.h"
#include "common/Text.h"
#include "matching/GroupGuard.h"

namespace hm::AddPlan {

namespace {

// A linear search keeps the order first met and drops repeats.
void AddDistinct(std::vector<std::string>& list, std::string text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

}  // namespace

std::vector<Picked> Pick(const GtinRowList& rows) {
    std::vector<Picked> picked;
    for (const GtinRowPtr& row : rows) {
        if (!row->Ticked() || !row->SelectedOption()) continue;
        // Rows with no card id, or the id "0", cannot name a card and are skipped before any
        // parsing.
        if (row->NmId.empty() || row->NmId == "0") continue;
        picked.push_back({row->Barcode, row->Name, row->NmId, row->SelectedOption()->Gtin});
    }
    return picked;
}

std::int64_t CardId(const Picked& row) {
    // Surrounding white space is dropped before parsing: " 123 " gives 123, while "12a" throws
    // FormatError naming the barcode.
    if (const std::optional<std::int64_t> id = ParseInt64(TrimView(row.nmId))) return *id;
    throw FormatError("nmID «" + row.nmId + "» у баркода " + row.barcode + " — не целое число");
}

std::optional<std::int64_t> CardFinder::NumericNmId(const Json& card) {
    return JsonRead::StrictInt64(card, "nmID");
}

CardFinder::CardFinder(const std::vector<Json>& cards, IdOf idOf) : cards_(&cards) {
    first_.reserve(cards.size());
    // emplace leaves an existing key alone, so for a repeated id the card with the lowest index is
    // the one found.
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (const std::optional<std::int64_t> id = idOf(cards[i])) first_.emplace(*id, i);
}

const Json* CardFinder::Find(std::int64_t nmId) const {
    const auto at = first_.find(nmId);
    // The pointer points into the snapshot and stays valid only while the snapshot lives
    // unchanged.
    return at == first_.end() ? nullptr : &(*cards_)[at->second];
}

std::vector<Group> GroupByCard(const std::vector<std::int64_t>& cardIds) {
    std::vector<Group> groups;
    std::unordered_map<std::int64_t, std::size_t> groupOf;
    for (std::size_t i = 0; i < cardIds.size(); ++i) {
        // try_emplace takes the next group index only for a new id; for example, ids 7, 9, 7 give
        // group 7 with places 0 and 2, and group 9 with place 1.
        const auto [at, fresh] = groupOf.try_emplace(cardIds[i], groups.size());
        if (fresh) groups.push_back({cardIds[i], {}});
        groups[at->second].rows.push_back(i);
    }
    return groups;
}

Plan Start(const std::vector<Picked>& picked) {
    Plan plan;
    std::vector<std::int64_t> ids;
    ids.reserve(picked.size());
    std::unordered_set<std::string> seenPairs;
    for (const Picked& row : picked) {
        // Every row is parsed before grouping, so one bad card id stops the whole plan.
        ids.push_back(CardId(row));
        // The pair keeps the row's own text: that is how the row names its card.
        std::string pair = row.nmId + "|" + row.gtin;
        // A pair is kept once, so two barcodes of one card with the same GTIN make one expected
        // pair.
        if (seenPairs.insert(pair).second) plan.expected.push_back(std::move(pair));
    }
    plan.groups = GroupByCard(ids);
    for (const Group& group : plan.groups)
        plan.cardIds.push_back(group.cardId);
    return plan;
}

void AddBodies(Plan& plan, const std::vector<Picked>& picked, const CardFinder& cards, std::size_t from,
               std::size_t to) {
    // The range is clamped to the group count, so a to past the end is harmless.
    for (std::size_t g = from; g < to && g < plan.groups.size(); ++g) {
        const Group& group = plan.groups[g];
        const Json* card = cards.Find(group.cardId);
        // A card missing from the snapshot gets no body, map or line, but its id stays in cardIds
        // and its pairs stay in expected.
        if (!card) continue;

        CardPayload::GtinMap map;
        std::vector<std::string> names, gtins;
        for (const std::size_t i : group.rows) {
            const Picked& row = picked[i];
            names.push_back(row.name);
            // A row without a GTIN still lends its name to the log line but adds nothing to the
            // map.
            if (row.gtin.empty()) continue;
            // The map is keyed by barcode, so a later row with the same barcode replaces the
            // earlier entry.
            map[row.barcode] = {row.gtin};
            gtins.push_back(row.gtin);
        }
        plan.bodies.push_back(CardPayload::Build(*card, map));
        plan.maps[group.cardId] = std::move(map);
        plan.lines.push_back(Join(names, " / ") + " | nmID " + std::to_string(group.cardId) + " | GTIN " +
                             Join(gtins, ", "));

        // Upper-cased so that Concerning can match refusal vendor codes ignoring letter case.
        if (std::string code = Trim(GroupGuard::VendorCode(*card)); !code.empty())
            plan.vendorCodes.insert(ToUpperInvariant(code));
    }
}

Plan Build(const std::vector<Picked>& picked, const std::vector<Json>& snapshot) {
    Plan plan = Start(picked);
    // The finder lives only for this call, which is enough because AddBodies keeps no reference to
    // it.
    AddBodies(plan, picked, CardFinder(snapshot), 0, plan.groups.size());
    return plan;
}

int CountApplied(const Plan& plan, const std::set<std::string>& present) {
    // Example: expected 5|A, 5|B and 6|C, with 5|A and 6|C present, gives 2.
    return static_cast<int>(std::count_if(plan.expected.begin(), plan.expected.end(),
                                          [&](const std::string& pair) { return present.contains(pair); }));
}

std::string CardList(const std::vector<Json>& cards, bool trimmed) {
    std::vector<std::string> parts;
    for (const Json& card : cards) {
        const std::string code = GroupGuard::VendorCode(card);
        parts.push_back("«" + (trimmed ? Trim(code) : code) + "» (nmID " +
                        std::to_string(GroupGuard::NmId(card)) + ")");
    }
    return Join(parts, ", ");
}

std::vector<WbApi::CardRefusal> Concerning(const std::vector<WbApi::CardRefusal>& refusals, const Plan& plan,
                                           const std::vector<std::string>& names) {
    std::vector<WbApi::CardRefusal> kept;
    for (const WbApi::CardRefusal& r : refusals) {
        // The plan's codes are compared upper-cased, but names only exactly, after trimming the
        // refusal's code.
        const std::string code = Trim(r.VendorCode);
        if (plan.vendorCodes.contains(ToUpperInvariant(code)) ||
            std::find(names.begin(), names.end(), code) != names.end())
            kept.push_back(r);
    }
    return kept;
}

RepairNames NamesToRepair(const std::vector<WbApi::CardRefusal>& refusals) {
    RepairNames names;
    for (const WbApi::CardRefusal& r : refusals) {
        const std::string text = r.Text();
        // A space refusal puts its code in both lists, while a group-blocking article goes only to
        // repair; an empty blocking article is ignored.
        if (WbApi::IsVendorCodeSpace(text)) {
            AddDistinct(names.repair, Trim(r.VendorCode));
            AddDistinct(names.space, Trim(r.VendorCode));
        }
        if (std::optional<std::string> blocking = GroupGuard::BlockingArticle(text);
            blocking && !blocking->empty())
            AddDistinct(names.repair, Trim(*blocking));
    }
    return names;
}

std::vector<Json> RepairBodies(const std::vector<Json>& offenders, const Plan& plan) {
    static const CardPayload::GtinMap kNothing;
    std::vector<Json> bodies;
    std::unordered_set<std::int64_t> rebuilt;
    for (const Json& card : offenders) {
        // Each offender's own rebuilt body stands in for any earlier body of the same card; a card
        // with no map is rebuilt with the empty kNothing.
        const std::int64_t id = GroupGuard::NmId(card);
        const auto map = plan.maps.find(id);
        // The builder trims the vendor code; with an empty map that is all it changes.
        bodies.push_back(CardPayload::Build(card, map == plan.maps.end() ? kNothing : map->second));
        rebuilt.insert(id);
    }
    for (const Json& body : plan.bodies) {
        const std::int64_t id = GroupGuard::NmId(body);
        // Bodies whose NmId reads 0 are left out, as are cards already rebuilt from the offenders.
        if (id != 0 && !rebuilt.contains(id)) bodies.push_back(body);
    }
    return bodies;
}

std::string RefusalReport(const std::vector<WbApi::CardRefusal>& refusals, int applied, const Plan& plan,
                          const std::vector<Json>& snapshot, const std::string& logPath) {
    std::vector<std::string> texts;
    for (const WbApi::CardRefusal& r : refusals)
        texts.push_back(r.Text());
    std::vector<std::string> parts;
    // The group explanation, when there is one, comes before the single refusals.
    if (std::optional<std::string> explained = GroupGuard::ExplainGroupRefusals(texts, snapshot))
        parts.push_back(std::move(*explained));
    for (std::size_t i = 0; i < refusals.size(); ++i)
        // Group refusals are told by the explanation above, whatever card they came for.
        if (!GroupGuard::BlockingArticle(texts[i])) parts.push_back(refusals[i].VendorCode + ": " + texts[i]);
    // Example: 3 applied of 5 expected, with 2 refusals, gives "Проставлено 3 из 5. WB не принял
    // 2: …" followed by the log path.
    return "Проставлено " + std::to_string(applied) + " из " + std::to_string(plan.expected.size()) +
           ". WB не принял " + std::to_string(refusals.size()) + ": " + Join(parts, " ") +
           " Подробности: " + logPath;
}

std::string BodiesText(const std::vector<Json>& bodies, std::size_t from, std::size_t to) {
    // to is clamped to the list: from 10 and to 20 over 12 bodies names 2 bodies, the ids of the
    // 11th and the 12th.
    to = std::min(to, bodies.size());
    if (from >= to) return {};
    std::string text =
        std::to_string(to - from) + " шт., nmID " + std::to_string(GroupGuard::NmId(bodies[from]));
    if (to - from > 1) text += " … " + std::to_string(GroupGuard::NmId(bodies[to - 1]));
    return text;
}

std::string BatchesText(std::size_t first, std::size_t last, std::size_t batches) {
    const std::string all = " из " + std::to_string(batches);
    if (first == last) return "пачка " + std::to_string(first) + all;
    return "пачки " + std::to_string(first) + "–" + std::to_string(last) + all;
}

std::string SendingSoFar(const SendProgress& p, const std::string& logPath) {
    // The one-based number of the first batch never sent: 2 accepted plus one in flight gives 4,
    // so with 5 batches, batches 4–5 are unsent.
    const std::size_t firstUnsent = p.accepted + (p.inFlight ? 1 : 0) + 1;
    const bool unsent = firstUnsent <= p.batches;
    // unsent is false once the accepted and in-flight batches reach the last one.
    if (p.accepted == 0 && !unsent && !p.repair) return {};

    const std::string all = std::to_string(p.batches);
    std::string text;
    // When every batch was accepted, the failure came after sending, so only the repair's outcome
    // is added.
    if (p.accepted == p.batches) {
        text = "До сбоя WB принял все карточки: " + std::to_string(p.acceptedCards) + " (пачек: " + all + ")";
        if (p.repair) text += *p.repair ? ", и исправление артикула" : ", исправление артикула не подтвердил";
        return text + ". Подробности: " + logPath;
    }
    // The total is told in the first clause, whichever it is.
    if (p.accepted > 0)
        text = "До сбоя WB принял пачек: " + std::to_string(p.accepted) + " из " + all +
               " (карточек: " + std::to_string(p.acceptedCards) + " из " + std::to_string(p.cards) + ")";
    if (p.inFlight) {
        // The total " из N" is attached only when this is the first clause.
        const std::string which = std::to_string(p.accepted + 1) + (text.empty() ? " из " + all : "");
        text +=
            text.empty() ? "Пачку " + which + " WB не подтвердил" : ", пачку " + which + " WB не подтвердил";
    }
    if (unsent) {
        // With 5 batches, firstUnsent 4 gives "пачки 4–5 … не отправлены", while firstUnsent 5
        // gives "пачка 5 не отправлена".
        const bool one = firstUnsent == p.batches;
        std::string which = std::to_string(firstUnsent) + (one ? "" : "–" + all);
        if (text.empty()) which += " из " + all;
        text += (text.empty() ? (one ? "Пачка " : "Пачки ") : (one ? ", пачка " : ", пачки ")) + which +
                (one ? " не отправлена" : " не отправлены");
    }
    return text + ". Подробности: " + logPath;
}

std::string FollowUp(std::string_view text, const std::vector<std::string>& sentences) {
    std::string out;
    for (const std::string& s : sentences) {
        if (s.empty()) continue;
        const std::string_view last = out.empty() ? text : std::string_view(out);
        // Looks at the end of what came before: the given text for the first sentence, then the
        // output so far. The text itself is not repeated: "Готово." with A and B gives " A. B".
        const bool ended = last.ends_with('.') || last.ends_with('!') || last.ends_with('?');
        out += (ended ? " " : ". ") + s;
    }
    return out;
}

}  // namespace hm::AddPlan
