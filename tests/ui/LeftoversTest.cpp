// What a command hands over when it is done with it: the many small pieces a run made on the UI thread
// are freed there a slice per turn, so no turn of the event loop is held up by them.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <unordered_map>
#include <vector>

#include "WindowFixture.h"
#include "ui/commands/Leftovers.h"

namespace hm::test {
namespace {

// Counts the pieces still alive.
struct Piece {
    static inline int alive = 0;
    Piece() { ++alive; }
    Piece(const Piece&) { ++alive; }
    Piece(Piece&&) noexcept { ++alive; }
    ~Piece() { --alive; }
};

TEST(LeftoversTest, ManySmallPiecesAreFreedASlicePerTurnInTheOrderGiven) {
    std::vector<Piece> first(3000);
    std::unordered_map<int, Piece> second;
    for (int i = 0; i < 1500; ++i)
        second[i];
    ASSERT_EQ(Piece::alive, 4500);

    ui::Leftovers::FreeBySlices(std::move(first), std::move(second));
    // The first slice at once, from the first list; the rest waits for later turns.
    EXPECT_EQ(Piece::alive, 2500);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Piece::alive, 500);
    Settle();
    EXPECT_EQ(Piece::alive, 0);
}

}  // namespace
}  // namespace hm::test
