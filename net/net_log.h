#pragma once
// Stand-in until the text log lands: the same calls, written to standard error.
#if __has_include("base/vrk_log.h")
#include "base/vrk_log.h"
#else
#include <cstdio>
namespace VRK::Util {
struct CVRKLog {
    static void Log(const char* message, int error, const char* function, int line) {
        std::fprintf(stderr, "%s\t%d\t%s ErrorNo: %d\n", function, line, message, error);
    }
    static void Print(const char* format, int, ...) { std::fprintf(stderr, "%s\n", format); }
};
}  // namespace VRK::Util
#endif
