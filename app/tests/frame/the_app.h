#pragma once
// The one application object of a frame test program, made by the first test that asks for it
// and deleted after the last (ui/tests/ui_test_support.h says why then).

#include "app/app_object.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::KORV::FrameTests {

// Thread: the UI thread (the test's main thread).
inline CKORVUApp& TheApp()
{
    if (CKORVUApp* app = CKORVUApp::Instance())
        return *app;
    static int argc = 1;
    static char name[] = "app_frame_tests";
    static char* argv[] = {name, nullptr};
    return *VRK::UI::Test::OwnedApplication([] { return new CKORVUApp(argc, argv); });
}

}  // namespace VRK::KORV::FrameTests
