#include "common/ErrorNamers.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace hm {

namespace {

struct Namers {
    std::mutex lock;
    std::vector<ErrorKindNamer> list;
};

// Never destroyed: a failure may still be named by a thread that outlives the statics.
Namers& Registry() {
    static Namers* const namers = new Namers;
    return *namers;
}

}  // namespace

void AddErrorKindNamer(ErrorKindNamer namer) {
    Namers& n = Registry();
    const std::lock_guard guard(n.lock);
    if (std::find(n.list.begin(), n.list.end(), namer) == n.list.end()) n.list.push_back(namer);
}

const char* NameFromLayers(const std::exception& e) {
    Namers& n = Registry();
    const std::lock_guard guard(n.lock);
    for (const ErrorKindNamer namer : n.list)
        if (const char* name = namer(e)) return name;
    return nullptr;
}

}  // namespace hm
