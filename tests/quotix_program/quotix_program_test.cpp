// Quotix64R as the program runs it: the program's root in this process, the real library
// loaded from the program's Plugin/ folder, the loopback servers holding the demo's index
// derivatives. After the log-in the default watch holds the index future; quotes reach its
// row through the frame's drain and the library's watch callback, and its refresh asks the
// broadcast server for the day's reference record (5157), whose answer (5158) reaches the
// library's hub and the row's interval average; another plug-in's "add scripts"
// (32033) adds the index and an option and leaves out the script already there; when the
// broadcast server drops its connections, the program reconnects, the library asks for its
// records again and every row takes quotes again; the same holds for four watches of mixed
// scripts. The demo's stock future, typed key cell by key cell with its expiry, becomes a
// row. A watch the user closes asks the host once to close its bar by its id, and the
// frame deletes that bar, and its tab, once. A home with damaged files starts and tells
// them in one notice, and the damaged watch the user opens after the log-in in another.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QAbstractButton>
#include <QScrollBar>
#include <QDialog>
#include <QDockWidget>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QStyle>
#include <QTimer>
#include <chrono>
#include <atomic>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/frame/layout/dock_state.h"
#include "app/frame/layout/tab_group_area.h"
#include "app/frame/layout/frame_layout_rules.h"
#include "app/frame/layout/selector_bar.h"
#include "app/frame/commands/command_ids.h"
#include "app/frame/main_frame.h"
#include "base/plugin_api/korvu_plugin_api.h"
#include "base/records/shortcut_file.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/broadcast/market_records.h"
#include "platform/file_util.h"
#include "plugins/plugin_host.h"
#include "tests/loopback_end_to_end.h"
#include "tests/program_support/program_driver.h"
#include "tests/program_support/program_run.h"
#include "tools/broadcast_server.h"
#include "tools/demo_market.h"
#include "tools/login_scenario.h"
#include "trades/bonus_split_profile.h"
#include "trades/delete_data_dialog.h"
#include "trades/manual_trade_grid.h"
#include "ui/popup_window.h"
#include "ui/selector/selector_edit.h"
#include "ui/selector/selector_rules.h"
#include "ui/theme/visual_manager.h"
#include "ui/theme/visual_theme.h"
#include "ui/xml/xml_settings.h"

extern "C" std::int32_t KorvuCloseDockingBar(KorvuHandleId window);

namespace VRK::Testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kQuoteRequest = 5157;
constexpr std::uint16_t kAddScripts = 32033;
constexpr const char* kGlobalOptions = "PLUGINDLLS\\Quotix\\GlobalPropery";

class QuotixProgramRun : public ProgramRunTest {
protected:
    // The terms not yet taken, so this first run shows the default watch; a second run in
    // this process is skipped.
    void Start(VRK::Loopback::LoginMarketOptions options)
    {
        ASSERT_NO_FATAL_FAILURE(StartProgramHome("korvu_quotix_program", std::move(options), {.TermsTaken = false}));
    }

    // The market with the index, its future and its options, their expiries worked out at
    // `clock` (0: the servers' own clock).
    void StartIndexMarket(std::int64_t clock = 0)
    {
        VRK::Loopback::LoginMarketOptions options;
        options.IndexDerivatives = true;
        options.IndexDerivativesClock = clock;
        ASSERT_NO_FATAL_FAILURE(Start(std::move(options)));
    }

    int Run(std::vector<ProgramStep> steps, std::chrono::seconds bound = std::chrono::seconds(90))
    {
        driver.PressAcceptAndSkip = true;
        driver.Describe = [] { return "rows:\n" + Shown(); };
        return driver.Run(std::move(steps), bound);
    }
    static bool TypeLogIn(const std::string& loginId) { return CProgramDriver::TypeLogIn(loginId, "pass-word-1"); }
    // The program's main window, once it exists.
    static VRK::KORV::CMainFrame* MainFrame()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* main = qobject_cast<VRK::KORV::CMainFrame*>(widget))
                return main;
        return nullptr;
    }
    // The index future and the options of its month (the current one), as "exchange",
    // "security id" pairs to add to a watch.
    static std::vector<std::pair<std::string, std::string>> FutureAndItsMonthsOptions(
        const std::vector<VRK::Loopback::DemoContract>& contracts)
    {
        const VRK::Loopback::DemoContract& future = contracts[1];
        std::vector<std::pair<std::string, std::string>> added{{future.Exchange, future.SecurityID}};
        for (const auto& contract : contracts)
            if (contract.SecurityType == "OPTIDX" && contract.ExpiryDate == future.ExpiryDate)
                added.emplace_back(contract.Exchange, contract.SecurityID);
        return added;
    }
    // One round of quotes of every contract of the index market.
    void SendIndexQuotes(const std::vector<VRK::Loopback::DemoContract>& contracts, std::int64_t now,
                         std::uint32_t round)
    {
        std::vector<VRK::Net::BroadCastRecord> records;
        for (const auto& contract : contracts)
            records.push_back(VRK::Loopback::DemoIndexQuote(contract, now, round));
        broadcast.SendQuotes(records.data(), records.size());
    }

    // The watch grid's rows as shown: "exchange|security id" -> LTP text, one entry a row.
    static std::multimap<std::string, std::string> WatchRows() { return WatchColumn("LTP"); }
    // The same with the text of another column.
    static std::multimap<std::string, std::string> WatchColumn(const char* shown)
    {
        std::multimap<std::string, std::string> rows;
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* grid = qobject_cast<QTableView*>(widget);
            if (grid == nullptr || grid->model() == nullptr ||
                QString(grid->metaObject()->className()).indexOf(QLatin1String("CWatchGrid")) < 0)
                continue;
            const QAbstractItemModel& model = *grid->model();
            std::map<QString, int> columns;
            for (int c = 0; c < model.columnCount(); ++c)
                columns[model.headerData(c, Qt::Horizontal).toString()] = c;
            if (!columns.count(QStringLiteral("Exchange")) || !columns.count(QStringLiteral("SecurityID")) ||
                !columns.count(QString::fromLatin1(shown)))
                continue;
            const auto text = [&](int row, const char* header) {
                return model.index(row, columns[QString::fromLatin1(header)]).data().toString().toStdString();
            };
            for (int r = 0; r < model.rowCount(); ++r)
                if (!text(r, "SecurityID").empty())
                    rows.emplace(text(r, "Exchange") + "|" + text(r, "SecurityID"), text(r, shown));
        }
        return rows;
    }
    static std::string Shown()
    {
        std::string all;
        if (QWidget* modal = QApplication::activeModalWidget())
            all += std::string("modal: ") + modal->metaObject()->className() + "\n";
        for (const auto& [key, ltp] : WatchRows())
            all += key + " " + ltp + "\n";
        return all;
    }

    // Quotix's plug-in message entry, from the library the program loaded.
    static KorvuMessageCallback PluginMessageEntry()
    {
        const std::string path = VRK::Platform::JoinPath(VRK::Platform::ProgramFolder(), "Plugin/Quotix64R.so");
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr)
            return nullptr;
        auto* entry = reinterpret_cast<KorvuMessageCallback>(::dlsym(library, "OnPluginMessage"));
        ::dlclose(library);  // the program's own reference keeps it loaded
        return entry;
    }

    // The watch grids shown, in no order.
    static std::vector<QTableView*> WatchGrids()
    {
        std::vector<QTableView*> grids;
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* grid = qobject_cast<QTableView*>(widget);
            if (grid != nullptr && grid->model() != nullptr &&
                QString(grid->metaObject()->className()).indexOf(QLatin1String("CWatchGrid")) >= 0)
                grids.push_back(grid);
        }
        return grids;
    }
    // One grid's rows: "exchange|security id" -> LTP text.
    static std::multimap<std::string, std::string> GridRows(const QTableView& grid)
    {
        std::multimap<std::string, std::string> rows;
        const QAbstractItemModel& model = *grid.model();
        int exchange = -1, id = -1, ltp = -1;
        for (int c = 0; c < model.columnCount(); ++c) {
            const QString header = model.headerData(c, Qt::Horizontal).toString();
            exchange = header == QLatin1String("Exchange") ? c : exchange;
            id = header == QLatin1String("SecurityID") ? c : id;
            ltp = header == QLatin1String("LTP") ? c : ltp;
        }
        if (exchange < 0 || id < 0 || ltp < 0)
            return rows;
        const auto text = [&](int row, int column) { return model.index(row, column).data().toString().toStdString(); };
        for (int r = 0; r < model.rowCount(); ++r)
            if (!text(r, id).empty())
                rows.emplace(text(r, exchange) + "|" + text(r, id), text(r, ltp));
        return rows;
    }

    // Another plug-in's "add scripts" (32033) to the current watch; false while the library
    // is not loaded.
    static bool AddScripts(const std::vector<std::pair<std::string, std::string>>& keys)
    {
        KorvuMessageCallback entry = PluginMessageEntry();
        if (entry == nullptr)
            return false;
        VRK::Base::CTagValueMessage add(VRK::Base::kTagValueModePlain);
        add.Add(VRK::Tag::MessageCode, kAddScripts);
        for (const auto& [exchange, id] : keys) {
            add.AddStdString(VRK::Tag::Exchange, exchange);
            add.AddStdString(VRK::Tag::SecurityID, id);
        }
        add.Finish();
        VRK::Base::CTagValueReader reader(add.GetData(), add.GetSize());
        if (!reader.Frame())
            return false;
        KorvuMessageView view{
            reader.GetData(), static_cast<std::uint32_t>(add.GetSize()), reader.GetPosition(), reader.GetCode(), {}};
        EXPECT_EQ(entry(&view), 1);
        return true;
    }

    // Presses the plug-in's "Create Watch" in the program's menus, once the step returns.
    static bool CreateWatch() { return PressMenu("Create Watch"); }
    // Presses a menu command by its caption, once the step returns.
    static bool PressMenu(const char* caption)
    {
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* menu = qobject_cast<QMenu*>(widget);
            if (menu == nullptr)
                continue;
            for (QAction* action : menu->actions()) {
                if (!action->text().remove(QLatin1Char('&')).startsWith(QLatin1String(caption)))
                    continue;
                QPointer<QAction> press = action;
                QTimer::singleShot(0, [press] {
                    if (press)
                        press->trigger();
                });
                return true;
            }
        }
        return false;
    }

    // A key pressed in a widget, as the keyboard delivers it.
    static void Press(QWidget& widget, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(&widget, &release);
    }
    // One of the selector tool bar's boxes (null until the frame made it).
    static VRK::UI::CVRKToolBarEditCtrl* SelectorBox(int id)
    {
        VRK::KORV::CInsertScriptBar* bar = VRK::KORV::CInsertScriptBar::Active();
        return bar != nullptr ? bar->Box(id) : nullptr;
    }
    // Types a text into a selector box and takes the list's first entry with Tab, as a user
    // picks a level; false while the box or its list is not there.
    static bool PickInSelector(int id, const char* text)
    {
        VRK::UI::CVRKToolBarEditCtrl* box = SelectorBox(id);
        if (box == nullptr || !box->isVisible())
            return false;
        box->window()->activateWindow();
        box->setFocus(Qt::TabFocusReason);
        box->setText(QString::fromLatin1(text));
        Press(*box, Qt::Key_Tab);
        return box->text() == QLatin1String(text);
    }
    // Gives the grid the keyboard focus on its first row, as a click on the row does.
    static bool FocusFirstRow(QTableView& grid)
    {
        if (!grid.isVisible() || grid.model()->rowCount() == 0)
            return false;
        grid.window()->activateWindow();
        grid.setFocus(Qt::MouseFocusReason);
        grid.selectRow(0);
        QWidget* focused = QApplication::focusWidget();
        return focused != nullptr && (focused == &grid || grid.isAncestorOf(focused));
    }
};

// As a watch cell shows a price: an exact tie such as x.xx5 rounds away from zero, where
// printf's "%.2f" would round it to even, so the expected text is made the cell's way.
std::string Price(double value) { return QString::number(value, 'f', 2).toStdString(); }

// With "MultipleAllow" on, the scripts another plug-in adds go in even when the watch
// already has them; off, only the new ones.
class QuotixProgramRunMultiple : public QuotixProgramRun, public ::testing::WithParamInterface<bool> {};

TEST_P(QuotixProgramRunMultiple, QuotesReachTheWatchRowsThroughTheDrainAndAgainAfterTheBroadcastReconnects)
{
    const bool multipleAllow = GetParam();
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    ASSERT_NO_FATAL_FAILURE(StartIndexMarket(now));
    if (IsSkipped())
        return;

    const std::vector<VRK::Loopback::DemoContract> contracts = VRK::Loopback::DemoIndexContracts(now);
    const VRK::Loopback::DemoContract& index = contracts[0];
    const VRK::Loopback::DemoContract& future = contracts[1];
    const VRK::Loopback::DemoContract& call = contracts[6];  // the current expiry's 24000 call
    ASSERT_EQ(future.SecurityType, "FUTIDX");
    ASSERT_EQ(call.OptionType, "CE");
    // Quotes of 15:30 today: past the day's cut-off, so a row asks for its reference record.
    const auto quote = [&](const VRK::Loopback::DemoContract& contract, double ltp) {
        VRK::Net::BroadCastRecord record = VRK::Loopback::DemoIndexQuote(contract, now, 1);
        record.LTP = ltp;
        record.UpdateTime = record.TradedTime = static_cast<std::uint32_t>(VRK::Loopback::DemoDayStart(now) + 55'800);
        return record;
    };
    const auto key = [](const VRK::Loopback::DemoContract& contract) {
        return contract.Exchange + "|" + contract.SecurityID;
    };
    // The answers to the library's requests for a contract's current record: 100 traded
    // fewer at an average of 100, so the rows' interval average over that reference can
    // come only from this answer.
    for (const auto& contract : contracts) {
        VRK::Net::BroadCastRecord answer = quote(contract, contract.SecurityType == "OPTIDX" ? 111.10 : 24'321.45);
        answer.Volume -= 100;
        answer.ATP = 100;
        broadcast.SetSnapshot(answer);
    }
    const VRK::Net::BroadCastRecord futureQuote = quote(future, 0);
    const double volume = futureQuote.Volume;
    const std::string sinceAnswer = Price((futureQuote.ATP * volume - 100.0 * (volume - 100)) / 100.0);
    const auto intervalShown = [&] {
        const auto rows = WatchColumn("vWAP");
        const auto [from, to] = rows.equal_range(key(future));
        if (from == to)
            return false;
        for (auto row = from; row != to; ++row)
            if (row->second != sinceAnswer)
                return false;
        return true;
    };
    // Every row shows its price of this round.
    const auto showing = [&](const std::vector<std::pair<std::string, double>>& wanted) {
        const auto rows = WatchRows();
        for (const auto& [contract, ltp] : wanted) {
            const auto [from, to] = rows.equal_range(contract);
            if (from == to)
                return false;
            for (auto row = from; row != to; ++row)
                if (row->second != Price(ltp))
                    return false;
        }
        return true;
    };
    // Sends one quote of each, each time, until the rows show them.
    const auto streamUntilShown = [&](double indexLtp, double futureLtp, double callLtp) {
        const VRK::Net::BroadCastRecord records[] = {quote(index, indexLtp), quote(future, futureLtp),
                                                     quote(call, callLtp)};
        if (showing({{key(index), indexLtp}, {key(future), futureLtp}, {key(call), callLtp}}))
            return true;
        broadcast.SendQuotes(records, 3);
        return false;
    };

    std::size_t rowsBefore = 0, rowsAfter = 0, accepted = 0, requests = 0, requestsAtDrop = 0;
    const int result = Run({
        [&] {
            // The plug-in reads its global options from the host's settings after the log-in.
            VRK::UI::CVRKPXMLSettings settings(false, false);
            return settings.CreateKey(kGlobalOptions) && settings.Open(kGlobalOptions) &&
                   settings.Write("MultipleAllow", std::int32_t{multipleAllow ? 1 : 0});
        },
        [&] { return TypeLogIn(scenario->Options().LoginId); },
        // The default watch's future, through the drain; its refresh asks for the record.
        [&] {
            if (showing({{key(future), 24'310.20}}))
                return broadcast.Count(kQuoteRequest) > 0;
            const VRK::Net::BroadCastRecord record = quote(future, 24'310.20);
            broadcast.SendQuotes(&record, 1);
            return false;
        },
        // The server's answer (5158) reached the hub: the row's interval average is taken
        // over it.
        [&] {
            if (intervalShown())
                return true;
            const VRK::Net::BroadCastRecord record = quote(future, 24'310.20);
            broadcast.SendQuotes(&record, 1);
            return false;
        },
        [&] {
            requests = broadcast.Count(kQuoteRequest);
            rowsBefore = WatchRows().size();
            return AddScripts({{index.Exchange, index.SecurityID},
                               {future.Exchange, future.SecurityID},
                               {call.Exchange, call.SecurityID}});
        },
        [&] { return streamUntilShown(24'300.55, 24'350.10, 321.30) && intervalShown(); },
        [&] {
            rowsAfter = WatchRows().size();
            accepted = broadcast.AcceptedCount();
            requestsAtDrop = broadcast.Count(kQuoteRequest);
            broadcast.DropConnections();
            return true;
        },
        [&] { return broadcast.AcceptedCount() > accepted && broadcast.ConnectionCount() > 0; },
        [&] { return streamUntilShown(24'280.05, 24'333.35, 305.65); },
        [&] { return broadcast.Count(kQuoteRequest) > requestsAtDrop; },
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rowsAfter, rowsBefore + (multipleAllow ? 3 : 2));
    EXPECT_GE(requests, 1u);
}

INSTANTIATE_TEST_SUITE_P(MultipleAllow, QuotixProgramRunMultiple, ::testing::Bool());

std::string KeyText(const VRK::Net::ContractKey& key)
{
    return std::string(VRK::Net::KeyField(key.Exchange)) + "|" + std::string(VRK::Net::KeyField(key.SecurityID));
}

// Four watches of several rows each (the index, a future, a call and a put, an equity) take
// quotes; the broadcast server drops its connections; after the reconnect the library asks
// again for every record it had asked for (5157), and every row of every watch takes the
// next quotes.
TEST_F(QuotixProgramRun, FourWatchesTakeQuotesAgainAfterTheBroadcastReconnectsAndAskForTheirRecordsAgain)
{
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    ASSERT_NO_FATAL_FAILURE(StartIndexMarket(now));
    if (IsSkipped())
        return;

    const std::vector<VRK::Loopback::DemoContract> contracts = VRK::Loopback::DemoIndexContracts(now);
    ASSERT_GE(contracts.size(), 13u);
    ASSERT_EQ(contracts[1].SecurityType, "FUTIDX");
    ASSERT_EQ(contracts[12].SecurityType, "FUTIDX");
    // Every script's quote of a round, at 15:30 today (past the day's cut-off, so each row
    // asks for its reference record).
    struct Script {
        std::string Exchange, SecurityID;
        const VRK::Loopback::DemoContract* Derivative = nullptr;  // else the equity of this index
        std::uint32_t Equity = 0;
        std::string Key() const { return Exchange + "|" + SecurityID; }
    };
    const auto derivative = [&](std::size_t i) {
        return Script{contracts[i].Exchange, contracts[i].SecurityID, &contracts[i], 0};
    };
    const auto equity = [](std::uint32_t index) { return Script{"NSECM", std::to_string(index + 1), nullptr, index}; };
    std::vector<std::vector<Script>> watches;
    for (std::size_t w = 0; w < 4; ++w)
        watches.push_back({derivative(0), derivative(w % 2 == 0 ? 1 : 12), derivative(2 + 2 * w), derivative(3 + 2 * w),
                           equity(static_cast<std::uint32_t>(11 + w))});
    std::map<std::string, Script> scripts;
    for (const auto& watch : watches)
        for (const Script& script : watch)
            scripts.emplace(script.Key(), script);
    // Distinct prices per script and round.
    const auto price = [&](const Script& script, int round) {
        const double base = script.Derivative == nullptr ? 100.0 + script.Equity
                                                         : 1'000.0 + 10.0 * (script.Derivative - contracts.data());
        return base + 1.25 * round;
    };
    const auto quote = [&](const Script& script, int round) {
        VRK::Net::BroadCastRecord record = script.Derivative != nullptr
                                               ? VRK::Loopback::DemoIndexQuote(*script.Derivative, now, 1)
                                               : VRK::Loopback::MakeLoopbackQuote(script.Equity, 1);
        record.LTP = price(script, round);
        record.UpdateTime = record.TradedTime = static_cast<std::uint32_t>(VRK::Loopback::DemoDayStart(now) + 55'800);
        return record;
    };
    std::vector<QPointer<QTableView>> grids;
    // The grid a new watch made: the one not seen before.
    const auto newGrid = [&]() -> QTableView* {
        for (QTableView* grid : WatchGrids()) {
            bool known = false;
            for (const auto& seen : grids)
                known = known || seen == grid;
            if (!known)
                return grid;
        }
        return nullptr;
    };
    // Every watch holds its scripts, each row showing the round's price (round 0: any).
    const auto showing = [&](int round) {
        for (std::size_t w = 0; w < watches.size(); ++w) {
            if (w >= grids.size() || grids[w].isNull())
                return false;
            const auto rows = GridRows(*grids[w]);
            for (const Script& script : watches[w]) {
                const auto [from, to] = rows.equal_range(script.Key());
                if (from == to)
                    return false;
                for (auto row = from; row != to && round > 0; ++row)
                    if (row->second != Price(price(script, round)))
                        return false;
            }
        }
        return true;
    };
    const auto streamUntilShown = [&](int round) {
        if (showing(round))
            return true;
        std::vector<VRK::Net::BroadCastRecord> records;
        for (const auto& [key, script] : scripts)
            records.push_back(quote(script, round));
        broadcast.SendQuotes(records.data(), records.size());
        return false;
    };
    const auto keysOf = [](const std::vector<Script>& watch) {
        std::vector<std::pair<std::string, std::string>> keys;
        for (const Script& script : watch)
            keys.emplace_back(script.Exchange, script.SecurityID);
        return keys;
    };
    const auto requested = [&](std::size_t from) {
        std::set<std::string> keys;
        const std::vector<VRK::Loopback::BroadcastRequest> all = broadcast.Requests();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].code == kQuoteRequest)
                keys.insert(KeyText(all[i].key));
        return keys;
    };

    std::vector<ProgramStep> steps = {
        [&] { return TypeLogIn(scenario->Options().LoginId); },
        // The default watch takes the first set of scripts.
        [&] {
            QTableView* grid = newGrid();
            if (grid == nullptr || !AddScripts(keysOf(watches[0])))
                return false;
            grids.emplace_back(grid);
            return true;
        },
    };
    for (std::size_t w = 1; w < watches.size(); ++w) {
        steps.push_back([&] { return CreateWatch(); });
        steps.push_back([&, w] {
            QTableView* grid = newGrid();
            if (grid == nullptr || !AddScripts(keysOf(watches[w])))
                return false;
            grids.emplace_back(grid);
            return true;
        });
    }
    std::size_t accepted = 0, requestsAtDrop = 0;
    std::set<std::string> askedBefore;
    steps.insert(steps.end(),
                 {
                     [&] { return showing(0); },
                     [&] { return streamUntilShown(1); },
                     // Every row asked for its record before the drop.
                     [&] {
                         askedBefore = requested(0);
                         for (const auto& [key, script] : scripts)
                             if (!askedBefore.count(key))
                                 return false;
                         accepted = broadcast.AcceptedCount();
                         requestsAtDrop = broadcast.Requests().size();
                         broadcast.DropConnections();
                         return true;
                     },
                     [&] { return broadcast.AcceptedCount() > accepted && broadcast.ConnectionCount() > 0; },
                     [&] { return streamUntilShown(2); },
                     [&] {
                         const std::set<std::string> askedAgain = requested(requestsAtDrop);
                         for (const std::string& key : askedBefore)
                             if (!askedAgain.count(key))
                                 return false;
                         return true;
                     },
                 });
    EXPECT_EQ(Run(std::move(steps)), 0);
    EXPECT_EQ(grids.size(), 4u);
    EXPECT_GE(askedBefore.size(), scripts.size());
}

// A trader picks NSECM, EQ, SYM7 in the selector tool bar while a watch row has the focus
// and presses Enter: the contract joins that watch, and only that watch.
TEST_F(QuotixProgramRun, SelectorEnterAddsTheChosenContractToTheWatchThatHadTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(StartIndexMarket());
    if (IsSkipped())
        return;
    using namespace VRK::UI;
    QPointer<QTableView> watch;
    std::size_t rowsBefore = 0, rowsAfter = 0;
    std::string securityId;
    driver.Describe = [&] {
        std::string text = "rows:\n" + Shown() + "selector:";
        for (int id : {kBoxExchange, kBoxSecurityType, kBoxSymbol, kBoxExpiry, kBoxSecurityID})
            if (CVRKToolBarEditCtrl* box = SelectorBox(id))
                text += " [" + box->text().toStdString() + "]";
        return text;
    };
    driver.PressAcceptAndSkip = true;
    const int result = driver.Run({
        [&] { return TypeLogIn(scenario->Options().LoginId); },
        [&] {
            const std::vector<QTableView*> grids = WatchGrids();
            if (grids.size() != 1 || !FocusFirstRow(*grids[0]))
                return false;
            watch = grids[0];
            rowsBefore = GridRows(*watch).size();
            return rowsBefore > 0;
        },
        [&] { return PickInSelector(kBoxExchange, "NSECM"); },
        [&] { return PickInSelector(kBoxSecurityType, "EQ"); },
        [&] { return PickInSelector(kBoxSymbol, "SYM7"); },
        [&] {
            CVRKToolBarEditCtrl* id = SelectorBox(kBoxSecurityID);
            if (id == nullptr || id->text().isEmpty())
                return false;
            securityId = id->text().toStdString();
            QWidget* focused = QApplication::focusWidget();
            Press(focused != nullptr ? *focused : *id, Qt::Key_Return);
            return true;
        },
        [&] {
            if (watch.isNull() || GridRows(*watch).count("NSECM|" + securityId) != 1)
                return false;
            rowsAfter = GridRows(*watch).size();
            return true;
        },
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(securityId, "106");
    EXPECT_EQ(rowsAfter, rowsBefore + 1);
}

// The demo's stock future of its server position, typed key cell by key cell into the
// default watch as a user types it (Ctrl+I, then exchange, type, symbol and expiry, each
// with Enter), becomes a row of that contract. Without an expiry in the demo's master the
// expiry cell had nothing to take and no row came.
TEST_F(QuotixProgramRun, TheDemosStockFutureIsTypedIntoAWatchByItsExpiry)
{
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    VRK::Loopback::LoginMarketOptions options;
    VRK::Loopback::UseDemoMarket(options);
    options.IndexDerivativesClock = now;
    VRK::Loopback::AddDemoPositions(options);
    ASSERT_NO_FATAL_FAILURE(Start(std::move(options)));
    if (IsSkipped())
        return;
    // The server position's contract: master number 12, SYM13's future of the current expiry.
    const std::string future = "NSECM|" + std::to_string(scenario->Options().ServerPositions.at(0).Contract);
    ASSERT_EQ(future, "NSECM|12");
    const std::string expiry = VRK::Loopback::DemoMonthlyExpiry(now).Text;

    QPointer<QTableView> watch;
    // The watch's open key cell: an empty one, so a cell already typed is not typed again.
    const auto emptyKeyCell = [&]() -> QLineEdit* {
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (editor == nullptr || watch.isNull() || !watch->isAncestorOf(editor) || !editor->text().isEmpty())
            return nullptr;
        return editor;
    };
    const auto key = [](QWidget& widget, int code, Qt::KeyboardModifiers modifiers, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
        QApplication::sendEvent(&widget, &release);
    };
    std::vector<ProgramStep> steps = {
        [&] { return TypeLogIn(scenario->Options().LoginId); },
        [&] {
            const std::vector<QTableView*> grids = WatchGrids();
            if (grids.size() != 1 || !FocusFirstRow(*grids[0]))
                return false;
            watch = grids[0];
            return true;
        },
        // Ctrl+I adds an empty row; Enter on its exchange cell, picked as a click picks it,
        // opens that cell.
        [&] {
            if (watch.isNull() || QApplication::focusWidget() != watch.data())
                return false;
            key(*watch, Qt::Key_I, Qt::ControlModifier, QString());
            return true;
        },
        [&] {
            if (emptyKeyCell() != nullptr)
                return true;
            if (watch.isNull())
                return false;
            const QAbstractItemModel& model = *watch->model();
            int exchange = -1, id = -1;
            for (int c = 0; c < model.columnCount(); ++c) {
                const QString header = model.headerData(c, Qt::Horizontal).toString();
                exchange = header == QLatin1String("Exchange") ? c : exchange;
                id = header == QLatin1String("SecurityID") ? c : id;
            }
            for (int r = 0; r < model.rowCount() && exchange >= 0 && id >= 0; ++r)
                if (model.index(r, id).data().toString().isEmpty()) {
                    watch->setFocus(Qt::MouseFocusReason);
                    watch->setCurrentIndex(model.index(r, exchange));
                    key(*watch, Qt::Key_Return, Qt::NoModifier, QString());
                    break;
                }
            return false;
        },
    };
    for (const std::string& text : {std::string("NSECM"), std::string("FUTSTK"), std::string("SYM13"), expiry})
        steps.push_back([&, text] {
            QLineEdit* editor = emptyKeyCell();
            if (editor == nullptr)
                return false;
            for (const QChar c : QString::fromStdString(text))
                key(*editor, c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode(), Qt::NoModifier,
                    QString(c));
            key(*editor, Qt::Key_Return, Qt::NoModifier, QString());
            return true;
        });
    std::size_t rows = 0;
    steps.push_back([&] {
        rows = watch.isNull() ? 0 : GridRows(*watch).count(future);
        return rows == 1;
    });
    driver.Describe = [&] {
        QWidget* focused = QApplication::focusWidget();
        auto* editor = qobject_cast<QLineEdit*>(focused);
        return "rows:\n" + Shown() + "focus: " + (focused != nullptr ? focused->metaObject()->className() : "none") +
               (editor != nullptr ? " [" + editor->text().toStdString() + "]" : std::string());
    };
    driver.PressAcceptAndSkip = true;
    EXPECT_EQ(driver.Run(std::move(steps)), 0);
    EXPECT_EQ(rows, 1u);
}

// The chain window's grid (null while none is open).
QTableView* ChainGrid()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* bar = qobject_cast<QDockWidget*>(widget);
        if (bar == nullptr || bar->windowTitle() != QLatin1String("DerivativeChain"))
            continue;
        for (QTableView* grid : bar->findChildren<QTableView*>())
            if (QString(grid->metaObject()->className()).indexOf(QLatin1String("CWatchGrid")) >= 0)
                return grid;
    }
    return nullptr;
}

// "Derivative Chain" with a script selected in a watch row or in the selector tool bar: on
// the index future (and on one of its options) the chain lists the index's derivatives of
// that expiry, nothing of the other expiry; on an equity it refuses with its message and
// opens nothing.
struct ChainCase {
    const char* Selected;  // the security type of the script selected
    bool InSelector;       // chosen in the selector tool bar, else a watch row
};
void PrintTo(const ChainCase& chainCase, std::ostream* out)
{
    *out << chainCase.Selected << (chainCase.InSelector ? " in the selector" : " in a watch");
}
class QuotixProgramChain : public QuotixProgramRun, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(QuotixProgramChain, DerivativeChainListsTheSelectedScriptsExpiryOrRefusesAnEquity)
{
    const std::string selected = GetParam().Selected;
    const bool inSelector = GetParam().InSelector;
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    ASSERT_NO_FATAL_FAILURE(StartIndexMarket(now));
    if (IsSkipped())
        return;
    const std::vector<VRK::Loopback::DemoContract> contracts = VRK::Loopback::DemoIndexContracts(now);
    const VRK::Loopback::DemoContract& future = contracts[1];
    ASSERT_EQ(future.SecurityType, "FUTIDX");
    std::pair<std::string, std::string> script{"NSECM", "106"};
    // The first of its type, of the current expiry.
    for (const auto& contract : contracts)
        if (contract.SecurityType == selected) {
            script = {contract.Exchange, contract.SecurityID};
            break;
        }
    std::set<std::string> expected;
    if (selected != "EQ")
        for (const auto& contract : contracts)
            if (contract.Exchange == "NSEFO" && contract.ExpiryDate == future.ExpiryDate)
                expected.insert(contract.Exchange + "|" + contract.SecurityID);
    const std::string key = script.first + "|" + script.second;
    driver.Answers = {{"DerivativeChain not open in CM script", "OK"}};

    QPointer<QTableView> watch;
    std::set<std::string> listed;
    bool chainOpened = false;
    std::vector<ProgramStep> steps = {
        [&] { return TypeLogIn(scenario->Options().LoginId); },
        [&] {
            const std::vector<QTableView*> grids = WatchGrids();
            if (grids.size() != 1 || GridRows(*grids[0]).empty())
                return false;
            watch = grids[0];
            return inSelector || GridRows(*watch).count(key) > 0 || AddScripts({script});
        },
    };
    using namespace VRK::UI;
    if (inSelector) {
        // The contract picked level by level; the focus stays in the selector.
        const std::vector<std::pair<int, std::string>> levels =
            selected == "EQ" ? std::vector<std::pair<int, std::string>>{{kBoxExchange, "NSECM"},
                                                                        {kBoxSecurityType, "EQ"},
                                                                        {kBoxSymbol, "SYM7"}}
                             : std::vector<std::pair<int, std::string>>{{kBoxExchange, "NSEFO"},
                                                                        {kBoxSecurityType, "FUTIDX"},
                                                                        {kBoxSymbol, future.Symbol},
                                                                        {kBoxExpiry, future.ExpiryDate}};
        for (const auto& [box, text] : levels)
            steps.push_back([&, box = box, text = text] { return PickInSelector(box, text.c_str()); });
        steps.push_back([&] {
            CVRKToolBarEditCtrl* id = SelectorBox(kBoxSecurityID);
            return id != nullptr && id->text().toStdString() == script.second;
        });
    } else {
        // The script's row selected in the focused watch.
        steps.push_back([&] {
            if (watch.isNull() || !FocusFirstRow(*watch))
                return false;
            const QAbstractItemModel& model = *watch->model();
            for (int r = 0; r < model.rowCount(); ++r)
                for (int c = 0; c < model.columnCount(); ++c)
                    if (model.headerData(c, Qt::Horizontal).toString() == QLatin1String("SecurityID") &&
                        model.index(r, c).data().toString().toStdString() == script.second) {
                        watch->selectRow(r);
                        watch->setCurrentIndex(model.index(r, c));
                        return true;
                    }
            return false;
        });
    }
    steps.insert(steps.end(), {
        [&] { return PressMenu("Derivative Chain"); },
        [&] {
            if (selected == "EQ")
                return driver.BoxShown("DerivativeChain not open in CM script");
            QTableView* chain = ChainGrid();
            if (chain == nullptr)
                return false;
            const auto rows = GridRows(*chain);
            listed.clear();
            for (const auto& [row, ltp] : rows)
                listed.insert(row);
            return listed == expected;
        },
        [&] {
            chainOpened = ChainGrid() != nullptr;
            return true;
        },
    });
    const int result = Run(std::move(steps));
    EXPECT_EQ(result, 0);
    if (selected == "EQ") {
        EXPECT_TRUE(driver.BoxShown("DerivativeChain not open in CM script")) << driver.BoxTexts();
        EXPECT_FALSE(chainOpened);
    } else {
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(expected.size(), 1u + 2u * 5u) << "the future and five strikes' call and put";
        EXPECT_FALSE(driver.BoxShown("DerivativeChain not open in CM script")) << driver.BoxTexts();
    }
}

INSTANTIATE_TEST_SUITE_P(Selected, QuotixProgramChain,
                         ::testing::Values(ChainCase{"FUTIDX", false}, ChainCase{"OPTIDX", false},
                                           ChainCase{"EQ", false}, ChainCase{"FUTIDX", true},
                                           ChainCase{"EQ", true}),
                         [](const ::testing::TestParamInfo<ChainCase>& info) {
                             return std::string(info.param.Selected) + (info.param.InSelector ? "InSelector" : "InWatch");
                         });

// The user closes the default watch (its dock's close, as the title bar's button does) and
// declines to save it: the library asks the host once to close the bar by the id the bar
// was registered under, and the frame deletes the dock once; the same id asked again finds
// nothing and deletes nothing.
TEST_F(QuotixProgramRun, ClosingAWatchAsksTheHostOnceByItsIdAndTheFrameDeletesItsBarOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartIndexMarket());
    if (IsSkipped())
        return;
    driver.Answers = {{"Do you want to save quotix", "No"}};
    const auto frame = [] { return MainFrame(); };
    const auto closes = [&] {
        const auto& handled = frame()->Mailbox().HandledMessages();
        const auto found = handled.find(VRK::KORV::WM_CLOSE_DOCKING_BAR);
        return found == handled.end() ? 0 : found->second;
    };
    const auto docks = [&] { return frame()->findChildren<QDockWidget*>().size(); };
    // The tabs that show a bar (the default watch opens as one).
    const auto barTabs = [&] {
        std::size_t tabs = 0;
        for (const auto& group : VRK::KORV::CVRKPMainClientAreaWndXML::Capture(frame()->MDIArea()).groups)
            tabs += group.tabs.size();
        return tabs;
    };
    std::size_t tabsBefore = 0, tabsAfterClose = 0;
    QPointer<QDockWidget> bar;
    KorvuHandleId id = 0;
    int closesBefore = 0, deleted = 0;
    qsizetype docksBefore = 0, docksAfterClose = 0, docksAtEnd = 0;
    const int result = Run({
        [&] { return TypeLogIn(scenario->Options().LoginId); },
        [&] {
            VRK::Plugins::CPluginHost* host = VRK::Plugins::ActivePluginHost();
            if (host == nullptr || frame() == nullptr)
                return false;
            // The watch's bar, wherever it is shown (a tabbed watch's grid lies in the tab).
            std::vector<QDockWidget*> bars;
            for (QDockWidget* dock : frame()->findChildren<QDockWidget*>())
                if (QString(dock->metaObject()->className()).indexOf(QLatin1String("CWatchBar")) >= 0)
                    bars.push_back(dock);
            if (bars.size() != 1)
                return false;
            bar = bars[0];
            // The id the library registered the bar under (a window keeps its one id).
            id = host->Handles().RegisterWindow(bar);
            closesBefore = closes();
            docksBefore = docks();
            tabsBefore = barTabs();
            QObject::connect(bar, &QObject::destroyed, [&] { ++deleted; });
            QTimer::singleShot(0, [bar] {
                if (bar)
                    bar->close();
            });
            return true;
        },
        [&] {
            if (!bar.isNull() || closes() != closesBefore + 1)
                return false;
            docksAfterClose = docks();
            tabsAfterClose = barTabs();
            // The same id again, as a second close of the bar would ask.
            EXPECT_EQ(KorvuCloseDockingBar(id), 1) << "the frame takes the request";
            return true;
        },
        [&] {
            if (closes() != closesBefore + 2)
                return false;
            docksAtEnd = docks();
            return true;
        },
    });
    EXPECT_EQ(result, 0);
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(driver.BoxShown("Do you want to save quotix")) << driver.BoxTexts();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(docksAfterClose, docksBefore - 1);
    EXPECT_EQ(docksAtEnd, docksAfterClose) << "the second close deletes nothing";
    EXPECT_EQ(tabsBefore, 1U) << "the default watch opens as a tab";
    EXPECT_EQ(tabsAfterClose, 0U) << "its tab goes with it";
}

// A watch row as the library saves it: its key and symbol at their widths, a remark.
std::string WatchRowBytes(const char* exchange, const char* id, const char* symbol, const std::string& remark)
{
    VRK::Base::CTagValueMessage row(VRK::Base::kTagValueModePlain);
    row.Add(VRK::Tag::MessageCode, std::uint16_t{9200});
    const auto fixed = [&row](std::uint16_t tag, const char* text, std::uint16_t width) {
        std::string padded(text);
        padded.resize(width, '\0');
        row.AddBytes(tag, padded.data(), width);
    };
    fixed(55001, exchange, 48);
    fixed(55002, id, 48);
    fixed(55004, symbol, 32);
    row.AddStdString(55011, remark, 0);
    row.Finish();
    return std::string(reinterpret_cast<const char*>(row.GetData()), row.GetSize());
}

std::string FileText(const std::filesystem::path& path)
{
    std::string text;
    VRK::Platform::ReadWholeFile(path.string(), text);
    return text;
}

// The dated copies of damaged files kept in a folder.
std::vector<std::filesystem::path> DamagedCopies(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> copies;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".damaged")
            copies.push_back(entry.path());
    return copies;
}

// The text of a shown toast holding the piece ("" when none).
std::string ToastHolding(const char* piece)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* toast = qobject_cast<VRK::UI::CVRKPPopupWindow*>(widget))
            if (toast->isVisible() && toast->Text().contains(QLatin1String(piece)))
                return toast->Text().toStdString();
    return {};
}

// A home whose corporate actions, shortcut scheme and saved watch are damaged: the program
// starts, tells the files start-up read in one notice and the watch opened after the log-in
// in another, each naming what it loaded and where the old file's copy is; the copies hold
// the files as they were found, and the corporate actions' lines reach the log.
TEST_F(QuotixProgramRun, DamagedFilesAreToldOnceWithTheirCopiesKept)
{
    ASSERT_NO_FATAL_FAILURE(Start({}));
    if (IsSkipped())
        return;
    namespace fs = std::filesystem;
    // Two actions and a torn third.
    const fs::path actions = root / "Data/Profile/BonusSplit/BonusSplit.qrf";
    fs::create_directories(actions.parent_path());
    {
        std::ofstream out(actions, std::ios::binary);
        for (std::int32_t recNo : {0, 1}) {
            VRK::KORV::CorporateActionRecord action;
            action.RecNo = recNo;
            action.Operator = VRK::KORV::kActionSplit;
            action.DateText = "27Jun2024";
            action.Exchange = "NSECM";
            action.Symbol = "ABC" + std::to_string(recNo);
            auto bytes = VRK::KORV::EncodeActionRecord(action);
            out.write(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
        }
        out << "torn";
    }
    // Buy, a record of another code, Sell.
    const fs::path shortcuts = root / "Data/ShortCut/Default.qrf";
    fs::create_directories(shortcuts.parent_path());
    {
        VRK::KORV::CShortcutTables tables;
        VRK::KORV::CShortCutFile file(tables, shortcuts.parent_path().string());
        file.LoadAll();
        std::uint16_t code = VRK::KORV::kShortcutRecordCode;
        for (const char* name : {"Buy", "Odd", "Sell"}) {
            VRK::KORV::ShortcutRecord record;
            record.RecordNo = ++tables.NextRecordNo;
            std::snprintf(record.CommandName, sizeof record.CommandName, "%s", name);
            std::snprintf(record.SchemeName, sizeof record.SchemeName, "Default");
            VRK::Base::CTagValueMessage message;
            VRK::KORV::CShortCutFile::EncodeRecord(message, record, {1, 0, 0, 'B'},
                                                   std::string(name) == "Odd" ? std::uint16_t{9999} : code);
            ASSERT_TRUE(file.WriteRecordAt(message, record.RecordNo));
        }
    }
    // Two whole rows, then half of a third: the library's save of a watch cut short.
    const fs::path watch = root / "Data/Profile/Watch/Damaged.qrf";
    fs::create_directories(watch.parent_path());
    {
        const std::string third = WatchRowBytes("NSECM", "3", "THIRD", "c");
        std::ofstream(watch, std::ios::binary)
            << WatchRowBytes("NSECM", "1", "FIRST", "a") << WatchRowBytes("NSECM", "2", "SECOND", "b")
            << third.substr(0, third.size() / 2);
    }
    const std::string actionsBefore = FileText(actions), shortcutsBefore = FileText(shortcuts),
                      watchBefore = FileText(watch);

    std::string startNotice, watchNotice;
    const int result = Run({
        // Start-up's notice: up with the frame, before the log-in.
        [&] {
            startNotice = ToastHolding("damaged files were found");
            return !startNotice.empty();
        },
        [&] { return TypeLogIn(scenario->Options().LoginId); },
        // "Open Watch", once the library's menu is there.
        [&] {
            for (QWidget* widget : QApplication::allWidgets()) {
                auto* menu = qobject_cast<QMenu*>(widget);
                for (QAction* action : menu != nullptr ? menu->actions() : QList<QAction*>{}) {
                    if (!action->text().remove(QLatin1Char('&')).startsWith(QLatin1String("Open Watch")))
                        continue;
                    QPointer<QAction> press = action;
                    QTimer::singleShot(0, [press] {
                        if (press)
                            press->trigger();
                    });
                    return true;
                }
            }
            return false;
        },
        // The file is chosen as a user picks it: its whole path typed into the name box. The
        // box's selectFile leaves that box alone once it has the focus, and the listing it would
        // select in instead is read on a thread, so a fast run accepted the folder.
        [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* name = chooser != nullptr ? chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (name == nullptr)
                return false;
            name->setText(QString::fromStdString(watch.string()));
            QPointer<QDialog> open = chooser;
            QTimer::singleShot(0, [open] {
                if (open)
                    open->accept();
            });
            return true;
        },
        [&] {
            watchNotice = ToastHolding("Damaged.qrf");
            return !watchNotice.empty();
        },
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(startNotice.rfind("2 damaged files were found:", 0), 0u) << startNotice;
    EXPECT_NE(startNotice.find("Data/Profile/BonusSplit/BonusSplit.qrf: 1 record cannot be read and is left out; 2 "
                               "actions read are loaded."),
              std::string::npos)
        << startNotice;
    EXPECT_NE(startNotice.find("Data/ShortCut/Default.qrf: 1 shortcut cannot be read and is left out; 2 shortcuts "
                               "read are loaded."),
              std::string::npos)
        << startNotice;
    EXPECT_NE(watchNotice.find("Data/Profile/Watch/Damaged.qrf: "), std::string::npos) << watchNotice;
    EXPECT_NE(watchNotice.find("2 rows read are loaded."), std::string::npos) << watchNotice;
    // Each copy beside its file, as the notice names it, holding the file as it was found.
    for (const auto& [file, before, notice] :
         {std::tuple{actions, actionsBefore, startNotice}, std::tuple{shortcuts, shortcutsBefore, startNotice},
          std::tuple{watch, watchBefore, watchNotice}}) {
        const std::vector<fs::path> copies = DamagedCopies(file.parent_path());
        ASSERT_EQ(copies.size(), 1u) << file;
        EXPECT_EQ(FileText(copies[0]), before) << file;
        EXPECT_NE(notice.find("Old file kept beside it as " + copies[0].filename().string() + "."), std::string::npos)
            << notice;
    }
    // The corporate actions load once the log is up: their lines are in it.
    std::string log;
    for (const auto& entry : fs::directory_iterator(root / "Log"))
        if (entry.path().extension() == ".log")
            log += FileText(entry.path());
    EXPECT_NE(log.find("corporate-action record skipped, torn or unreadable, slot 2"), std::string::npos);
    EXPECT_NE(log.find(actions.string() + " is damaged"), std::string::npos);
}

// Pictures of the main window as a user sees it after the log-in, then with Window, Tabbed
// Document off and on again, at the screen's size (run under a virtual display of the size
// wanted, with KORVU_SCREENSHOT_DIR naming where they go).
TEST_F(QuotixProgramRun, Screenshots)
{
    const char* out = std::getenv("KORVU_SCREENSHOT_DIR");
    if (out == nullptr)
        GTEST_SKIP() << "KORVU_SCREENSHOT_DIR is not set";
    ASSERT_NO_FATAL_FAILURE(StartIndexMarket());
    if (IsSkipped())
        return;
    const auto frame = [] { return MainFrame(); };
    // The application exists once the program runs: the screen is read in the steps.
    QRect screen;
    std::string size;
    std::vector<std::string> saved;
    const auto shoot = [&](const std::string& what) {
        const std::string path = std::string(out) + "/main-" + size + "-" + what + ".png";
        if (frame()->grab().save(QString::fromStdString(path)))
            saved.push_back(path);
        return true;
    };
    int wait = 0;
    const auto settle = [&] { return ++wait % 40 == 0; };
    const int result = Run({
        [&] { return TypeLogIn(scenario->Options().LoginId); },
        [&] { return frame() != nullptr && !WatchRows().empty(); },
        [&] {
            screen = QGuiApplication::primaryScreen()->availableGeometry();
            size = std::to_string(screen.width()) + "x" + std::to_string(screen.height());
            frame()->setWindowState(Qt::WindowNoState);
            frame()->setGeometry(screen);
            return true;
        },
        settle,
        [&] { return shoot("login"); },
        [&] { return frame()->OnCommand(VRK::KORV::kCommandTabbedDocument, 0); },
        settle,
        [&] { return shoot("tabbed-off"); },
        [&] { return frame()->OnCommand(VRK::KORV::kCommandTabbedDocument, 0); },
        settle,
        [&] { return shoot("tabbed-on"); },
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(saved.size(), 3u);
    for (const std::string& path : saved)
        std::printf("screenshot: %s\n", path.c_str());
}

// Pictures of a watch of index options scrolled right to the Greeks, its contract columns
// frozen at the left, in the program's look and in the dark one, at the screen's size (run
// under a virtual display of the size wanted, with KORVU_SCREENSHOT_DIR naming where they
// go).
TEST_F(QuotixProgramRun, FrozenColumnsScreenshots)
{
    const char* out = std::getenv("KORVU_SCREENSHOT_DIR");
    if (out == nullptr)
        GTEST_SKIP() << "KORVU_SCREENSHOT_DIR is not set";
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    ASSERT_NO_FATAL_FAILURE(StartIndexMarket(now));
    if (IsSkipped())
        return;
    const std::vector<VRK::Loopback::DemoContract> contracts = VRK::Loopback::DemoIndexContracts(now);
    const std::vector<std::pair<std::string, std::string>> added = FutureAndItsMonthsOptions(contracts);
    std::uint32_t tick = 0;
    const auto sendQuotes = [&] { SendIndexQuotes(contracts, now, ++tick); };
    const auto frame = [] { return MainFrame(); };
    const auto column = [](const QTableView& grid, const char* header) {
        for (int c = 0; c < grid.model()->columnCount(); ++c)
            if (grid.model()->headerData(c, Qt::Horizontal).toString() == QLatin1String(header))
                return c;
        return -1;
    };
    QTableView* grid = nullptr;
    std::string size;
    std::vector<std::string> saved;
    const auto shoot = [&](const std::string& what) {
        const std::string path = std::string(out) + "/frozen-" + what + size + ".png";
        if (frame()->grab().save(QString::fromStdString(path)))
            saved.push_back(path);
        return true;
    };
    int wait = 0;
    const auto settle = [&] { return ++wait % 40 == 0; };
    const int result = Run({
        [&] { return TypeLogIn(scenario->Options().LoginId); },
        [&] { return frame() != nullptr && !WatchRows().empty() && WatchGrids().size() == 1; },
        [&] {
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            size = std::to_string(screen.width()) + "x" + std::to_string(screen.height());
            frame()->setWindowState(Qt::WindowNoState);
            frame()->setGeometry(screen);
            grid = WatchGrids().front();
            return AddScripts(added);
        },
        [&] {
            sendQuotes();
            return WatchRows().size() >= added.size();
        },
        [&] {
            for (const char* greek : {"Iv", "Delta", "Theta", "Gamma", "Vega", "BuyIv", "SellIv"})
                if (column(*grid, greek) >= 0)
                    grid->setColumnHidden(column(*grid, greek), false);
            return true;
        },
        [&] {
            sendQuotes();
            return settle();
        },
        [&] {
            grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
            return settle();
        },
        [&] { return shoot(""); },
        [&] {
            VRK::UI::SetVisualTheme(VRK::UI::kThemeDefaultDark);
            return settle();
        },
        [&] {
            grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
            return settle();
        },
        [&] { return shoot("dark-"); },
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(saved.size(), 2u);
    for (const std::string& path : saved)
        std::printf("screenshot: %s\n", path.c_str());
}

// Pictures of the whole screen as a user sees it with the Local Trade window open over the
// main window, its trades listed, and then with the Derivative Chain of the index future
// (run under a virtual display of the size wanted, with KORVU_SCREENSHOT_DIR naming where
// they go).
TEST_F(QuotixProgramRun, ScreenshotsOfTheLocalTradeWindowAndTheChain)
{
    const char* out = std::getenv("KORVU_SCREENSHOT_DIR");
    if (out == nullptr)
        GTEST_SKIP() << "KORVU_SCREENSHOT_DIR is not set";
    ASSERT_NO_FATAL_FAILURE(StartIndexMarket());
    if (IsSkipped())
        return;
    const auto frame = [] { return MainFrame(); };
    const auto localTrade = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<VRK::KORV::CDeleteData*>(widget); dialog != nullptr && dialog->isVisible())
                return dialog;
        return static_cast<VRK::KORV::CDeleteData*>(nullptr);
    };
    std::string size;
    std::vector<std::string> saved;
    const auto shoot = [&](const std::string& what) {
        const std::string path = std::string(out) + "/" + what + "-" + size + ".png";
        if (QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(path)))
            saved.push_back(path);
        return true;
    };
    int wait = 0;
    const auto settle = [&] { return ++wait % 40 == 0; };
    QPointer<QTableView> watch;
    const int result = Run({
        [&] { return TypeLogIn(scenario->Options().LoginId); },
        [&] {
            const std::vector<QTableView*> grids = WatchGrids();
            if (frame() == nullptr || grids.size() != 1 || GridRows(*grids[0]).empty())
                return false;
            watch = grids[0];
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            size = std::to_string(screen.width()) + "x" + std::to_string(screen.height());
            frame()->setWindowState(Qt::WindowNoState);
            frame()->setGeometry(screen);
            return true;
        },
        [&] {
            QTimer::singleShot(0, [&] { frame()->OnCommand(VRK::KORV::Cmd::kLocalTrade, 0); });
            return true;
        },
        [&] {
            QPointer<VRK::KORV::CDeleteData> dialog = localTrade();
            auto* all = dialog != nullptr ? dialog->findChild<QAbstractButton*>(QStringLiteral("3003")) : nullptr;
            if (all == nullptr)
                return false;
            all->click();
            QTimer::singleShot(0, [dialog] {
                if (dialog)
                    dialog->OnView();
            });
            return true;
        },
        settle,
        [&] { return shoot("local-trade"); },
        [&] {
            if (VRK::KORV::CDeleteData* dialog = localTrade())
                dialog->close();
            return localTrade() == nullptr;
        },
        [&] { return !watch.isNull() && FocusFirstRow(*watch); },
        [&] { return PressMenu("Derivative Chain"); },
        [&] {
            QTableView* chain = ChainGrid();
            return chain != nullptr && GridRows(*chain).size() > 1;
        },
        settle,
        [&] { return shoot("derivative-chain"); },
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(saved.size(), 2u);
    for (const std::string& path : saved)
        std::printf("screenshot: %s\n", path.c_str());
}

// Pictures of a watch of the index, its future and its options taking quotes (a rise and a
// fall of more than 10 %, an option not yet traded, a new high and a new low highlighted),
// its change and Greek columns shown, at the screen's size and scrolled to the Greeks (run
// under a virtual display of the size wanted, with KORVU_SCREENSHOT_DIR naming where they
// go). No value shown is cut.
TEST_F(QuotixProgramRun, WatchCellsScreenshots)
{
    const char* out = std::getenv("KORVU_SCREENSHOT_DIR");
    if (out == nullptr)
        GTEST_SKIP() << "KORVU_SCREENSHOT_DIR is not set";
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    ASSERT_NO_FATAL_FAILURE(StartIndexMarket(now));
    if (IsSkipped())
        return;
    const std::vector<VRK::Loopback::DemoContract> contracts = VRK::Loopback::DemoIndexContracts(now);
    ASSERT_GE(contracts.size(), 12u);
    const std::size_t untraded = 11;  // the last option of the current expiry
    const auto frame = [] { return MainFrame(); };
    const auto quote = [&](std::size_t i, std::uint32_t round) {
        VRK::Net::BroadCastRecord record = VRK::Loopback::DemoIndexQuote(contracts[i], now, round);
        if (i == 2)
            record.LTP = record.Close * 1.5;
        if (i == 3)
            record.LTP = record.Close * 0.85;
        if (round > 1 && i == 1)
            record.High += 50 * round;
        if (round > 1 && i == 0)
            record.Low -= 50 * round;
        return record;
    };
    std::uint32_t round = 0;
    const auto send = [&] {
        ++round;
        std::vector<VRK::Net::BroadCastRecord> records;
        for (std::size_t i = 0; i <= untraded; ++i)
            if (i != untraded)
                records.push_back(quote(i, round));
        broadcast.SendQuotes(records.data(), records.size());
    };
    const auto traded = [&] {
        const auto rows = WatchRows();
        for (std::size_t i = 0; i < untraded; ++i) {
            const auto [from, to] = rows.equal_range(contracts[i].Exchange + "|" + contracts[i].SecurityID);
            if (from == to || from->second.empty() || from->second == "0.00")
                return false;
        }
        return true;
    };
    const auto grid = [] {
        const std::vector<QTableView*> grids = WatchGrids();
        return grids.empty() ? nullptr : grids.front();
    };
    const auto showColumns = [&] {
        const QAbstractItemModel& model = *grid()->model();
        const std::set<QString> wanted{"Difference", "Iv",      "Vega",     "Theta",   "Gamma",
                                       "Delta",      "VegaLot", "ThetaLot", "GammaLot", "DeltaLot",
                                       "BuyIv",      "SellIv",  "CloseIV",  "OpenInt", "In The Money"};
        for (int c = 0; c < model.columnCount(); ++c)
            if (wanted.count(model.headerData(c, Qt::Horizontal).toString()) != 0)
                grid()->setColumnHidden(c, false);
        return true;
    };
    // Every shown cell's text within its column, less the cell's margins and the grid line,
    // and no zero with a sign.
    std::vector<std::string> cut, signedZero;
    const auto checkCut = [&] {
        QTableView& view = *grid();
        const QAbstractItemModel& model = *view.model();
        const QFontMetricsF metrics(view.font());
        const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
        for (int c = 0; c < model.columnCount(); ++c) {
            if (view.isColumnHidden(c) || view.horizontalHeader()->sectionSize(c) == 0)
                continue;
            const QString header = model.headerData(c, Qt::Horizontal).toString();
            if (header == QLatin1String("Indicator"))
                continue;  // its image and number are measured by the grid's own test
            for (int r = 0; r < model.rowCount(); ++r) {
                const QString text = model.index(r, c).data().toString();
                if (metrics.horizontalAdvance(text) + 2 * margin + 1 > view.columnWidth(c))
                    cut.push_back(header.toStdString() + ": " + text.toStdString());
                // A value that rounds to zero shows no sign.
                if (text.startsWith(u'-') && text.size() > 1 &&
                    std::all_of(text.begin() + 1, text.end(), [](QChar ch) { return ch == u'0' || ch == u'.'; }))
                    signedZero.push_back(header.toStdString() + ": " + text.toStdString());
            }
        }
        return true;
    };
    QRect screen;
    std::string size;
    std::vector<std::string> saved;
    const auto shoot = [&](const std::string& what) {
        const std::string path = std::string(out) + "/cells-" + size + "-" + what + ".png";
        if (frame()->grab().save(QString::fromStdString(path)))
            saved.push_back(path);
        return true;
    };
    int wait = 0;
    const auto settle = [&] { return ++wait % 40 == 0; };
    std::vector<std::pair<std::string, std::string>> keys;
    for (std::size_t i = 0; i <= untraded; ++i)
        keys.emplace_back(contracts[i].Exchange, contracts[i].SecurityID);
    const int result = Run({
        [&] { return TypeLogIn(scenario->Options().LoginId); },
        [&] { return frame() != nullptr && !WatchRows().empty() && grid() != nullptr; },
        [&] { return AddScripts(keys); },
        [&] {
            if (traded())
                return true;
            send();
            return false;
        },
        // A new high and a new low after the first: the rows light up.
        [&] {
            send();
            return true;
        },
        [&] {
            screen = QGuiApplication::primaryScreen()->availableGeometry();
            size = std::to_string(screen.width()) + "x" + std::to_string(screen.height());
            frame()->setWindowState(Qt::WindowNoState);
            frame()->setGeometry(screen);
            return showColumns();
        },
        settle,
        [&] { return shoot("watch"); },
        [&] {
            grid()->horizontalScrollBar()->setValue(grid()->horizontalScrollBar()->maximum());
            return true;
        },
        settle,
        [&] { return shoot("greeks") && checkCut(); },
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(saved.size(), 2u);
    EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
    EXPECT_TRUE(signedZero.empty()) << ::testing::PrintToString(signedZero);
    for (const std::string& path : saved)
        std::printf("screenshot: %s\n", path.c_str());
}

// A long run of a watch of index options, its contract columns frozen, taking quotes every
// 100 ms while the trader moves through it, scrolls it to the Greeks and back and changes the
// look: no Qt item-view warning may be printed (the frozen overlay once printed one per
// edit). It runs only when KORVU_LONG_RUN_SECONDS gives its length (ten minutes: 600).
TEST_F(QuotixProgramRun, LongRunPrintsNoItemViewWarning)
{
    const char* length = std::getenv("KORVU_LONG_RUN_SECONDS");
    if (length == nullptr)
        GTEST_SKIP() << "KORVU_LONG_RUN_SECONDS is not set";
    const auto seconds = std::chrono::seconds(std::max(1, std::atoi(length)));
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    ASSERT_NO_FATAL_FAILURE(StartIndexMarket(now));
    if (IsSkipped())
        return;
    static std::atomic<int> viewWarnings{0};
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg && (text.contains(QLatin1String("view")) || text.contains(QLatin1String("editor"))))
            ++viewWarnings;
        if (previous != nullptr)
            previous(type, context, text);
    });
    const std::vector<VRK::Loopback::DemoContract> contracts = VRK::Loopback::DemoIndexContracts(now);
    const std::vector<std::pair<std::string, std::string>> added = FutureAndItsMonthsOptions(contracts);
    std::uint32_t tick = 0;
    const auto sendQuotes = [&] { SendIndexQuotes(contracts, now, ++tick); };
    QPointer<QTableView> grid;
    const auto until = std::chrono::steady_clock::now() + seconds;
    int call = 0;
    const int result = Run(
        {
            [&] { return TypeLogIn(scenario->Options().LoginId); },
            [&] { return !WatchRows().empty() && WatchGrids().size() == 1; },
            [&] {
                grid = WatchGrids().front();
                return AddScripts(added);
            },
            [&] {
                sendQuotes();
                return WatchRows().size() >= added.size();
            },
            [&] {
                if (grid.isNull())
                    return true;
                ++call;
                if (call % 5 == 0)
                    sendQuotes();
                if (call % 50 == 0) {
                    grid->setFocus();
                    const int key = (call / 50) % 8 < 4 ? Qt::Key_Right : Qt::Key_Left;
                    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                    QApplication::sendEvent(grid, &press);
                }
                if (call % 500 == 0) {
                    QScrollBar* bar = grid->horizontalScrollBar();
                    bar->setValue(bar->value() == bar->maximum() ? 0 : bar->maximum());
                }
                if (call % 1500 == 0)
                    VRK::UI::SetVisualTheme((call / 1500) % 2 == 1 ? VRK::UI::kThemeDefaultDark
                                                                    : VRK::UI::kThemeLightDefault);
                return std::chrono::steady_clock::now() >= until;
            },
        },
        seconds + std::chrono::seconds(90));
    qInstallMessageHandler(previous);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(viewWarnings.load(), 0) << "item-view warnings printed over " << seconds.count() << " s";
    std::printf("long run: %u quote rounds, %d item-view warnings\n", tick, viewWarnings.load());
}

}  // namespace
}  // namespace VRK::Testing
