// The host functions that dock a plug-in's bar by its window id: each reaches the frame's
// docking with the address the id names, on the UI thread only, and answers "no" without a
// world, a main window or a live window of that id.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QMainWindow>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exports_test_support.h"
#include "plugins/plugin_host.h"

extern "C" {
KorvuHandleId KorvuRegisterWindow(KorvuWindow window);
std::int32_t KorvuRegisterDockingBar(KorvuHandleId window);
std::int32_t KorvuMakeTabbedDocument(KorvuHandleId window);
std::int32_t KorvuSetTabbedDocumentTitle(KorvuHandleId window, const char16_t* title);
std::int32_t KorvuIsTabbedDocument(KorvuHandleId window);
}

namespace VRK::KORV::Exports {
namespace {

using namespace Testing;

// The frame's docking as a test sees it: every call and the address it named.
class RecordingDocking final : public IPluginBarDocking {
public:
    std::int32_t RegisterDockingBar(const void* bar) override
    {
        Calls.push_back("register");
        Bars.push_back(bar);
        return LayoutAnswer;
    }
    bool MakeTabbedDocument(const void* bar) override
    {
        Calls.push_back("tab");
        Bars.push_back(bar);
        return Answer;
    }
    bool SetTabbedDocumentTitle(const void* bar, const std::u16string& title) override
    {
        Calls.push_back("title");
        Bars.push_back(bar);
        Titles.push_back(title);
        return Answer;
    }
    bool IsTabbedDocument(const void* bar) override
    {
        Calls.push_back("is-tab");
        Bars.push_back(bar);
        return Answer;
    }
    std::vector<std::string> Calls;
    std::vector<const void*> Bars;
    std::vector<std::u16string> Titles;
    std::int32_t LayoutAnswer = KORVU_LAYOUT_SHOWS_BAR;
    bool Answer = true;
};

// The four calls' answers for one id.
struct Answers {
    std::int32_t registered, tabbed, titled, isTab;
    bool operator==(const Answers&) const = default;
};
Answers CallAll(KorvuHandleId id)
{
    return {KorvuRegisterDockingBar(id), KorvuMakeTabbedDocument(id), KorvuSetTabbedDocumentTitle(id, u"Watch 1"),
            KorvuIsTabbedDocument(id)};
}
constexpr Answers kRefused{KORVU_LAYOUT_LACKS_BAR, 0, 0, 0};

class DockingCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApp();
        host = std::make_unique<Plugins::CPluginHost>();
        Plugins::SetActivePluginHost(host.get());
        frame = std::make_unique<QMainWindow>();
        dock = new QDockWidget("Watch", frame.get());
        dock->setWidget(new QWidget);
        barId = KorvuRegisterWindow(reinterpret_cast<KorvuWindow>(dock));
        ASSERT_NE(barId, 0u);
    }
    void TearDown() override { Plugins::SetActivePluginHost(nullptr); }

    std::unique_ptr<Plugins::CPluginHost> host;
    std::unique_ptr<QMainWindow> frame;
    QDockWidget* dock = nullptr;
    KorvuHandleId barId = 0;
};

TEST_F(DockingCalls, WithoutAWorldOrAMainWindowEveryCallSaysNo)
{
    EXPECT_EQ(CallAll(barId), kRefused) << "no world";
    ScopedWorld world;
    EXPECT_EQ(CallAll(barId), kRefused) << "no main window";
}

TEST_F(DockingCalls, AnIdThatNamesNoLiveWindowReachesNothing)
{
    ScopedWorld world;
    RecordingDocking docking;
    world.World.Docking = &docking;
    const KorvuHandleId callback = host->Handles().Register(Plugins::HandleKind::Callback, dock, Plugins::kHostModule);
    for (KorvuHandleId id : {KorvuHandleId{0}, barId + 100, callback})
        EXPECT_EQ(CallAll(id), kRefused) << "id " << id;
    EXPECT_EQ(KorvuSetTabbedDocumentTitle(barId, nullptr), 0);
    EXPECT_TRUE(docking.Calls.empty());
}

TEST_F(DockingCalls, ARegisteredDockReachesTheFramesDockingWithItsAddressAndItsAnswers)
{
    ScopedWorld world;
    RecordingDocking docking;
    world.World.Docking = &docking;
    EXPECT_EQ(CallAll(barId), (Answers{KORVU_LAYOUT_SHOWS_BAR, 1, 1, 1}));
    EXPECT_EQ(docking.Calls, (std::vector<std::string>{"register", "tab", "title", "is-tab"}));
    EXPECT_EQ(docking.Bars, std::vector<const void*>(4, dock));
    EXPECT_EQ(docking.Titles, std::vector<std::u16string>{u"Watch 1"});

    docking.Answer = false;
    for (std::int32_t layout : {KORVU_LAYOUT_NOT_LOADED, KORVU_LAYOUT_LACKS_BAR, KORVU_LAYOUT_HIDES_BAR}) {
        docking.LayoutAnswer = layout;
        EXPECT_EQ(CallAll(barId), (Answers{layout, 0, 0, 0}));
    }
}

TEST_F(DockingCalls, ACallFromAnotherThreadIsRefusedAndTouchesNothing)
{
    ScopedWorld world;
    RecordingDocking docking;
    world.World.Docking = &docking;
    Answers answers{};
    std::thread([&] { answers = CallAll(barId); }).join();
    EXPECT_EQ(answers, kRefused);
    EXPECT_TRUE(docking.Calls.empty());
}

TEST_F(DockingCalls, ADestroyedDocksIdNamesNothingAndItsAddressGetsANewId)
{
    ScopedWorld world;
    RecordingDocking docking;
    world.World.Docking = &docking;
    EXPECT_EQ(KorvuRegisterWindow(reinterpret_cast<KorvuWindow>(dock)), barId) << "the same window keeps its id";
    const void* address = dock;
    delete dock;
    EXPECT_EQ(CallAll(barId), kRefused);
    EXPECT_TRUE(docking.Calls.empty());
    // Whatever is registered at that address from now on is another window.
    const KorvuHandleId next = KorvuRegisterWindow(static_cast<KorvuWindow>(const_cast<void*>(address)));
    EXPECT_NE(next, 0u);
    EXPECT_NE(next, barId);
}

}  // namespace
}  // namespace VRK::KORV::Exports
