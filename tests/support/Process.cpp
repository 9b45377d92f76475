/*
 * Splits captured standard output into lines, and sets an environment variable for a ScopedEnv's
 * lifetime, restoring its earlier value or its absence when the object is destroyed.
 */
#include "support/Process.h"

#include <cstdlib>
#include <utility>

namespace hm::test {

std::vector<std::string> ProcessResult::Lines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
        // "a\n\nb\n" gives "a", "", "b": an inner empty line is kept, while the final line feed
        // leaves start at the end and adds nothing.
        start = end + 1;
    }
    return lines;
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    SetEnv(name_, value);
}

ScopedEnv::~ScopedEnv() {
    if (saved_)
        SetEnv(name_, *saved_);
    else
        UnsetEnv(name_);
}

}  // namespace hm::test
