// Window-addressed plug-in messages through the real host and the program's dispatch
// wiring: a grid registered (32021) inside a dock receives 32033 and 32022 whether they
// name the grid, a child of it or the dock; an unknown window still gets the empty reply.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>

#include <string>
#include <vector>

#include "app/shell_globals.h"
#include "app/plugin_dispatch_wiring.h"
#include "app/settings/app_settings.h"
#include "base/wire/tag_value.h"
#include "base/tags.h"
#include "plugins/plugin_host.h"
#include "plugins/tests/plugin_host_access.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::KORV {
namespace {

using VRK::Plugins::HandleId;
using VRK::Plugins::HandleKind;

std::vector<std::string> g_seen;
int GridCallback(KorvuMessageView* view)
{
    g_seen.push_back("grid " + std::to_string(view->code));
    return 1;
}
int Reply(KorvuMessageView* view)
{
    g_seen.push_back("reply " + std::to_string(view->code));
    return 1;
}

TEST(PluginWindowRoutingTest, MessagesForTheGridItsChildOrItsDockMeetAtTheDock)
{
    VRK::UI::Test::App();
    AppSettings settings;
    CProgramPositions positions(settings);
    CPluginDispatchWiring wiring(positions.Engine, positions.ManualTrades, settings);
    VRK::Plugins::CPluginHost host;
    host.SetDispatchServices(&wiring);

    QMainWindow window;
    auto* dock = new QDockWidget("Watch", &window);
    auto* grid = new QWidget(dock);
    auto* child = new QLineEdit(grid);
    dock->setWidget(grid);
    window.addDockWidget(Qt::TopDockWidgetArea, dock);
    QWidget stray;

    auto handle = [&](const void* address, HandleKind kind) { return host.Handles().Register(kind, address, 1); };
    VRK::Base::CTagValueMessage registration;
    registration.Add(VRK::Tag::MessageCode, std::uint16_t{32021});
    registration.Add(VRK::Tag::PluginWindow, static_cast<std::int64_t>(handle(grid, HandleKind::Window)));
    registration.Add(VRK::Tag::ReplyCallback,
                     static_cast<std::uint64_t>(handle(reinterpret_cast<const void*>(&GridCallback), HandleKind::Callback)));
    host.HandlePluginData(registration);
    EXPECT_EQ(VRK::Plugins::TablesOf(host).RegisteredWindows.count(handle(dock, HandleKind::Window)), 1u);

    struct Case {
        const void* target;
        std::uint16_t code;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {grid, 32033, {"grid 32033"}},   {child, 32033, {"grid 32033"}},  {dock, 32033, {"grid 32033"}},
        {grid, 32022, {"grid 32022"}},   {child, 32022, {"grid 32022"}},  {dock, 32022, {"grid 32022"}},
        {&stray, 32022, {"reply 32023"}},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        VRK::Base::CTagValueMessage message;
        message.Add(VRK::Tag::MessageCode, c.code);
        message.Add(VRK::Tag::PluginWindow, static_cast<std::int64_t>(handle(c.target, HandleKind::Window)));
        message.Add(VRK::Tag::ReplyCallback,
                    static_cast<std::uint64_t>(handle(reinterpret_cast<const void*>(&Reply), HandleKind::Callback)));
        host.HandlePluginData(message);
        EXPECT_EQ(g_seen, c.seen) << c.code;
    }
}

TEST(PluginWindowRoutingTest, AClosedBarsGridAndDockIdsGetTheEmptyReply)
{
    VRK::UI::Test::App();
    AppSettings settings;
    CProgramPositions positions(settings);
    CPluginDispatchWiring wiring(positions.Engine, positions.ManualTrades, settings);
    VRK::Plugins::CPluginHost host;
    host.SetDispatchServices(&wiring);

    QMainWindow window;
    auto* dock = new QDockWidget("Watch", &window);
    auto* grid = new QWidget(dock);
    dock->setWidget(grid);
    window.addDockWidget(Qt::TopDockWidgetArea, dock);
    // The grid's id as the plug-in gets it for a live widget: it ends with the widget.
    const HandleId gridId = host.Handles().RegisterWindow(grid, 1);
    const HandleId reply = host.Handles().Register(HandleKind::Callback, reinterpret_cast<const void*>(&Reply), 1);
    VRK::Base::CTagValueMessage registration;
    registration.Add(VRK::Tag::MessageCode, std::uint16_t{32021});
    registration.Add(VRK::Tag::PluginWindow, static_cast<std::int64_t>(gridId));
    registration.Add(VRK::Tag::ReplyCallback,
                     static_cast<std::uint64_t>(host.Handles().Register(
                         HandleKind::Callback, reinterpret_cast<const void*>(&GridCallback), 1)));
    host.HandlePluginData(registration);
    const HandleId dockId = host.Handles().Register(HandleKind::Window, dock, 1);

    auto send = [&](HandleId target) {
        g_seen.clear();
        VRK::Base::CTagValueMessage message;
        message.Add(VRK::Tag::MessageCode, std::uint16_t{32022});
        message.Add(VRK::Tag::PluginWindow, static_cast<std::int64_t>(target));
        message.Add(VRK::Tag::ReplyCallback, static_cast<std::uint64_t>(reply));
        host.HandlePluginData(message);
        return g_seen;
    };
    EXPECT_EQ(send(gridId), std::vector<std::string>{"grid 32022"});
    EXPECT_EQ(send(dockId), std::vector<std::string>{"grid 32022"});
    delete dock;
    EXPECT_EQ(send(gridId), std::vector<std::string>{"reply 32023"}) << "the grid is gone";
    EXPECT_EQ(send(dockId), std::vector<std::string>{"reply 32023"}) << "and so is the dock it was filed under";
}

}  // namespace
}  // namespace VRK::KORV
