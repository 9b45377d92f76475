#pragma once
// What every fuzz target shares: the set-up that keeps a run off the disk and the network, the checks
// whose failure is a finding, and the one way a reader's own errors are told from everything else.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "common/Clock.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "storage/HmStore.h"
#include "support/VirtualClock.h"

namespace hm::fuzz {

// A finding: says what broke and stops the run, so libFuzzer keeps the input.
[[noreturn]] inline void Fail(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "\nFUZZ INVARIANT BROKEN: %.*s%s%.*s\n", static_cast<int>(what.size()), what.data(),
                 detail.empty() ? "" : ": ", static_cast<int>(detail.size()), detail.data());
    std::fflush(stderr);
    __builtin_trap();
}

inline void Check(bool ok, std::string_view what, std::string_view detail = {}) {
    if (!ok) Fail(what, detail);
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing beyond U+10FFFF), checked here on its own
// rather than through the program's decoder, which is itself under test.
inline bool IsValidUtf8(std::string_view s) noexcept {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

inline bool IsPrintableAscii(std::string_view s) noexcept {
    for (char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// Runs one reading. The program's own error types listed in Allowed may leave it (the reader refuses
// that input as its contract says); any other exception is a finding.
template <class... Allowed, class F>
bool Guarded(F&& read) {
    try {
        read();
        return true;
    } catch (const HmError& e) {
        if ((... || (dynamic_cast<const Allowed*>(&e) != nullptr))) return false;
        Fail(std::string("the reader let an unexpected error through: ") + e.Kind(), e.what());
    } catch (const std::exception& e) {
        Fail(std::string("the reader let a foreign exception through: ") + typeid(e).name(), e.what());
    } catch (...) {
        Fail("the reader let a non-standard exception through");
    }
}

// Once per process: the data folder points where nothing can be created (a path below a device file
// fails even for root), so a reader that logs or queues telemetry writes nothing; time is virtual.
inline void Setup() {
    static const bool done = [] {
        HmStore::DirOverride = std::filesystem::path("/dev/null/hollowmere-fuzz");
        static VirtualClock clock;
        Clock::Install(&clock);
        return true;
    }();
    (void)done;
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) noexcept {
    return {reinterpret_cast<const char*>(data), size};
}

// The input as a JSON document, for the targets whose readers take a parsed answer; nothing for text the
// JSON reader refuses (its own target covers that).
// A member as the answer readers take a text: a string as it is, a number's text, anything else empty.
inline std::string TextOf(const Json& element, std::string_view name) {
    const Json* v = element.Find(name);
    if (!v) return {};
    return v->IsString() ? v->AsString() : v->IsNumber() ? v->NumberText() : std::string();
}

inline std::optional<Json> ReadJson(const std::uint8_t* data, std::size_t size) {
    try {
        return ParseJson(AsText(data, size));
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

}  // namespace hm::fuzz
