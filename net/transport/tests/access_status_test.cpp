// The access session's status text: a download step shows only while the line is up, so a
// step that reaches the UI thread after a drop leaves "DisConnected ..." standing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/transport/access_status.h"

namespace VRK::Net {
namespace {

// The steps run in order on one status object, and only the text left standing after the last of
// them is compared.
struct StatusCase {
    const char* title;
    std::vector<std::function<void(CAccessStatus&)>> steps;
    const char* text;
};

TEST(AccessStatus, DownloadStepsShowOnlyWhileTheLineIsUp)
{
    // SetText shows whatever the state of the line: the third case expects this text with no
    // connect before it, where a step's text is held back.
    const auto connecting = [](CAccessStatus& s) { s.SetText("Connecting ... to  127.0.0.1:9"); };
    const auto connected = [](CAccessStatus& s) { s.SetConnected(true); };
    const auto step = [](const char* text) { return [text](CAccessStatus& s) { s.SetStepText(text); }; };
    const auto dropped = [](CAccessStatus& s) { s.SetDisconnected(); };
    // The last case expects this text to outlive both the drop and a late step, while a step's
    // text gives way to "DisConnected ..." at the drop.
    const auto refused = [](CAccessStatus& s) {
        s.SetText(std::string(CAccessStatus::kRefusedPrefix) + ": the server's certificate is not verified");
    };
    const StatusCase cases[] = {
        {"a step of a connected line shows", {connecting, connected, step("Trade Download Request")},
         "Trade Download Request"},
        {"a step after the drop leaves the drop's text",
         {connecting, connected, step("Trade Download Request"), dropped, step("User Preferences Request")},
         "DisConnected ..."},
        {"a step before any connect shows nothing", {connecting, step("Pre Login Request")},
         "Connecting ... to  127.0.0.1:9"},
        {"the next connect's steps show again",
         {connected, step("Trade Download Request"), dropped, connecting, connected, step("Pre Login Request")},
         "Pre Login Request"},
        {"a refusal stays over a late step",
         {connected, refused, dropped, step("Trade Download Request")},
         "Access server refused: the server's certificate is not verified"},
    };
    // Each case gets a fresh status, because whether the line is up is carried from step to step
    // and would otherwise leak into the next case, such as the one that expects a step before any
    // connect to show nothing.
    for (const StatusCase& c : cases) {
        CAccessStatus status;
        for (const auto& run : c.steps)
            run(status);
        EXPECT_EQ(status.Text(), c.text) << c.title;
    }
}

}  // namespace
}  // namespace VRK::Net
