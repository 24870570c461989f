// The plug-in host's served codes reaching the real frame: the chat badge (32062), the host
// menus rebuilt in the menu bar (32078), the menu-bar captions the shortcut page reads, and
// the frame's hooks telling whether the host finished loading.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <cstring>
#include <memory>

#include "app/shell_globals.h"
#include "app/frame/main_frame.h"
#include "app/frame/position_frame_hooks.h"
#include "app/frame/status/status_bar.h"
#include "app/plugin_dispatch_frame_hooks.h"
#include "app/plugin_dispatch_wiring.h"
#include "app/session_root.h"
#include "app/settings/app_settings.h"
#include "app/tests/frame/frame_test_support.h"
#include "base/wire/tag_value.h"
#include "base/tags.h"
#include "plugins/plugin_host.h"
#include "plugins/tests/plugin_host_access.h"
#include "positions/net_position_manager.h"
#include "trades/trade_book_bridge.h"
#include "ui/menubar/custom_menu_bar.h"

namespace VRK::KORV {
namespace {

using FrameTests::TheApp;

// Gives the frame's periodic timers intervals far longer than a test runs: 3,600,000 ms is one
// hour, so no clock turn interferes with what a test checks.
MainFrameContext QuietContext()
{
    MainFrameContext context;
    context.timings = {3'600'000, 3'600'000, 3'600'000, 3'600'000};
    return context;
}

// Builds one host menu entry; a hidden entry carries 1 in Hidden. The copy length is in bytes, so
// "Beta" is 4 units times 2, or 8 bytes, and the terminator is not part of it. The caption must
// fit in the entry's Caption, as no length is checked here.
VRK::Plugins::PluginMenuEntry MenuEntry(const char16_t* caption, std::int32_t id, bool hidden = false)
{
    VRK::Plugins::PluginMenuEntry entry;
    std::memcpy(entry.Caption, caption, std::char_traits<char16_t>::length(caption) * sizeof(char16_t));
    entry.CommandId = id;
    entry.Hidden = hidden ? 1 : 0;
    return entry;
}

TEST(PluginSeams, MenuButtonNamesAreTheBarsCaptionsWithoutAmpersands)
{
    TheApp();
    CMainFrame frame(QuietContext());
    ASSERT_TRUE(frame.OnCreate());
    // Both vectors start with the same entry, so a call that cleared its argument while the other
    // appended would make them differ.
    std::vector<std::string> expected{"kept"};
    frame.CustomMenuBar()->CollectMenuButtons(expected);
    std::vector<std::string> names{"kept"};
    // The addresses are compared because the call must hand back the caller's own vector, not a
    // copy.
    EXPECT_EQ(&frame.GetMenuButtonNames(names), &names);
    EXPECT_EQ(names, expected);
    // With "kept" alone the ampersand loop would pass without having seen one caption of the bar.
    ASSERT_GT(names.size(), 1u);
    for (const std::string& name : names)
        EXPECT_EQ(name.find('&'), std::string::npos) << name;
    frame.KillTimers();
}

TEST(PluginSeams, HiddenHostMenuItemsStayOut)
{
    VRK::Plugins::HostMenuMap items;
    items[u"&Tools"][u"Alpha"] = {MenuEntry(u"Alpha", 870), MenuEntry(u"Alpha", 871, true)};
    items[u"&Tools"][u"Beta"] = {MenuEntry(u"Beta", 0)};
    const VRK::UI::PluginMenuMap map = HostMenusAsMenuMap(items);
    // Of Alpha's two entries only 870 remains, since 871 is hidden. Beta's single entry has id 0,
    // so the whole Beta item is absent rather than present with an empty list. The ampersand in
    // "&Tools" survives the conversion.
    EXPECT_EQ(map, (VRK::UI::PluginMenuMap{{"&Tools", {{"Alpha", {870}}}}}));
}

// 32062 and 32078 through the dispatcher, the wiring and the frame's hooks.
TEST(PluginSeams, ChatBadgeAndHostMenusReachTheFrame)
{
    TheApp();
    // The receivers are handed the owning pointers themselves. A const unique_ptr cannot be copied
    // or moved, so these pointers must outlive the receivers; the session and trade book ones stay
    // null.
    const auto owned = std::make_unique<CMainFrame>(QuietContext());
    CMainFrame& frame = *owned;
    ASSERT_TRUE(frame.OnCreate());
    AppSettings settings;
    CProgramPositions positions(settings);
    CPluginDispatchWiring wiring(positions.Engine, positions.ManualTrades, settings);
    const std::unique_ptr<CSessionRoot> noSessions;
    const std::unique_ptr<CTradeBookBridge> noTradeBook;
    CPluginFrameRequests requests;
    CPositionFrameHooks positionHooks(positions.Engine);
    CPluginFrameReceivers receivers({owned, noSessions, noTradeBook, requests, settings, positionHooks});
    // The chain runs from host to wiring to receivers to frame. Locals are destroyed in reverse
    // order, so the host goes first and the frame last.
    wiring.SetFrame(&receivers);
    VRK::Plugins::CPluginHost host;
    host.SetDispatchServices(&wiring);

    VRK::Base::CTagValueMessage badge;
    badge.Add(VRK::Tag::MessageCode, std::uint16_t{32062});
    badge.Add(VRK::Tag::ChatBadgeCount, std::int32_t{4});
    EXPECT_EQ(host.HandlePluginData(badge), 1);
    ASSERT_NE(frame.StatusBar().View(), nullptr);
    const std::optional<BadgeState> shown = frame.StatusBar().View()->Badge(kCommandChat);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->count, 4);

    // The entry goes in with id 0, meaning no command number yet.
    VRK::Plugins::PluginHostAccess::Locked(host, [](VRK::Plugins::PluginTables& tables) {
        tables.HostMenuItems[u"&Help"][u"Plug-in Guide"] = {MenuEntry(u"Plug-in Guide", 0)};
    });
    VRK::Base::CTagValueMessage rebuild;
    rebuild.Add(VRK::Tag::MessageCode, std::uint16_t{32078});
    EXPECT_EQ(host.HandlePluginData(rebuild), 1);
    // The id is read back from the host's tables: it must have moved from 0 to 870 or above, and
    // the menu bar must know the same number.
    const std::int32_t id = host.CopyHostMenuItems()[u"&Help"][u"Plug-in Guide"].front().CommandId;
    EXPECT_GE(id, 870);
    EXPECT_NE(frame.CustomMenuBar()->FindCommand(id), nullptr);
    frame.KillTimers();
}

TEST(PluginSeams, TheFrameSeesTheHostLoadedOnceLoadingIsDone)
{
    CNetPositionManager engine;
    CPositionFrameHooks hooks(engine);
    EXPECT_FALSE(hooks.PluginsLoaded());
    VRK::Plugins::CPluginHost host;
    hooks.SetPluginHost(&host);
    EXPECT_FALSE(hooks.PluginsLoaded());
    // The hooks are not given the host again, so the changed answer shows that they ask it at each
    // call.
    host.MarkLoaded();
    EXPECT_TRUE(hooks.PluginsLoaded());
}

}  // namespace
}  // namespace VRK::KORV
