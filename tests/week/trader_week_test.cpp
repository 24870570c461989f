// A trader's week in one home folder: each day the program's root runs in a process of its
// own (this test program started again with the day's name), with Quotix64R from its
// Plugin/ folder, against one pair of loopback servers kept up the whole week, and is
// driven as a user drives it. Monday imports trades through the trade book; Tuesday finds
// them in the trade book and the menu-bar figures, then carries them forward in the Local
// Trade window with one position's rate typed anew; Wednesday finds the carried positions
// at that rate, imports more and the process is killed the moment the import says it
// succeeded; Thursday finds every trade, in the trade book and the Local Trade window, and
// the figures count them. Whatever a day sees is checked by that day's process; the week
// fails with the day's output and the program's log.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/frame/commands/command_ids.h"
#include "app/frame/main_frame.h"
#include "app/frame/status/status_bar.h"
#include "app/frame/status/status_bar_rules.h"
#include "app/tests/main_frame_access.h"
#include "net/broadcast/session_hub.h"
#include "positions/manual_trades/format_set.h"
#include "tests/program_process.h"
#include "tests/program_support/global_property.h"
#include "tests/program_support/program_driver.h"
#include "tests/week/home_runs.h"
#include "trades/delete_data_dialog.h"
#include "trades/format_set_dialogs.h"
#include "trades/manual_trade_bar.h"
#include "trades/manual_trade_grid.h"
#include "trades/trade_book_rows.h"
#include "ui/popup_window.h"
#include "ui/theme/status_grid.h"

namespace VRK::Testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDayVariable = "KORVU_WEEK_DAY";
constexpr const char* kNotesVariable = "KORVU_WEEK_NOTES";
constexpr const char* kLoginId = "TRADER1";
constexpr const char* kFormatSet = "Week";
constexpr const char* kImported = "File Imported Successfully";
constexpr const char* kRestartNeeded = "Changes made will be reflected after KORVU is restarted.";

// The day's trades: exchange trade id, security id, side, quantity, price. Contracts the
// demo's own trades and positions leave alone (their symbol is SYM<1 + id % 50>), quoted by
// the broadcast server.
struct WeekTrade {
    const char* Id;
    int SecurityId;
    const char* Side;
    int Quantity;
    const char* Price;
};
const std::vector<WeekTrade> kMondayTrades = {
    {"W1", 19, "Buy", 10, "101.50"}, {"W2", 22, "Buy", 5, "50.25"}, {"W3", 19, "Sell", 4, "103"}};
const std::vector<WeekTrade> kWednesdayTrades = {{"W4", 22, "Sell", 5, "52"}, {"W5", 19, "Buy", 2, "100"}};

// The menu bar's buy and sell figures are the long and short sides of the net positions;
// the week's contracts hold nothing else, so its trades move them by their nets alone.
struct Figures {
    std::int32_t Buy = 0, Sell = 0;
    bool operator==(const Figures&) const = default;
};
Figures WithTrades(Figures base, std::initializer_list<const std::vector<WeekTrade>*> days)
{
    std::map<int, int> net;
    for (const auto* day : days)
        for (const WeekTrade& t : *day)
            net[t.SecurityId] += std::string(t.Side) == "Buy" ? t.Quantity : -t.Quantity;
    for (const auto& [contract, quantity] : net)
        (quantity > 0 ? base.Buy : base.Sell) += quantity > 0 ? quantity : -quantity;
    return base;
}

std::string Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

// A trade file as a back office writes one, read through the "Week" format set.
void WriteTradeFile(const fs::path& path, const std::vector<WeekTrade>& trades)
{
    std::ofstream file(path, std::ios::binary);
    file << "TradeId,Time,Exchange,Type,Symbol,Expiry,SecurityId,ClientID,Side,Qty,Price\n";
    int minute = 15;
    for (const WeekTrade& t : trades)
        file << t.Id << "," << Today() << "-09:" << minute++ << ":00,NSECM,EQ,SYM" << 1 + t.SecurityId % 50 << ",,"
             << t.SecurityId << ",C1," << t.Side << "," << t.Quantity << "," << t.Price << "\n";
}

void WriteFormatSet(const fs::path& home)
{
    const fs::path sets = home / VRK::KORV::kFormatSetFolder;
    fs::create_directories(sets);
    std::ofstream set(sets / (std::string(kFormatSet) + VRK::KORV::kFormatSetExtension), std::ios::binary);
    set << "Header=true,FileNameFormat=,FilePath=,AutoImport=false\r\n";
    std::map<int, std::pair<const char*, const char*>> columns = {
        {VRK::KORV::kFieldExchangeTradeID, {"tradeid", ""}},
        {VRK::KORV::kFieldExchangeTradeTime, {"time", "yyyyMMdd-HH:mm:ss"}},
        {VRK::KORV::kFieldExchange, {"exchange", ""}},
        {VRK::KORV::kFieldSecurityType, {"type", ""}},
        {VRK::KORV::kFieldSymbol, {"symbol", ""}},
        {VRK::KORV::kFieldExpiryDate, {"expiry", ""}},
        {VRK::KORV::kFieldSecurityID, {"securityid", ""}},
        {VRK::KORV::kFieldClientID, {"clientid", ""}},
        {VRK::KORV::kFieldSide, {"side", ""}},
        {VRK::KORV::kFieldQuantity, {"qty", ""}},
        {VRK::KORV::kFieldPrice, {"price", ""}},
    };
    for (int row = 0; row < 38; ++row) {
        const auto mapped = columns.find(row);
        set << "Row" << row << "," << (mapped != columns.end() ? mapped->second.first : "") << ","
            << (mapped != columns.end() ? mapped->second.second : "") << ",\r\n";
    }
}

// ---- what a day sees, in its own process ------------------------------------------------

VRK::KORV::CMainFrame* Frame() { return ShownFrame(); }

VRK::KORV::CManualTradeGrid* TradeBook()
{
    VRK::KORV::CMainFrame* frame = Frame();
    auto* bar = frame != nullptr ? frame->findChild<VRK::KORV::CManualTradeBar*>() : nullptr;
    return bar != nullptr ? bar->GetGrid() : nullptr;
}

// The trade book's rows by exchange trade id: "side quantity" for each, in the book's order.
std::multimap<std::string, std::string> BookRows()
{
    std::multimap<std::string, std::string> rows;
    VRK::KORV::CManualTradeGrid* book = TradeBook();
    if (book == nullptr)
        return rows;
    for (std::size_t r = 0; r < book->RowCount(); ++r)
        rows.emplace(book->CellText(r, VRK::KORV::kTbExchangeTradeID),
                     book->CellText(r, VRK::KORV::kTbSide) + " " + book->CellText(r, VRK::KORV::kTbQuantity));
    return rows;
}

// The week's own trades in the book, each once.
std::set<std::string> WeekTradesInBook()
{
    std::set<std::string> seen;
    const auto rows = BookRows();
    for (const auto& [id, row] : rows)
        if (id.size() == 2 && id[0] == 'W' && rows.count(id) == 1)
            seen.insert(id);
    return seen;
}

// The positions carried forward in the book (rows without an exchange trade id) of the
// week's contracts: security id -> "side quantity @ price".
std::map<std::string, std::string> CarriedInBook()
{
    std::map<std::string, std::string> carried;
    VRK::KORV::CManualTradeGrid* book = TradeBook();
    if (book == nullptr)
        return carried;
    for (std::size_t r = 0; r < book->RowCount(); ++r) {
        const std::string id = book->CellText(r, VRK::KORV::kTbSecurityID);
        if (book->CellText(r, VRK::KORV::kTbExchangeTradeID).empty() && (id == "19" || id == "22"))
            carried[id] = book->CellText(r, VRK::KORV::kTbSide) + " " + book->CellText(r, VRK::KORV::kTbQuantity) +
                          " @ " + book->CellText(r, VRK::KORV::kTbPrice);
    }
    return carried;
}

// What Tuesday carried forward: Monday's nets, contract 19 at the rate typed for it.
bool CarriedAsTyped()
{
    const auto carried = CarriedInBook();
    return carried.size() == 2 && carried.count("19") && carried.count("22") &&
           carried.at("19").rfind("Buy 6 @ 102.25", 0) == 0 && carried.at("22").rfind("Buy 5 @ 50.25", 0) == 0;
}

std::set<std::string> IdsOf(std::initializer_list<const std::vector<WeekTrade>*> days)
{
    std::set<std::string> ids;
    for (const auto* day : days)
        for (const WeekTrade& t : *day)
            ids.insert(t.Id);
    return ids;
}

bool ToastShown(const char* text)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* toast = qobject_cast<VRK::UI::CVRKPPopupWindow*>(widget))
            if (toast->isVisible() && toast->Text().contains(QLatin1String(text)))
                return true;
    return false;
}

Figures ShownFigures()
{
    VRK::KORV::CMainFrame* frame = Frame();
    return frame == nullptr ? Figures{} : Figures{frame->ShownBuyQty(), frame->ShownSellQty()};
}
std::string Describe(const Figures& f) { return "buy " + std::to_string(f.Buy) + " sell " + std::to_string(f.Sell); }

// The figures once they held still for longer than two of the frame's one-second updates:
// the log-in's trades and positions have all arrived.
class SettledFigures {
public:
    bool operator()()
    {
        const Figures now = ShownFigures();
        const auto at = std::chrono::steady_clock::now();
        if (!m_seen || !(now == m_last)) {
            m_seen = true;
            m_last = now;
            m_since = at;
            return false;
        }
        return now.Buy > 0 && at - m_since > 2500ms;
    }
    Figures Value() const { return m_last; }

private:
    bool m_seen = false;
    Figures m_last;
    std::chrono::steady_clock::time_point m_since;
};

// The trade book's import of a file through the week's format set, as the user does it:
// Import CSV, the set chosen, the file named, Import pressed.
std::vector<ProgramStep> ImportSteps(const fs::path& file)
{
    return {
        [] {
            QPointer<VRK::KORV::CManualTradeGrid> book = TradeBook();
            if (book == nullptr)
                return false;
            QTimer::singleShot(0, [book] {
                if (book)
                    book->OnImportCsv();
            });
            return true;
        },
        [file] {
            QPointer<VRK::KORV::DlgImportManualTrade> dialog =
                qobject_cast<VRK::KORV::DlgImportManualTrade*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return false;
            // Picked from the list, as the user picks it.
            const int set = dialog->FormatBox().findText(QString::fromLatin1(kFormatSet));
            if (set < 0)
                return false;
            dialog->FormatBox().setCurrentIndex(set);
            dialog->ChooseFormatSet();
            dialog->CsvFile().setText(QString::fromStdString(file.string()));
            QTimer::singleShot(0, [dialog] {
                if (dialog)
                    dialog->OnImport();
            });
            return true;
        },
    };
}

fs::path Notes() { return std::getenv(kNotesVariable); }

void Keep(const char* name, const Figures& f) { std::ofstream(Notes() / name) << f.Buy << " " << f.Sell << "\n"; }
Figures Kept(const char* name)
{
    Figures f;
    std::ifstream(Notes() / name) >> f.Buy >> f.Sell;
    return f;
}

// The main window as the day left it, where screenshots are asked for.
bool Shoot(const std::string& day)
{
    const char* shots = std::getenv("KORVU_SCREENSHOTS");
    if (shots != nullptr && Frame() != nullptr)
        Frame()->grab().save(QString::fromStdString(std::string(shots) + "/week_" + day + ".png"));
    return true;
}

VRK::KORV::CDeleteData* LocalTradeWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<VRK::KORV::CDeleteData*>(widget); dialog != nullptr && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Trade -> Local Trade, once the step has returned.
bool OpenLocalTradeWindow()
{
    QTimer::singleShot(0, [] {
        if (Frame() != nullptr)
            Frame()->OnCommand(VRK::KORV::Cmd::kLocalTrade, 0);
    });
    return true;
}

// Trade -> Local Trade, All, View: the day's trades as the Local Trade window lists them.
std::vector<ProgramStep> LocalTradeWindowSteps(std::set<std::string> ids, const std::string& day)
{
    return {
        OpenLocalTradeWindow,
        [] {
            QPointer<VRK::KORV::CDeleteData> dialog = LocalTradeWindow();
            if (dialog == nullptr)
                return false;
            // Every kind of trade ("All"), over the day the window opens on.
            auto* all = dialog->findChild<QAbstractButton*>(QStringLiteral("3003"));
            if (all == nullptr)
                return false;
            all->click();
            QTimer::singleShot(0, [dialog] {
                if (dialog)
                    dialog->OnView();
            });
            return true;
        },
        [ids, day] {
            VRK::KORV::CDeleteData* dialog = LocalTradeWindow();
            if (dialog == nullptr || dialog->Grid() == nullptr)
                return false;
            std::set<std::string> listed;
            for (std::size_t r = 0; r < dialog->Grid()->RowCount(); ++r)
                listed.insert(dialog->Grid()->CellText(r, VRK::KORV::kTbExchangeTradeID));
            for (const std::string& id : ids)
                if (!listed.count(id))
                    return false;
            if (const char* shots = std::getenv("KORVU_SCREENSHOTS"))
                dialog->grab().save(QString::fromStdString(std::string(shots) + "/week_" + day + "_local_trade.png"));
            return true;
        },
    };
}

// Trade -> Local Trade, Carry Forward, View; the trade rate of contract 19's position typed
// anew, then Save: the day's trades become the positions carried forward.
std::vector<ProgramStep> CarryForwardSteps()
{
    return {
        OpenLocalTradeWindow,
        [] {
            QPointer<VRK::KORV::CDeleteData> dialog = LocalTradeWindow();
            auto* carry = dialog != nullptr ? dialog->findChild<QAbstractButton*>(QStringLiteral("3020")) : nullptr;
            if (carry == nullptr)
                return false;
            carry->click();
            QTimer::singleShot(0, [dialog] {
                if (dialog)
                    dialog->OnView();
            });
            return true;
        },
        [] {
            VRK::KORV::CDeleteData* dialog = LocalTradeWindow();
            auto* rate = dialog != nullptr ? dialog->findChild<QAbstractButton*>(QStringLiteral("1401")) : nullptr;
            if (rate == nullptr || dialog->Grid() == nullptr || dialog->Grid()->RowCount() == 0)
                return false;
            rate->click();
            QPointer<VRK::KORV::CManualTradeGrid> grid = dialog->Grid();
            for (std::size_t r = 0; r < grid->RowCount(); ++r)
                if (grid->CellText(r, VRK::KORV::kTbSecurityID) == "19") {
                    grid->OnBeginEdit(r, VRK::KORV::kTbTradeRate);
                    QTimer::singleShot(0, [grid, r] {
                        if (grid)
                            grid->CommitEdit(r, VRK::KORV::kTbTradeRate, "102.25");
                    });
                    return true;
                }
            return false;
        },
        [] {
            QPointer<VRK::KORV::CDeleteData> dialog = LocalTradeWindow();
            if (dialog == nullptr || !dialog->UnsavedUpdate())
                return false;
            QTimer::singleShot(0, [dialog] {
                if (dialog)
                    dialog->SaveVirtualTrades();
            });
            return true;
        },
        [] { return ToastShown("Virtual Trade Saved."); },
    };
}

// A day's run of the program; the steps after the log-in are the day's own.
int RunDay(CProgramDriver& driver, std::vector<ProgramStep> steps)
{
    std::vector<ProgramStep> all = {
        [] { return CProgramDriver::TypeLogIn(kLoginId, "demo"); },
        [] { return LampsUp(); },
    };
    for (ProgramStep& step : steps)
        all.push_back(std::move(step));
    driver.PressAcceptAndSkip = true;
    driver.Describe = [] {
        std::string text = "figures: " + Describe(ShownFigures()) + "\ntrade book:\n";
        for (const auto& [id, row] : BookRows())
            text += "  " + id + " " + row + "\n";
        if (QWidget* modal = QApplication::activeModalWidget())
            text += std::string("modal: ") + modal->metaObject()->className() + "\n";
        return text;
    };
    return driver.Run(std::move(all), std::chrono::seconds(150));
}

// The trades of the week so far are in the book once each, and the figures count them.
std::vector<ProgramStep> SeeTheWeekSteps(std::set<std::string> ids, Figures expected)
{
    return {
        [ids] { return WeekTradesInBook() == ids; },
        [expected] { return ShownFigures() == expected; },
    };
}

TEST(WeekDay, Run)
{
    const char* day = std::getenv(kDayVariable);
    if (day == nullptr)
        GTEST_SKIP() << "a day of the week runs only when the week starts it";
    ASSERT_NE(std::getenv(kNotesVariable), nullptr);
    CProgramDriver driver;
    const std::string name = day;
    int result = -1;
    if (name == "monday") {
        auto settled = std::make_shared<SettledFigures>();
        std::vector<ProgramStep> steps = {
            [settled] { return (*settled)(); },
            [settled] {
                Keep("baseline", settled->Value());
                return true;
            },
        };
        for (ProgramStep& step : ImportSteps(Notes() / "monday.csv"))
            steps.push_back(std::move(step));
        // C1 is a client the program does not know yet: the import asks, is answered Yes,
        // and says nothing more (the toast is for files of known clients, Wednesday's).
        steps.push_back([] { return WeekTradesInBook() == IdsOf({&kMondayTrades}); });
        steps.push_back([settled] { return ShownFigures() == WithTrades(settled->Value(), {&kMondayTrades}); });
        result = RunDay(driver, std::move(steps));
    } else if (name == "tuesday" || name == "thursday") {
        const Figures base = Kept("baseline");
        const bool late = name == "thursday";
        // Thursday's book holds Wednesday's trades beside what Tuesday carried forward.
        const std::set<std::string> ids = late ? IdsOf({&kWednesdayTrades}) : IdsOf({&kMondayTrades});
        const Figures expected =
            late ? WithTrades(base, {&kMondayTrades, &kWednesdayTrades}) : WithTrades(base, {&kMondayTrades});
        std::vector<ProgramStep> steps = SeeTheWeekSteps(ids, expected);
        steps.push_back([name] { return Shoot(name); });
        if (late) {
            steps.push_back([] { return CarriedAsTyped(); });
            for (ProgramStep& step : LocalTradeWindowSteps(ids, name))
                steps.push_back(std::move(step));
        }
        if (!late) {
            for (ProgramStep& step : CarryForwardSteps())
                steps.push_back(std::move(step));
            // Carried forward, the book holds the same positions: the figures stay.
            steps.push_back([expected] { return ShownFigures() == expected; });
            steps.push_back([name] { return Shoot(name + "_carried"); });
        }
        result = RunDay(driver, std::move(steps));
    } else if (name == "wednesday") {
        std::vector<ProgramStep> steps = {[] { return WeekTradesInBook().empty() && CarriedAsTyped(); }};
        for (ProgramStep& step : ImportSteps(Notes() / "wednesday.csv"))
            steps.push_back(std::move(step));
        // The import said it succeeded: the power goes.
        steps.push_back([] {
            if (ToastShown(kImported))
                ::raise(SIGKILL);
            return false;
        });
        result = RunDay(driver, std::move(steps));
    } else if (name == "merge") {
        // The first start switches "Merge Expiry" on in the Global Property pane and notes
        // what the session then uses; every start notes the switch and the session's use.
        const bool first = !fs::exists(Notes() / "merge");
        std::vector<ProgramStep> steps;
        if (first) {
            steps.push_back([] {
                return ChangeGlobalProperty(*Frame(), u"Merge Expiry", VRK::UI::CPropertyValue::Bool(true));
            });
            steps.push_back([&driver] { return driver.BoxShown(kRestartNeeded); });
        }
        steps.push_back([] {
            VRK::KORV::CMainFrame* frame = Frame();
            std::ofstream(Notes() / "merge", std::ios::app)
                << VRK::KORV::MainFrameAccess::Settings(*frame)->m_bMergeExpiry.load() << " "
                << VRK::KORV::MainFrameAccess::Net(*frame)->MergeExpiry() << "\n";
            return true;
        });
        result = RunDay(driver, std::move(steps));
    } else if (name == "placement") {
        // Trade -> Local Trade, the window's place noted, and closed with its close box.
        std::vector<ProgramStep> steps = {
            OpenLocalTradeWindow,
            [] {
                QPointer<VRK::KORV::CDeleteData> dialog = LocalTradeWindow();
                if (dialog == nullptr)
                    return false;
                const QRect shown = dialog->geometry();
                std::ofstream(Notes() / "placements", std::ios::app)
                    << shown.x() << " " << shown.y() << " " << shown.width() << " " << shown.height() << "\n";
                QTimer::singleShot(0, [dialog] {
                    if (dialog)
                        dialog->close();
                });
                return true;
            },
            [] { return LocalTradeWindow() == nullptr; },
        };
        result = RunDay(driver, std::move(steps));
    } else {
        FAIL() << "no such day: " << name;
    }
    EXPECT_EQ(result, 0) << driver.BoxTexts();
}

// ---- the week --------------------------------------------------------------------------

class TraderWeek : public KeptHomeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartHome("week"));
        WriteFormatSet(home);
        WriteTradeFile(notes / "monday.csv", kMondayTrades);
        WriteTradeFile(notes / "wednesday.csv", kWednesdayTrades);
    }

    // The day in a process of its own; its wait status.
    int Day(const std::string& day)
    {
        return RunThisProgramAgain(
            "WeekDay.Run", {std::string(kDayVariable) + "=" + day, std::string(kNotesVariable) + "=" + notes.string()},
            home, notes / (day + ".out"));
    }
    std::string Told(const std::string& day) const
    {
        return "day " + day + ":\n" + ReadWholeFile(notes / (day + ".out")) + "\nprogram log:\n" + TextLogOf(home);
    }
    // The day run `starts` times, each ending well; the lines its runs noted in `file`.
    void StartsNoted(const std::string& day, int starts, const std::string& file, std::vector<std::string>& lines)
    {
        for (int start = 0; start < starts; ++start) {
            const int status = Day(day);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Told(day);
        }
        std::ifstream kept(notes / file);
        for (std::string line; std::getline(kept, line);)
            lines.push_back(line);
    }

};

TEST_F(TraderWeek, TradesEnteredOnOneDayAreThereOnTheNextAndSurviveAKillAfterTheImport)
{
    for (const char* day : {"monday", "tuesday"}) {
        const int status = Day(day);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Told(day);
    }
    const int killed = Day("wednesday");
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << Told("wednesday");
    const int status = Day("thursday");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Told("thursday");
}

// "Merge Expiry" switched on in one run shapes the end-of-day positions from the next start
// on, as its notice says, and stays on.
TEST_F(TraderWeek, MergeExpirySwitchedOnTakesEffectAtTheNextStartAndStays)
{
    std::vector<std::string> starts;
    ASSERT_NO_FATAL_FAILURE(StartsNoted("merge", 3, "merge", starts));
    // Each line: the setting, then whether the session merges.
    EXPECT_EQ(starts, (std::vector<std::string>{"1 0", "1 1", "1 1"}));
}

// A window left where the trader put it opens there again on every start, without growing
// by its borders or creeping up by its title bar.
TEST_F(TraderWeek, TheLocalTradeWindowComesBackWhereItWasClosedAtEveryStart)
{
    std::vector<std::string> placements;
    ASSERT_NO_FATAL_FAILURE(StartsNoted("placement", 5, "placements", placements));
    ASSERT_EQ(placements.size(), 5u);
    for (std::size_t start = 1; start < placements.size(); ++start)
        EXPECT_EQ(placements[start], placements[0]) << "start " << start + 1;
}

}  // namespace
}  // namespace VRK::Testing
