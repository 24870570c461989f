#pragma once
// The watch grid the plug-in's tests stand up over the fake host: the host's table bound to
// the fake, a scripted message box, a data hub and the global options (WatchGridHost); one
// grid made and created as a bar makes it (WatchGridWindow); and the program's own road to
// its grids, a watch manager with the hub's grid hooks joined whose bars open as the
// program opens them (WatchManagerRoute). Thread: the test's (the UI) thread.

#include <cstdint>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QString>

#include "fake_host.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_rows.h"
#include "quotix/model/global_watch_options.h"
#include "quotix/model/watch_row.h"
#include "quotix/shell/watch_bar.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_grid_hooks.h"
#include "quotix/shell/watch_manager.h"
#include "ui/host_api_table.h"
#include "ui/message_box.h"
#include "ui/tests/test_application.h"

namespace VRK::Quotix::Testing {

// 21 Dec 2025, before the fake's December expiry.
inline constexpr std::int64_t kWatchTestNow = 1'766'300'000;

inline int IgnorePluginMessage(KorvuMessageView*) { return 1; }
inline void IgnoreWatchRecord(const KorvuBroadCastRecord*) {}

// What a grid asks of the host and the plug-in, the host being the fake.
struct WatchGridHost {
    WatchGridHost()
    {
        UI::Test::App();
        table.Bind(host.Resolver());
        table.SetMessageBox(&box);
    }
    WatchGridHost(const WatchGridHost&) = delete;
    WatchGridHost& operator=(const WatchGridHost&) = delete;

    WatchGridServices Services(bool derivativeChain = false)
    {
        WatchGridServices services;
        services.Host = &table;
        services.Hub = &hub;
        services.Options = &options;
        services.Clock = [this] { return now; };
        services.OnPluginMessage = onPluginMessage;
        services.OnWatchRecord = onWatchRecord;
        services.DerivativeChain = derivativeChain;
        return services;
    }
    // A row of the fake's contract (no master when the fake has none).
    WatchRow Row(const char* exchange, const char* id)
    {
        WatchRow row;
        row.Key = ScriptKey(exchange, id);
        row.SetMaster(host.FindById(exchange, id));
        return row;
    }

    FakeHost host;
    UI::CHostApiTable table;
    UI::CScriptedMessageBox box;
    CWatchDataHub hub{table};
    GlobalWatchOptions options;
    std::int64_t now = kWatchTestNow;
    KorvuMessageCallback onPluginMessage = &IgnorePluginMessage;
    // None: a grid of its own subscribes nothing (the manager's grids always do).
    KorvuWatchCallback onWatchRecord = nullptr;
};

// The rows of a grid, as the fake's contracts, and their cells as shown.
inline WatchRow& AddScript(WatchGridHost& host, CWatchGrid& grid, const char* exchange, const char* id)
{
    WatchRow row = host.Row(exchange, id);
    grid.Rows().AddScriptRow(row, false, false);
    return grid.Rows().Tables().RowTable().rbegin()->second;
}
inline QString CellText(const WatchRow& row, int column)
{
    return static_cast<UI::CVRKPGridRow*>(row.GridRow)->GetItem(column)->Text();
}

// One grid window of its own, made and created as a bar makes its grid.
template <class Grid = CWatchGrid>
struct WatchGridWindow {
    explicit WatchGridWindow(WatchGridHost& h, bool derivativeChain = false, IWatchGridOwner* owner = nullptr)
        : host(h), grid(h.Services(derivativeChain), owner)
    {
        EXPECT_EQ(grid.OnCreate(), 0);
        grid.resize(900, 400);
    }
    WatchRow& Add(const char* exchange, const char* id) { return AddScript(host, grid, exchange, id); }
    static QString Cell(const WatchRow& row, int column) { return CellText(row, column); }

    WatchGridHost& host;
    Grid grid;
};

// The watches as the program runs them: the manager over the host, its grid hooks joined to
// the grids' own parts as the hub joins its own, the bars opened by "New Watch". Quotes,
// snapshots and the tick reach the grids through the manager, as the plug-in's messages
// hand them over.
struct WatchManagerRoute {
    explicit WatchManagerRoute(WatchGridHost& h) : host(h)
    {
        WatchManagerServices services;
        services.Host = &h.table;
        services.Hub = &h.hub;
        services.Clock = [&h] { return h.now; };
        services.Windows = &windows;
        services.OnPluginMessage = h.onPluginMessage;
        // The plug-in registers its watch callback with every grid.
        services.OnWatchRecord = h.onWatchRecord != nullptr ? h.onWatchRecord : &IgnoreWatchRecord;
        manager = std::make_unique<CWatchManager>(std::move(services));
        manager->SetGridWiring(MakeWatchGridWiring(h.hub, [this] { return manager.get(); }));
    }
    WatchManagerRoute(const WatchManagerRoute&) = delete;
    WatchManagerRoute& operator=(const WatchManagerRoute&) = delete;

    // A new watch's grid, sized as the tests look at it; its one empty row goes, so the
    // grid shows only the rows the test adds. The manager deletes its bars.
    CWatchGrid& OpenWatch()
    {
        CWatchBar* bar = manager->NewWatchBar();
        EXPECT_NE(bar, nullptr);
        EXPECT_NE(bar->Grid(), nullptr);
        bar->RemoveAllScripts();
        // Shown, floating, so the grid has the viewport its rows' quotes are shown in.
        bar->setFloating(true);
        bar->resize(900, 400);
        bar->show();
        QCoreApplication::processEvents();
        return *bar->Grid();
    }

    // No main window: the bars float on their own, whatever another test left open.
    struct FloatingWindows final : CApplicationWatchWindows {
        QWidget* MainWindow() override { return nullptr; }
    };

    WatchGridHost& host;
    FloatingWindows windows;
    std::unique_ptr<CWatchManager> manager;
};

}  // namespace VRK::Quotix::Testing
