#pragma once
// What a command is done with is handed here: it is freed where it holds up nobody, and the memory
// freed is given back to the system once the command has ended. The UI thread never frees a big
// cabinet's cards, index or rows in one piece, and never walks the heap.
#include <QCoreApplication>
#include <QMetaObject>

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ui/commands/Async.h"

namespace hm::ui::Leftovers {

// Gives the memory the program has freed back to the system, on the pool (it walks the whole heap). A
// request made while another one still waits to run is served by that one.
void ReturnFreedMemory();

// A long command has ended: what it read and built for itself is freed by now, on whichever threads it
// used. The heap is walked once the steps its end posted have run: the result's save takes its copy of
// the rows first, and the walk does not hold the heap while the UI thread fills it.
void CommandEnded();

// The values are let go at once, each left empty, and freed on the pool, with the memory given back
// after: for what was made on a background step or lives in few big pieces (cards, an index, rows).
template <class... T>
void FreeInBackground(T&... values) {
    auto held = std::make_shared<std::tuple<T...>>(std::move(values)...);
    ((values = T{}), ...);
    BackgroundPool().start([held = std::move(held)]() mutable {
        held.reset();
        ReturnFreedMemory();
    });
}

namespace Detail {

// Elements (a body, a line of the log, a row taken…) freed in one turn: well under a millisecond's work.
inline constexpr std::size_t kFreedPerTurn = 2000;

template <class List>
void FreeSome(List& list, std::size_t& budget) {
    for (; budget > 0 && !list.empty(); --budget) {
        if constexpr (requires { list.pop_back(); })
            list.pop_back();
        else
            list.erase(list.begin());
    }
}

template <class Lists>
void FreeSlice(const std::shared_ptr<Lists>& rest) {
    std::size_t budget = kFreedPerTurn;
    std::apply([&budget](auto&... lists) { (FreeSome(lists, budget), ...); }, *rest);
    if (budget > 0) {
        // Emptied: the lists' own storage goes too, then the memory back to the system (the command's end
        // asked for that before these were freed).
        *rest = Lists{};
        ReturnFreedMemory();
        return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [rest] { FreeSlice(rest); }, Qt::QueuedConnection);
}

}  // namespace Detail

// The lists are taken and freed on the UI thread, a slice per turn of the event loop, the first slice
// at once, the lists in the order given. For the hundreds of thousands of small pieces that a run made on
// the UI thread from its heap: freed at once they hold a turn of the event loop for about a hundred
// milliseconds; freed on the pool they leave the heap's merging of them to whatever the UI thread
// allocates next, or hold the heap while it waits. What remains in one piece is the heap's merging of
// the freed pieces, a few tens of milliseconds with the last slice. UI thread only.
template <class... Lists>
void FreeBySlices(Lists&&... lists) {
    Detail::FreeSlice(std::make_shared<std::tuple<std::decay_t<Lists>...>>(std::move(lists)...));
}

}  // namespace hm::ui::Leftovers
