#pragma once
// A generation that puts earlier work out of date: work that may come back too late takes the
// generation when it starts, and whatever makes its outcome stale bumps it. From any thread.
#include <atomic>
#include <cstdint>

namespace hm::ui {

class Generation {
public:
    using Taken = std::uint64_t;

    // Bumps it and gives the new generation: what took an earlier one is out of date from now on.
    Taken Take() noexcept { return ++now_; }
    void Bump() noexcept { ++now_; }
    bool OutOfDate(Taken taken) const noexcept { return now_.load() != taken; }

private:
    std::atomic<Taken> now_{0};
};

}  // namespace hm::ui
