#pragma once
// What the frame's test files share: the one application object of the test program, and a
// pump that runs the UI thread's events until a condition holds.

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <functional>

#include "app/app_object.h"

namespace VRK::KORV::FrameTests {

// Thread: the UI thread (the test's main thread).
inline CKORVUApp& TheApp()
{
    if (CKORVUApp* app = CKORVUApp::Instance())
        return *app;
    static int argc = 1;
    static char name[] = "app_frame_tests";
    static char* argv[] = {name, nullptr};
    static CKORVUApp* app = new CKORVUApp(argc, argv);
    return *app;
}

// False when the condition still fails after the given seconds.
inline bool RunUntil(const std::function<bool()>& done, int seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

}  // namespace VRK::KORV::FrameTests
