#pragma once
// Shared makers of the benches' data.
#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

// The 13-digit barcode made of twelve digits and their EAN-13 check digit.
inline std::string Ean13(std::uint64_t twelve) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%012llu", static_cast<unsigned long long>(twelve));
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (buf[i] - '0') * (i % 2 == 0 ? 1 : 3);
    buf[12] = static_cast<char>('0' + (10 - sum % 10) % 10);
    buf[13] = 0;
    return buf;
}

}  // namespace bench
