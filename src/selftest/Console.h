#pragma once
// Console output of the checks: lines on the standard output, UTF-8.
#include <string>
#include <string_view>

#include "common/LineSink.h"

namespace hm::Console {

void Line(std::string_view text = {});
// A sink that writes each line it receives to the standard output.
LineSink Sink();

// The verdict words of the checks' lines.
inline const char* Verdict(bool ok) {
    return ok ? "ок" : "ОШИБКА";
}
// A boolean as the reports print it.
inline const char* Bool(bool b) {
    return b ? "True" : "False";
}

// Counts the failed verdicts of a check as it writes them.
class Verdicts {
public:
    // The text followed by the verdict word.
    void Line(const std::string& text, bool ok) {
        Console::Line(text + Verdict(ok));
        Count(ok);
    }
    // One of two whole lines, by the outcome.
    void Add(bool passed, const std::string& passing, const std::string& failing) {
        Console::Line(passed ? passing : failing);
        Count(passed);
    }
    // A verdict whose line the check writes itself.
    void Count(bool ok) {
        if (!ok) ++failed_;
    }
    int Failed() const { return failed_; }

private:
    int failed_ = 0;
};

}  // namespace hm::Console
