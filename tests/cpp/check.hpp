// The checks of the C++ unit tests: CHECK counts a failed condition and goes
// on, ThrownText catches what a body throws, and TestResult turns the count
// into the program's exit status.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <string>

namespace galg_test {

// Shared by every file linked into one test program.
inline int g_failures = 0;

// Runs body and returns the text of the exception it throws, "" when none.
template <class Exception = std::exception>
std::string ThrownText(const std::function<void()>& body) {
    try {
        body();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// 0 when every check passed (and says so), 1 otherwise.
inline int TestResult(const char* passed) {
    if (g_failures != 0) {
        std::fprintf(stderr, "%d check(s) failed\n", g_failures);
        return 1;
    }
    std::puts(passed);
    return 0;
}

}  // namespace galg_test

#define CHECK(cond)                                                                       \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond); \
            ++galg_test::g_failures;                                                      \
        }                                                                                 \
    } while (0)
