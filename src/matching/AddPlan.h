#pragma once
// What "Добавить" makes of the ticked rows and the cabinet's cards: the rows it takes, one card-update
// body per card, the card–GTIN pairs it expects to see afterwards, the refusals that concern it, and the
// bodies of a vendor-code repair. Everything here is pure apart from the card-update builder's own log
// lines; the window runs the marketplace calls and the waits around it. The console's dry add groups its
// rows and finds their cards through the same GroupByCard and CardFinder.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/Error.h"
#include "common/Json.h"
#include "marketplace/CardRefusal.h"
#include "matching/CardPayload.h"
#include "matching/GtinRow.h"

namespace hm::AddPlan {

// A ticked row as the run takes it at the start: what the user changes in the grid afterwards does
// not reach a run already under way.
struct Picked {
    std::string barcode;
    std::string name;
    std::string nmId;  // the row's text, unchanged
    std::string gtin;  // the chosen option's
};

// The rows that are ticked, valid, can be ticked, have a chosen option and a card id other than empty
// or "0", in grid order.
std::vector<Picked> Pick(const GtinRowList& rows);

// The row's card id: its nmID text as a signed 64-bit decimal, white space around it and a sign
// allowed. FormatError, naming the row's barcode, for anything else.
std::int64_t CardId(const Picked& row);

// Consecutive sub-lists of at most n items, each a fresh copy, made only when reached.
template <class T>
class Chunks {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::vector<T>;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        iterator(const std::vector<T>* list, std::size_t n, std::size_t start)
            : list_(list), n_(n), start_(start) {}

        std::vector<T> operator*() const {
            const std::size_t end = start_ + n_ < list_->size() ? start_ + n_ : list_->size();
            return std::vector<T>(list_->begin() + static_cast<difference_type>(start_),
                                  list_->begin() + static_cast<difference_type>(end));
        }
        iterator& operator++() {
            start_ = start_ + n_ < list_->size() ? start_ + n_ : list_->size();
            return *this;
        }
        iterator operator++(int) {
            iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const iterator& other) const noexcept { return start_ == other.start_; }

    private:
        const std::vector<T>* list_ = nullptr;
        std::size_t n_ = 1;
        std::size_t start_ = 0;
    };

    // The list must outlive the sequence.
    Chunks(const std::vector<T>& list, std::size_t n) : list_(&list), n_(n) {
        // A step of nothing would never reach the end of the list.
        if (n == 0) throw ArgumentError("Chunk: размер пачки должен быть больше нуля");
    }

    iterator begin() const { return iterator(list_, n_, 0); }
    iterator end() const { return iterator(list_, n_, list_->size()); }
    std::size_t size() const noexcept { return (list_->size() + n_ - 1) / n_; }

private:
    const std::vector<T>* list_;
    std::size_t n_;
};

template <class T>
Chunks<T> Chunk(const std::vector<T>& list, std::size_t n) {
    return Chunks<T>(list, n);
}

// The cards of the snapshot by card id, the first card of each id; the snapshot must outlive it. A card
// has the id that `idOf` reads, none when it gives none.
class CardFinder {
public:
    using IdOf = std::optional<std::int64_t> (*)(const Json& card);
    // The add command's card id: a numeric "nmID"; a card without one matches no row. FormatError for a
    // number that is not a whole 64-bit value.
    static std::optional<std::int64_t> NumericNmId(const Json& card);

    explicit CardFinder(const std::vector<Json>& cards, IdOf idOf = &NumericNmId);
    const Json* Find(std::int64_t nmId) const;

private:
    const std::vector<Json>* cards_;
    std::unordered_map<std::int64_t, std::size_t> first_;
};

struct Group {
    std::int64_t cardId = 0;
    std::vector<std::size_t> rows;  // places in the grouped list, in its order
};

// The places of a list by the card ids given for them (one per place): one group per id, in order of
// first appearance.
std::vector<Group> GroupByCard(const std::vector<std::int64_t>& cardIds);

// Everything the run sends and later checks, made once from the picked rows and the snapshot.
struct Plan {
    std::vector<Group> groups;          // by card id, in order of first appearance
    std::vector<std::int64_t> cardIds;  // the groups' ids, in group order, bodies or not
    std::vector<Json> bodies;           // one per group whose card is in the snapshot
    std::unordered_map<std::int64_t, CardPayload::GtinMap> maps;  // card id → what its body was made with
    std::vector<std::string> lines;     // one per body: names, card id and GTINs, for the log
    std::vector<std::string> expected;  // distinct "nmID|GTIN" texts, first appearance first
    // The groups' cards' trimmed, non-empty vendor codes, upper-cased: refusals are matched to them
    // ignoring letter case.
    std::unordered_set<std::string> vendorCodes;
};

// Groups the rows, builds the bodies (the builder writes its own log lines) and the rest of the plan.
// FormatError for a card id that does not parse; the builder's errors for malformed cards.
Plan Build(const std::vector<Picked>& picked, const std::vector<Json>& snapshot);

// Build in parts, for a caller that spreads a big plan over time: Start groups the rows and lists the
// pairs expected (FormatError as Build), AddBodies adds what the groups [from, to) give (the builder's
// errors as Build). Start, then AddBodies over every group in order, makes what Build makes.
Plan Start(const std::vector<Picked>& picked);
void AddBodies(Plan& plan, const std::vector<Picked>& picked, const CardFinder& cards, std::size_t from,
               std::size_t to);

// How many expected pairs the presence check found.
int CountApplied(const Plan& plan, const std::set<std::string>& present);

// "«code» (nmID id)" for each card, joined with ", "; the vendor code trimmed or as the card holds it.
std::string CardList(const std::vector<Json>& cards, bool trimmed);

// The refusals about the run's cards: their trimmed vendor code is one of the plan's (ignoring letter
// case) or, when given, exactly one of `names`. Order kept.
std::vector<WbApi::CardRefusal> Concerning(const std::vector<WbApi::CardRefusal>& refusals, const Plan& plan,
                                           const std::vector<std::string>& names = {});

// What the refusals ask to repair: the vendor codes refused for a space, and those together with the
// vendor codes that block a group. Trimmed, distinct, in the order first met.
struct RepairNames {
    std::vector<std::string> repair;
    std::vector<std::string> space;
};
RepairNames NamesToRepair(const std::vector<WbApi::CardRefusal>& refusals);

// The one request of a repair: each offender rebuilt from the map its card was sent with (an empty one
// for a card nobody picked), then every earlier body of another card, in its order.
std::vector<Json> RepairBodies(const std::vector<Json>& offenders, const Plan& plan);

// The status text of the report on refusals R: the group explanation and one part per other refusal.
std::string RefusalReport(const std::vector<WbApi::CardRefusal>& refusals, int applied, const Plan& plan,
                          const std::vector<Json>& snapshot, const std::string& logPath);

// How the bodies [from, to) of a request are named in the log's line on its outcome: "<n> шт., nmID
// <first> … <last>" ("1 шт., nmID <id>" for one). The first and the last are enough: the plan's lines
// before list every card in this order. Empty for an empty range.
std::string BodiesText(const std::vector<Json>& bodies, std::size_t from, std::size_t to);

// "пачка 3 из 5" or "пачки 3–5 из 5": the batches first to last (from 1) of all of them.
std::string BatchesText(std::size_t first, std::size_t last, std::size_t batches);

// How far a run had got with sending when it failed.
struct SendProgress {
    std::size_t batches = 0;   // of the sending phase
    std::size_t accepted = 0;  // batches WB took, the first ones
    bool inFlight = false;     // the batch after them had gone out and WB had not confirmed it
    int cards = 0;             // bodies in all
    int acceptedCards = 0;     // in the accepted batches
    // The repair's one request: none yet, sent and not confirmed (false), accepted (true).
    std::optional<bool> repair;
};

// What the failure text adds about the sending: the batches and cards WB had taken, the one it did not
// confirm and those never sent, and where the details are. Empty when nothing was taken and nothing is
// left unsent: the failure's own message then tells it all.
std::string SendingSoFar(const SendProgress& progress, const std::string& logPath);

// The sentences that follow `text` in one status: after ". ", or after a blank when the text ends a
// sentence itself. Empty ones are left out; nothing at all when every one is empty.
std::string FollowUp(std::string_view text, const std::vector<std::string>& sentences);

}  // namespace hm::AddPlan
