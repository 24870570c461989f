// The two host functions that act on ids a message carried: a reply handed to a callback by
// its id, and a plug-in's bar sent to the main window to be closed.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "app/frame/layout/frame_layout_rules.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "exports_test_support.h"
#include "platform/message_target.h"
#include "plugins/plugin_host.h"

extern "C" {
// Calls the two exported host functions through the C signatures declared here and checks both
// their return codes and their effects. One test registers a callback with a plug-in host and
// sends a plain tagged message to its id; the other gives an installed world a recording main
// window and looks at what was posted to it. Both rest on process-wide state, the active plug-in
// host and the installed world, so the order of setup, calls and checks within each test matters.
std::int32_t KorvuCallReply(KorvuHandleId callback, KorvuMessage* reply);
std::int32_t KorvuCloseDockingBar(KorvuHandleId window);
}

namespace VRK::KORV::Exports {
namespace {

using namespace Testing;

// Keeps a post even when Accept is false, so Posted counts attempts and not successes.
class RecordingTarget final : public VRK::Platform::IMessageTarget {
public:
    bool PostMessage(std::uint32_t message, VRK::Platform::WPARAM wParam, VRK::Platform::LPARAM lParam) override
    {
        Posted.emplace_back(message, wParam, lParam);
        return Accept;
    }
    VRK::Platform::LRESULT SendMessage(std::uint32_t, VRK::Platform::WPARAM, VRK::Platform::LPARAM) override
    {
        return 0;
    }
    std::vector<std::tuple<std::uint32_t, VRK::Platform::WPARAM, VRK::Platform::LPARAM>> Posted;
    bool Accept = true;
};

// At file level because Reply is registered by its plain function address and cannot carry state
// of its own.
std::vector<std::uint16_t> g_codes;
int Reply(KorvuMessageView* message)
{
    g_codes.push_back(message->code);
    return 1;
}

TEST(HostReplies, AReplyReachesTheCallbackItsIdNamesAndNoOther)
{
    auto host = std::make_unique<Plugins::CPluginHost>();
    Plugins::SetActivePluginHost(host.get());
    const KorvuHandleId id = host->Handles().Register(Plugins::HandleKind::Callback,
                                                      reinterpret_cast<const void*>(&Reply), Plugins::kHostModule);

    Base::CTagValueMessage reply(Base::kTagValueModePlain);
    reply.Add(Tag::MessageCode, std::uint16_t{32058});
    KorvuMessage plain{const_cast<std::uint8_t*>(reply.GetPlainData()), reply.GetPlainSize(), 0};
    g_codes.clear();
    EXPECT_EQ(KorvuCallReply(id, &plain), 1);
    // An unregistered id, the zero id and a null message must each give 0 without running Reply;
    // the single entry expected in g_codes below proves it.
    EXPECT_EQ(KorvuCallReply(id + 1000, &plain), 0);
    EXPECT_EQ(KorvuCallReply(0, &plain), 0);
    EXPECT_EQ(KorvuCallReply(id, nullptr), 0);
    EXPECT_EQ(g_codes, std::vector<std::uint16_t>{32058});
    // Cleared while the host still exists, since the unique_ptr frees it when the test ends.
    Plugins::SetActivePluginHost(nullptr);
}

TEST(HostCloseDockingBar, PostsTheBarsIdToTheMainWindowOnce)
{
    EXPECT_EQ(KorvuCloseDockingBar(7), 0) << "no world: nobody to ask";
    ScopedWorld world;
    EXPECT_EQ(KorvuCloseDockingBar(7), 0) << "no main window";
    RecordingTarget frame;
    world.World.MainFrame = &frame;
    EXPECT_EQ(KorvuCloseDockingBar(7), 1);
    // Id 0 must be refused before anything is posted, or the size check below would find 2
    // entries.
    EXPECT_EQ(KorvuCloseDockingBar(0), 0);
    ASSERT_EQ(frame.Posted.size(), 1u);
    EXPECT_EQ(std::get<0>(frame.Posted[0]), WM_CLOSE_DOCKING_BAR);
    EXPECT_EQ(std::get<0>(frame.Posted[0]), 1213u);
    EXPECT_EQ(std::get<1>(frame.Posted[0]), 0u);
    EXPECT_EQ(std::get<2>(frame.Posted[0]), 7);
    frame.Accept = false;  // a closed mailbox
    EXPECT_EQ(KorvuCloseDockingBar(8), 0);
}

}  // namespace
}  // namespace VRK::KORV::Exports
