#pragma once
// <regex> for the tests. With the sanitizers on, g++ 12 reports libstdc++'s own regex automaton as
// "may be used uninitialized" (a moved std::function in _NFA::_M_insert_subexpr_begin/end); the code is
// sound and clang is silent, so the warning is off for this header alone, never for the build.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
