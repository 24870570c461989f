// The program itself keeps its layout. Its home folder holds a WorkSpace.xml with a layout
// of the program's own panes and tool bars; the program logs in against the loopback
// server programs (the log-in comes in as a restarted copy gets it, so no one types), loads the
// layout, and is told to end by SIGTERM: it writes the layout back. Started again on the
// same folder, it writes the same layout once more.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/loopback_end_to_end.h"
#include "app/frame/layout/dock_state.h"
#include "app/frame/layout/window_placement.h"
#include "program_process.h"
#include "ui/docking/dock_records.h"
#include "ui/toolbars/toolbar_state.h"
#include "ui/xml/xml_settings.h"

namespace VRK::Testing {
namespace {

namespace fs = std::filesystem;
using VRK::KORV::MDIStateRecord;
using VRK::KORV::MDITabGroupRecord;
using VRK::KORV::MDITabRecord;
using VRK::KORV::WindowPlacementRecord;
using VRK::UI::DockManagerRecord;
using VRK::UI::SettingsRect;
using VRK::UI::ToolbarEntry;
using VRK::UI::ToolbarState;

constexpr int kPropertyPane = 32980;
constexpr int kLocalTradeBar = 35053;
constexpr int kInsertScriptBar = 538;
constexpr int kFirstUserBar = 59432;
constexpr const char* kLayoutLoaded = "workspace layout of ";

// What the workspace file holds of the layout.
struct SavedLayout {
    std::optional<WindowPlacementRecord> placement;
    DockManagerRecord dock;
    bool hasDock = false;
    MDIStateRecord mdi;
    bool hasMdi = false;
    ToolbarState insertScript;
    ToolbarState userBar;
    bool hasUserBar = false;
};

SavedLayout ReadLayout(const fs::path& file)
{
    SavedLayout saved;
    VRK::UI::CKORVPXMLSettings store;
    if (!store.LoadFromFile(file.string()))
        return saved;
    saved.placement = VRK::KORV::ReadPlacement(store);
    saved.hasDock = VRK::UI::ReadDockManagerRecord(store, saved.dock);
    saved.hasMdi = VRK::KORV::ReadMDIStateRecord(store, saved.mdi);
    VRK::UI::LoadToolbarKey(store, kInsertScriptBar, saved.insertScript);
    saved.hasUserBar =
        VRK::UI::LoadToolbarKey(store, kFirstUserBar, saved.userBar) == VRK::UI::ToolbarLoadResult::Loaded;
    return saved;
}

ToolbarEntry Button(int id, const char* text)
{
    ToolbarEntry entry;
    entry.id = id;
    entry.text = text;
    entry.labelShow = true;
    return entry;
}

// A user tool bar with two commands of the menu table; it floats nowhere, on top.
ToolbarState UserBar()
{
    ToolbarState bar;
    bar.id = kFirstUserBar;
    bar.name = "Orders";
    bar.visible = true;
    bar.entries = {Button(35052, "Local Trade"), ToolbarEntry::Separator(), Button(35000, "Customize...")};
    return bar;
}

// The window's place on the offscreen screen (800 x 600), shown normally.
WindowPlacementRecord Placement()
{
    WindowPlacementRecord placement;
    // As wide as the frame's menus and bars need, within the margin a place may pass the
    // screen's edge by before it is made to fit the screen.
    placement.rect = {10, 10, 830, 590};
    placement.showCmd = VRK::KORV::kShowCmdNormal;
    return placement;
}

struct LayoutCase {
    const char* name;
    // Writes the layout the first run starts from.
    std::function<void(VRK::UI::CVRKPRegistry&)> arrange;
    // What the first run must have written back.
    std::function<void(const SavedLayout&)> check;
};

MDITabRecord Tab(const char* label, std::uint32_t colour, int barId)
{
    MDITabRecord tab;
    tab.label = label;
    tab.clrTab = colour;
    tab.barId = barId;
    return tab;
}

const LayoutCase kCases[] = {
    {"two tab groups side by side, each with a coloured pane tab",
     [](VRK::UI::CVRKPRegistry& registry) {
         MDIStateRecord mdi;
         MDITabGroupRecord first;
         first.activeTab = 0;
         first.tabs = {Tab("Property", 0xCC9933, kPropertyPane)};
         MDITabGroupRecord second;
         second.activeTab = 0;
         second.activeInMDITabGroup = 1;
         second.tabs = {Tab("Local Trade", 0x44AA66, kLocalTradeBar)};
         mdi.groups = {first, second};
         mdi.orientation = 1;
         mdi.splitterSizes = {500, 260};
         VRK::KORV::WriteMDIStateRecord(registry, mdi);
         DockManagerRecord dock;
         dock.hiddenTabbed = {kPropertyPane, kLocalTradeBar};
         VRK::UI::WriteDockManagerRecord(registry, dock);
     },
     [](const SavedLayout& saved) {
         ASSERT_TRUE(saved.hasMdi);
         EXPECT_EQ(saved.mdi.orientation, 1);
         ASSERT_EQ(saved.mdi.groups.size(), 2u);
         ASSERT_EQ(saved.mdi.groups[0].tabs.size(), 1u);
         ASSERT_EQ(saved.mdi.groups[1].tabs.size(), 1u);
         EXPECT_EQ(saved.mdi.groups[0].tabs[0], Tab("Property", 0xCC9933, kPropertyPane));
         EXPECT_EQ(saved.mdi.groups[1].tabs[0], Tab("Local Trade", 0x44AA66, kLocalTradeBar));
         EXPECT_EQ(saved.mdi.groups[1].activeInMDITabGroup, 1);
         // The splitter takes the sizes in their proportion to the room it has.
         ASSERT_EQ(saved.mdi.splitterSizes.size(), 2u);
         const double share = static_cast<double>(saved.mdi.splitterSizes[0]) /
                              (saved.mdi.splitterSizes[0] + saved.mdi.splitterSizes[1]);
         EXPECT_NEAR(share, 500.0 / 760.0, 0.02);
         ASSERT_TRUE(saved.hasDock);
         EXPECT_EQ(saved.dock.hiddenTabbed, (std::vector<std::int32_t>{kPropertyPane, kLocalTradeBar}));
         EXPECT_TRUE(saved.dock.floating.empty());
         EXPECT_TRUE(saved.dock.autoHidden.empty());
     }},
    {"a floating pane and an auto-hidden pane",
     [](VRK::UI::CVRKPRegistry& registry) {
         DockManagerRecord dock;
         VRK::UI::FloatingRecord floating;
         floating.barId = kPropertyPane;
         floating.rect = {420, 120, 760, 520};
         floating.normalRect = floating.rect;
         dock.floating = {floating};
         VRK::UI::AutoHideRecord hidden;
         hidden.barId = kLocalTradeBar;
         hidden.alignment = VRK::UI::kAlignLeft;
         hidden.rect = {0, 0, 280, 300};
         dock.autoHidden = {hidden};
         VRK::UI::WriteDockManagerRecord(registry, dock);
     },
     [](const SavedLayout& saved) {
         ASSERT_TRUE(saved.hasDock);
         ASSERT_EQ(saved.dock.floating.size(), 1u);
         EXPECT_EQ(saved.dock.floating[0].barId, kPropertyPane);
         EXPECT_EQ(saved.dock.floating[0].rect, (SettingsRect{420, 120, 760, 520}));
         EXPECT_EQ(saved.dock.floating[0].visible, 1);
         EXPECT_EQ(saved.dock.floating[0].maximized, 0);
         ASSERT_EQ(saved.dock.autoHidden.size(), 1u);
         EXPECT_EQ(saved.dock.autoHidden[0].barId, kLocalTradeBar);
         EXPECT_EQ(saved.dock.autoHidden[0].alignment, VRK::UI::kAlignLeft);
         const SettingsRect& panel = saved.dock.autoHidden[0].rect;
         EXPECT_EQ(panel.right - panel.left, 280);
         EXPECT_TRUE(saved.dock.hiddenTabbed.empty());
     }},
};

// Both loopback servers in this process, the program's home folder with its settings (the
// terms taken, the password kept) and a config.ini naming the access server.
class ProgramLayout : public ::testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvu_program_layout_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home = pattern;
        // The settings entry keeps the password the restart hands over, so the log-in goes
        // unasked; the circular a trader's machine shows once a day counts as shown.
        VRK::Loopback::Testing::WriteKeptPasswordSettings(home);
        fs::create_directories(home / "WorkSpace");
    }
    void TearDown() override
    {
        StopServers();
        std::error_code ignored;
        if (!::testing::Test::HasFailure())
            fs::remove_all(home, ignored);
    }

    fs::path WorkspaceFile() const { return home / "WorkSpace" / "WorkSpace.xml"; }

    std::string StartServer(const char* path, std::vector<std::string> arguments, const char* output,
                            const std::string& prefix, pid_t& pid)
    {
        return StartLoopbackServer(path, std::move(arguments), home / output, prefix, pid);
    }

    // Fresh servers for each run, named in config.ini as the program keeps it.
    void StartServers()
    {
        const std::string broadcastAddress =
            StartServer(KORVU_BROADCAST_SERVER_PATH, {"--port", "0", "--udp-port", "0", "--seconds", "600"},
                        "broadcast.out", "broadcast server on ", broadcastPid);
        ASSERT_FALSE(broadcastAddress.empty());
        const std::string accessAddress = StartServer(
            KORVU_ACCESS_SERVER_PATH, {"--port", "0", "--scenario", "login", "--broadcast", broadcastAddress},
            "access.out", "access server on ", accessPid);
        ASSERT_FALSE(accessAddress.empty());
        std::string config = ReadWholeFile(home / "config.ini");
        const std::string line = "HostAddress=DEMO*|" + accessAddress + "\n";
        const std::size_t at = config.find("HostAddress=");
        if (at == std::string::npos)
            config = "[COMMON]\nBroadcastIP=\n" + line;
        else
            config.replace(at, config.find('\n', at) + 1 - at, line);
        std::ofstream(home / "config.ini", std::ios::trunc) << config;
    }
    void StopServers()
    {
        for (pid_t* pid : {&accessPid, &broadcastPid}) {
            if (*pid != 0)
                EndProgram(*pid);
            *pid = 0;
        }
    }

    // One run: start, log in, wait for the layout, end by SIGTERM. The run's text log starts
    // empty, so a line of the layout is this run's.
    void Run(int runNumber)
    {
        ASSERT_NO_FATAL_FAILURE(StartServers());
        std::error_code ignored;
        if (fs::is_directory(home / "Log"))
            for (const auto& entry : fs::directory_iterator(home / "Log"))
                if (entry.path().extension() == ".log")
                    fs::remove(entry.path(), ignored);
        const pid_t pid = StartProgram(home, "TRADER1", "demo");
        ASSERT_NE(pid, 0);
        const bool loaded =
            WaitFor([&] { return TextLogOf(home).find(kLayoutLoaded) != std::string::npos; }, std::chrono::seconds(90));
        const int status = EndProgram(pid);
        StopServers();
        ASSERT_TRUE(loaded) << "run " << runNumber << " never loaded the layout; log:\n" << TextLogOf(home);
        ASSERT_EQ(status, 0) << "run " << runNumber << " did not end in order";
    }

    fs::path home;
    pid_t accessPid = 0;
    pid_t broadcastPid = 0;
};

TEST_P(ProgramLayout, ComesBackAfterASignalsEndAndARestart)
{
    const LayoutCase& layout = GetParam();
    {
        VRK::UI::CKORVPXMLSettings store;
        VRK::KORV::WritePlacement(store, Placement());
        VRK::UI::SaveToolbarKey(store, UserBar());
        layout.arrange(store);
        ASSERT_TRUE(store.SaveToFile(WorkspaceFile().string()));
    }

    ASSERT_NO_FATAL_FAILURE(Run(1));
    const SavedLayout first = ReadLayout(WorkspaceFile());
    ASSERT_TRUE(first.placement.has_value()) << ReadWholeFile(WorkspaceFile());
    EXPECT_EQ(*first.placement, Placement());
    ASSERT_TRUE(first.hasUserBar);
    EXPECT_EQ(first.userBar.name, "Orders");
    ASSERT_EQ(first.userBar.entries.size(), 3u);
    EXPECT_EQ(first.userBar.entries[0].id, 35052);
    EXPECT_EQ(first.userBar.entries[1].kind, VRK::UI::ToolbarButtonKind::Separator);
    EXPECT_EQ(first.userBar.entries[2].id, 35000);
    EXPECT_FALSE(first.insertScript.entries.empty()) << "bar 538 is kept with its boxes";
    EXPECT_EQ(first.dock.formatVersion, VRK::UI::kDockLayoutFormat);
    EXPECT_FALSE(first.dock.mainWindowState.empty());
    layout.check(first);
    EXPECT_EQ(TextLogOf(home).find("refused the saved docking state"), std::string::npos);

    // The restart builds the frame from the file alone and keeps every part of it. The bars'
    // and groups' own rectangles are not compared: the height above the tool bars at the
    // save differs by 8 pixels between runs, now and then.
    ASSERT_NO_FATAL_FAILURE(Run(2));
    const SavedLayout second = ReadLayout(WorkspaceFile());
    EXPECT_EQ(second.placement, first.placement);
    EXPECT_EQ(second.dock.floating, first.dock.floating);
    EXPECT_EQ(second.dock.autoHidden, first.dock.autoHidden);
    EXPECT_EQ(second.dock.hiddenTabbed, first.dock.hiddenTabbed);
    EXPECT_EQ(second.mdi.groups.size(), first.mdi.groups.size());
    for (std::size_t g = 0; g < first.mdi.groups.size() && g < second.mdi.groups.size(); ++g)
        EXPECT_EQ(second.mdi.groups[g].tabs, first.mdi.groups[g].tabs) << "group " << g;
    EXPECT_EQ(second.insertScript.entries, first.insertScript.entries);
    EXPECT_EQ(second.userBar.entries, first.userBar.entries);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ProgramLayout, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             return info.index == 0 ? std::string("TwoTabGroups")
                                                    : std::string("FloatingAndAutoHidden");
                         });

}  // namespace
}  // namespace VRK::Testing
