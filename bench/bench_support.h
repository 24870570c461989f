#pragma once
// What the window benchmarks share: one offscreen application for the process, the process's
// CPU time, and filling a record's fixed text field.
#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace VRK::Bench {

// The process's application, made on the offscreen platform unless one is running already.
inline QApplication& OffscreenApp()
{
    static int argc = 1;
    static char name[] = "korvu_bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = qApp != nullptr ? qApp : new QApplication(argc, argv);
    return *app;
}

// The process's CPU time in seconds, every thread together.
inline double ProcessCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The text cut to the field, the rest of the field zeroed.
template <std::size_t N>
void PutText(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

}  // namespace VRK::Bench
