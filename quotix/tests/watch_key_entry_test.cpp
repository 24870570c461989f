// Key entry over the fake host's master, a plain grid model and a recording view: each key
// column's commit (a refused exchange, an exchange changed under a filled row, equity and
// index, a whole option, the order quantity against the lot, the roll-over letter, the
// restore of Shift+Tab and Esc), the emptying when a row no longer resolves, a list entry
// taken into the expiry cell, the suggestion request of each column and the incremental
// symbol search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fake_host.h"
#include "quotix/grid/watch_key_entry.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/tests/watch_grid_fixture.h"
#include "ui/grid/grid_model.h"
#include "ui/host_api_table.h"
#include "ui/message_box.h"

namespace VRK::Quotix {
namespace {

using Testing::FakeHost;
using UI::CVRKPGridRow;

constexpr std::int64_t kNow = 1'766'300'000;  // 21 Dec 2025, before the fake's December expiry

void OnWatch(const KorvuBroadCastRecord*) {}

struct RecordingView : IWatchGridView, IKeyEntryView {
    CVRKPGridRow* CurrentRow() const override { return current; }
    int CurrentColumn() const override { return currentColumn; }
    bool IsSortedOrGrouped() const override { return false; }
    void ShowRefusal(const std::u16string& text) override { messages.push_back(text); }
    void SelectCell(CVRKPGridRow* row, int column, bool) override
    {
        current = row;
        currentColumn = column;
    }
    void BeginKeyEdit(CVRKPGridRow* row, int column) override { OpenCell(row, column); }
    void OpenCell(CVRKPGridRow* row, int column) override
    {
        opened.emplace_back(row, column);
        editorOpen = editorOpens;
    }
    bool HasOpenEditor() const override { return editorOpen; }
    void DropEditorList() override { ++listDrops; }
    void SelectNextItem() override { ++nextItems; }
    void FocusGrid() override {}
    void RedrawRow(CVRKPGridRow*) override {}
    void AdjustLayout() override {}
    std::u16string GridWatchName() const override { return {}; }
    bool IsColumnVisible(int) const override { return true; }
    void Beep() override { ++beeps; }
    void MessageBox(const std::u16string& caption, const std::u16string& text, int icon) override
    {
        messages.push_back(caption + u"|" + text);
    }
    void RewriteExcel() override { ++excelRewrites; }

    CVRKPGridRow* current = nullptr;
    int currentColumn = -1;
    bool editorOpens = true;
    bool editorOpen = false;
    std::vector<std::pair<CVRKPGridRow*, int>> opened;
    std::vector<std::u16string> messages;
    int beeps = 0;
    int listDrops = 0;
    int nextItems = 0;
    int excelRewrites = 0;
};

// Key entry over rows of the shared host, hub and options, without a grid window.
struct Entry : Testing::WatchGridHost {
    UI::CVRKPGridModel model;
    RecordingView view;
    std::unique_ptr<CWatchGridRows> rows;
    std::unique_ptr<CWatchKeyEntry> entry;

    Entry()
    {
        // One contract both weekly and monthly, one monthly only.
        Edit("35001")->WeeklyExpiry = 1;
        Edit("35001")->MonthlyExpiry = 1;
        Edit("35002")->MonthlyExpiry = 1;
        for (int c = 0; c < kWatchColumnCount; ++c)
            model.InsertColumn(c, QString::number(c), -1);
        rows = std::make_unique<CWatchGridRows>(model, view, table, &hub, nullptr, options, [] { return kNow; });
        rows->SetWatchCallback(&OnWatch);
        entry = std::make_unique<CWatchKeyEntry>(model, *rows, view, table, &hub, options);
        entry->State.CallColor = 0x0000FF;
        entry->State.PutColor = 0x00FF00;
        rows->AddBlankRow();
        view.current = Row();
    }
    MasterRecord* Edit(const char* id)
    {
        for (auto& m : host.Masters)
            if (std::strcmp(m.SecurityID, id) == 0)
                return &m;
        return nullptr;
    }
    CVRKPGridRow* Row(int position = 0) { return model.GetRow(position); }
    WatchRow* Record(int position = 0) { return rows->Tables().FindRowByGridRow(Row(position)); }
    QString Cell(int column, int position = 0) { return Row(position)->GetItem(column)->Text(); }
    // The user types text into the cell and leaves it.
    void Type(int column, const char* text, int position = 0)
    {
        view.current = Row(position);
        view.currentColumn = column;
        entry->BeginEdit(Row(position), column);
        entry->Commit(Row(position), column, QString::fromUtf8(text));
    }
    void TypeScript(std::initializer_list<std::pair<int, const char*>> cells)
    {
        for (const auto& [column, text] : cells)
            Type(column, text);
    }
    bool Subscribed(const char* exchange, const char* id) const
    {
        for (const auto& [key, count] : host.WatchSubscriptions)
            if (key.first == std::string(exchange) + "|" + id && count > 0)
                return true;
        return false;
    }
    int Sent(std::uint16_t code) const
    {
        return static_cast<int>(std::count(host.PluginMessages.begin(), host.PluginMessages.end(), code));
    }
};

TEST(WatchKeyEntry, ExchangeTheMasterDoesNotKnowIsRefusedAndReopened)
{
    struct Case {
        const char* before;
        bool editorOpens;
        bool stillEditing;
    } cases[] = {{"", true, true}, {"NSECM", true, true}, {"NSEFO", false, false}};
    for (const Case& c : cases) {
        Entry e;
        if (c.before[0] != '\0')
            e.Type(WatchCol::Exchange, c.before);
        e.view = RecordingView{};
        e.view.current = e.Row();
        e.view.editorOpens = c.editorOpens;
        e.Type(WatchCol::Exchange, "BSEXX");
        SCOPED_TRACE(c.before);
        EXPECT_EQ(e.Cell(WatchCol::Exchange), c.before);
        EXPECT_EQ(e.view.beeps, 1);
        ASSERT_EQ(e.view.opened.size(), 1u);
        EXPECT_EQ(e.view.opened[0].second, WatchCol::Exchange);
        EXPECT_EQ(e.view.listDrops, c.editorOpens ? 1 : 0);
        EXPECT_EQ(e.entry->State.EditingKeyCell, c.stillEditing);
        EXPECT_TRUE(e.rows->IsModified());
        // The reopened editor keeps the text from before the refused one.
        if (c.stillEditing) {
            e.entry->BeginEdit(e.Row(), WatchCol::Exchange);
            EXPECT_EQ(e.entry->State.EditOldValue, c.before);
            EXPECT_FALSE(e.entry->State.EditingKeyCell);
        }
    }
}

TEST(WatchKeyEntry, ExchangeChangedUnderAFilledTypeResolvesTheRowOrReopensTheType)
{
    // Another exchange with the same future: the row moves to it whole.
    Entry e;
    e.host.Masters.push_back(
        FakeHost::MakeContract("BSEFO", "90001", "FUTIDX", "NIFTY", "25DEC2026", 1'766'655'000, "XX", 0));
    e.TypeScript({{WatchCol::Exchange, "NSEFO"}, {WatchCol::SecurityType, "FUTIDX"}, {WatchCol::Symbol, "NIFTY"},
                  {WatchCol::ExpiryDate, "25DEC2026"}});
    EXPECT_EQ(e.Cell(WatchCol::SecurityID), "35001");
    e.view.opened.clear();
    e.Type(WatchCol::Exchange, "BSEFO");
    EXPECT_EQ(e.Cell(WatchCol::SecurityID), "90001");
    EXPECT_EQ(e.Cell(WatchCol::ScriptID), "NIFTY 25DEC2026 XX ");
    EXPECT_TRUE(e.Subscribed("BSEFO", "90001"));
    EXPECT_TRUE(e.view.opened.empty());

    // An exchange without that contract empties the row behind it and reopens the type.
    e.Type(WatchCol::Exchange, "NSECM");
    for (int column : {WatchCol::SecurityType, WatchCol::Symbol, WatchCol::ExpiryDate, WatchCol::SecurityID,
                       WatchCol::ScriptID})
        EXPECT_TRUE(e.Cell(column).isEmpty()) << column;
    EXPECT_EQ(e.Cell(WatchCol::Exchange), "NSECM");
    ASSERT_FALSE(e.view.opened.empty());
    EXPECT_EQ(e.view.opened.back().second, WatchCol::SecurityType);
    EXPECT_EQ(e.view.currentColumn, WatchCol::SecurityType);
}

TEST(WatchKeyEntry, EquityOpensTheSeriesAndAnIndexIsCompleteAtItsSymbol)
{
    Entry e;
    e.TypeScript({{WatchCol::Exchange, "NSECM"}, {WatchCol::SecurityType, "EQUITY"}, {WatchCol::Symbol, "RELIANCE"}});
    ASSERT_FALSE(e.view.opened.empty());
    EXPECT_EQ(e.view.opened.back().second, WatchCol::ExpiryDate);
    EXPECT_TRUE(e.Cell(WatchCol::SecurityID).isEmpty());
    e.Type(WatchCol::ExpiryDate, "EQ");
    EXPECT_EQ(e.Cell(WatchCol::SecurityID), "2885");
    EXPECT_TRUE(e.Subscribed("NSECM", "2885"));
    EXPECT_EQ(e.Record()->Master, e.host.FindById("NSECM", "2885"));
    EXPECT_EQ(e.Cell(WatchCol::OrderQty), "0");

    Entry index;
    index.TypeScript({{WatchCol::Exchange, "NSECM"}, {WatchCol::SecurityType, "INDEX"}, {WatchCol::Symbol, "NIFTY"}});
    EXPECT_EQ(index.Cell(WatchCol::SecurityID), "26000");
    EXPECT_TRUE(index.Subscribed("NSECM", "26000"));
    EXPECT_EQ(index.view.opened.back().second, WatchCol::Symbol);  // the last cell opened was the symbol
    // An index has no roll-over.
    EXPECT_TRUE(index.rows->IsReadOnly(index.Row(), WatchCol::RollOver));
}

// After the strike completes an option, the empty row the selection moves to opens its
// exchange for the next script; a row that holds a script, or none below, opens nothing.
TEST(WatchKeyEntry, AWholeOptionOpensTheEmptyRowBelowForTheNextScript)
{
    struct Case {
        const char* what;
        bool emptyBelow;
        bool scriptBelow;
    };
    for (const Case& c : {Case{"empty row below", true, false}, Case{"script below", false, true},
                          Case{"last row", false, false}}) {
        SCOPED_TRACE(c.what);
        Entry e;
        if (c.emptyBelow)
            e.rows->AddBlankRow();
        if (c.scriptBelow) {
            WatchRow below;
            below.SetMaster(e.host.FindById("NSECM", "2885"));
            below.Key = below.MasterKey;
            e.rows->AddScriptRow(below, false, false);
        }
        e.TypeScript({{WatchCol::Exchange, "NSEFO"}, {WatchCol::SecurityType, "OPTIDX"}, {WatchCol::Symbol, "NIFTY"},
                      {WatchCol::ExpiryDate, "25DEC2026"}, {WatchCol::Option, "CE"}});
        e.view.opened.clear();
        e.Type(WatchCol::StrikePrice, "26000");
        ASSERT_EQ(e.Cell(WatchCol::SecurityID), "40002");
        if (c.emptyBelow) {
            ASSERT_EQ(e.view.opened.size(), 1u);
            EXPECT_EQ(e.view.opened[0].first, e.Row(1));
            EXPECT_EQ(e.view.opened[0].second, WatchCol::Exchange);
        } else {
            EXPECT_TRUE(e.view.opened.empty());
        }
    }
}

TEST(WatchKeyEntry, AWholeOptionEndsSubscribedInTheCallColour)
{
    Entry e;
    e.TypeScript({{WatchCol::Exchange, "NSEFO"}, {WatchCol::SecurityType, "OPTIDX"}, {WatchCol::Symbol, "NIFTY"},
                  {WatchCol::ExpiryDate, "25DEC2026"}});
    EXPECT_EQ(e.view.opened.back().second, WatchCol::Option);
    EXPECT_FALSE(e.rows->IsReadOnly(e.Row(), WatchCol::StrikePrice));
    e.Type(WatchCol::Option, "CE");
    EXPECT_EQ(e.view.opened.back().second, WatchCol::StrikePrice);
    EXPECT_EQ(e.Row()->GetItem(WatchCol::Option)->textColor, ColorFromRef(0x0000FF));
    // A put is painted in its own colour; anything else in the grid's.
    const int queries = e.Sent(kCodePositionQuery);
    e.Type(WatchCol::StrikePrice, "26000");
    EXPECT_EQ(e.Cell(WatchCol::SecurityID), "40002");
    EXPECT_EQ(e.Record()->Master, e.host.FindById("NSEFO", "40002"));
    EXPECT_TRUE(e.Subscribed("NSEFO", "40002"));
    EXPECT_EQ(e.Sent(kCodePositionQuery), queries + 1);
    EXPECT_GT(e.Record()->Pricing.TimeYears, 0.0);
    EXPECT_DOUBLE_EQ(e.Record()->Pricing.Strike, 26000.0);
    EXPECT_FALSE(e.Cell(WatchCol::IssueEndDate).isEmpty());
    EXPECT_EQ(e.Cell(WatchCol::NetQty), "0");

    // An unknown strike leaves the typed text and changes nothing else.
    e.Type(WatchCol::StrikePrice, "12345");
    EXPECT_EQ(e.Cell(WatchCol::StrikePrice), "12345");
    EXPECT_EQ(e.Record()->Master, e.host.FindById("NSEFO", "40002"));

    Entry put;
    put.TypeScript({{WatchCol::Exchange, "NSEFO"}, {WatchCol::SecurityType, "OPTIDX"}, {WatchCol::Symbol, "NIFTY"},
                    {WatchCol::ExpiryDate, "25DEC2026"}, {WatchCol::Option, "PE"}});
    EXPECT_EQ(put.Row()->GetItem(WatchCol::Option)->textColor, ColorFromRef(0x00FF00));
    // An option type the expiry lacks is refused.
    put.Type(WatchCol::Option, "XX");
    EXPECT_EQ(put.Cell(WatchCol::Option), "PE");
    EXPECT_EQ(put.view.beeps, 1);
}

TEST(WatchKeyEntry, OrderQuantityKeepsToTheTradingLot)
{
    struct Case {
        double lot;
        const char* typed;
        const char* shown;
        bool message;
    } cases[] = {
        {25, "75", "75", false}, {25, "80", "50", true},  {25, "-1", "-1", false},
        {25, "0", "0", false},   {0.5, "80", "80", false}, {0, "7", "7", false},
    };
    for (const Case& c : cases) {
        Entry e;
        e.Edit("35002")->QtyMultiplier = c.lot;
        e.TypeScript({{WatchCol::Exchange, "NSEFO"}, {WatchCol::SecurityType, "FUTIDX"}, {WatchCol::Symbol, "NIFTY"},
                      {WatchCol::ExpiryDate, "29JAN2027"}});
        e.Type(WatchCol::OrderQty, "50");
        e.view.messages.clear();
        e.Type(WatchCol::OrderQty, c.typed);
        SCOPED_TRACE(std::string(c.typed) + " at " + std::to_string(c.lot));
        EXPECT_EQ(e.Cell(WatchCol::OrderQty), c.shown);
        EXPECT_EQ(e.Record()->OrderQty, QString(c.shown).toInt());
        if (c.message) {
            ASSERT_EQ(e.view.messages.size(), 1u);
            EXPECT_EQ(e.view.messages[0],
                      u"WatchGrid|Set OrderQty must be proper Trading Unit Multiplier 25.00");
        } else {
            EXPECT_TRUE(e.view.messages.empty());
        }
    }
}

TEST(WatchKeyEntry, RollOverLetterOfAWeeklyAndMonthlyContract)
{
    struct Case {
        const char* expiry;
        const char* typed;
        const char* shown;
        char letter;
        bool message;
    } cases[] = {
        {"25DEC2026", "w", "W", 'W', false},  // both: the letter typed, upper-cased
        {"25DEC2026", " m ", "M", 'M', false},
        {"25DEC2026", "X", "W", 'W', true},   // refused: the letter from before
        {"29JAN2027", "W", "M", 'M', false},  // a monthly future is always "M"
    };
    for (const Case& c : cases) {
        Entry e;
        e.rows->MarkInsertingRow();
        e.TypeScript({{WatchCol::Exchange, "NSEFO"}, {WatchCol::SecurityType, "FUTIDX"}, {WatchCol::Symbol, "NIFTY"},
                      {WatchCol::ExpiryDate, c.expiry}});
        e.view.messages.clear();
        e.Type(WatchCol::RollOver, c.typed);
        SCOPED_TRACE(std::string(c.expiry) + " " + c.typed);
        EXPECT_EQ(e.Cell(WatchCol::RollOver), c.shown);
        EXPECT_EQ(e.Record()->RollOver, c.letter);
        ASSERT_EQ(e.view.messages.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(e.view.messages[0], std::u16string(u"RollOver|") + kRollOverText);
        }
    }
}

TEST(WatchKeyEntry, ShiftTabAndEscRestoreTheCellAndOtherCellsOnlyMarkTheWatch)
{
    Entry e;
    e.Type(WatchCol::Exchange, "NSEFO");
    e.entry->BeginEdit(e.Row(), WatchCol::Exchange);
    e.Row()->GetItem(WatchCol::Exchange)->SetText("NSEC");  // what the editor showed
    e.entry->RestoreCell(e.Row(), WatchCol::Exchange);
    EXPECT_EQ(e.Cell(WatchCol::Exchange), "NSEFO");

    // A pasted text longer than its field is cut at the field's width before it is asked for.
    // (an unknown strike keeps its typed text).
    e.Type(WatchCol::StrikePrice, "123456789012345678901234567890");
    EXPECT_EQ(e.Cell(WatchCol::StrikePrice), "123456789012345678901234");
    EXPECT_EQ(KeyCellWidth(WatchCol::Symbol), 32);
    EXPECT_EQ(KeyCellWidth(WatchCol::Remark), 0);

    e.rows->MarkSaved();
    e.Type(WatchCol::Remark, "watch this");
    EXPECT_EQ(e.Cell(WatchCol::Remark), "watch this");
    EXPECT_TRUE(e.rows->IsModified());
}

TEST(WatchKeyEntry, ResolvingEmptiesTheCellsAfterTheEditedOne)
{
    using namespace WatchCol;
    const std::vector<int> all{SecurityType, Symbol, ExpiryDate, Option, StrikePrice, SecurityID, ScriptID};
    struct Case {
        bool option;
        int edited;
        std::vector<int> emptied;
    } cases[] = {
        {false, Exchange, all},
        {false, SecurityType, {Symbol, ExpiryDate, Option, StrikePrice, SecurityID, ScriptID}},
        {false, Symbol, {ExpiryDate, Option, StrikePrice, SecurityID, ScriptID}},
        {false, ExpiryDate, {Option, StrikePrice, SecurityID, ScriptID}},
        {false, Option, all},
        {false, StrikePrice, all},
        {false, Remark, all},
        {true, Exchange, all},
        {true, ExpiryDate, {Option, StrikePrice, SecurityID, ScriptID}},
        {true, Option, {StrikePrice, SecurityID, ScriptID}},
        {true, StrikePrice, {SecurityID, ScriptID}},
    };
    for (const Case& c : cases) {
        Entry e;
        const char* texts[] = {"NSEFO", c.option ? "OPTIDX" : "FUTIDX", "9", "NIFTY", "01JAN2030", "12345", "CE"};
        for (int column = Exchange; column <= Option; ++column)
            e.Row()->GetItem(column)->SetText(texts[column]);
        e.Row()->GetItem(ScriptID)->SetText("id");
        SCOPED_TRACE(std::to_string(c.option) + " " + std::to_string(c.edited));
        EXPECT_FALSE(e.entry->ResolveRowFromCells(e.Row(), c.edited));
        for (int column : all) {
            const bool emptied = std::count(c.emptied.begin(), c.emptied.end(), column) != 0;
            EXPECT_EQ(e.Cell(column).isEmpty(), emptied) << column;
        }
        EXPECT_EQ(e.Cell(Exchange), "NSEFO");
    }
}

TEST(WatchKeyEntry, ResolvedFutureLosesItsOptionCells)
{
    Entry e;
    for (auto [column, text] : {std::pair{WatchCol::Exchange, "NSEFO"}, {WatchCol::SecurityType, "FUTIDX"},
                                {WatchCol::Symbol, "NIFTY"}, {WatchCol::ExpiryDate, "25DEC2026"},
                                {WatchCol::Option, "CE"}, {WatchCol::StrikePrice, "100"}})
        e.Row()->GetItem(column)->SetText(text);
    EXPECT_TRUE(e.entry->ResolveRowFromCells(e.Row(), WatchCol::ExpiryDate));
    EXPECT_TRUE(e.Cell(WatchCol::Option).isEmpty());
    EXPECT_TRUE(e.Cell(WatchCol::StrikePrice).isEmpty());
    EXPECT_TRUE(e.rows->IsReadOnly(e.Row(), WatchCol::Option));
    EXPECT_EQ(e.Cell(WatchCol::SecurityID), "35001");
    EXPECT_EQ(e.Record()->Master, e.host.FindById("NSEFO", "35001"));
    EXPECT_TRUE(e.Subscribed("NSEFO", "35001"));
}

TEST(WatchKeyEntry, ListChoiceOfAnExpiryTakesItsContractsRollOverLetter)
{
    struct Case {
        const char* type;
        const char* chosen;
        const char* letter;
        bool optionOpen;
    } cases[] = {{"FUTIDX", "25DEC2026", "W", false}, {"FUTIDX", "29JAN2027", "M", false},
                 {"OPTIDX", "25DEC2026", "", true}};
    for (const Case& c : cases) {
        Entry e;
        e.Row()->GetItem(WatchCol::Exchange)->SetText("NSEFO");
        e.Row()->GetItem(WatchCol::SecurityType)->SetText(c.type);
        e.Row()->GetItem(WatchCol::Symbol)->SetText("NIFTY");
        e.view.currentColumn = WatchCol::ExpiryDate;
        e.entry->ApplyListChoice(c.chosen);
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(e.Cell(WatchCol::ExpiryDate), c.chosen);
        EXPECT_EQ(e.Cell(WatchCol::RollOver), c.letter);
        EXPECT_EQ(e.rows->IsReadOnly(e.Row(), WatchCol::Option), !c.optionOpen);
    }
    // Any other key cell just takes the text.
    Entry e;
    e.view.currentColumn = WatchCol::Symbol;
    e.entry->ApplyListChoice("NIFTY");
    EXPECT_EQ(e.Cell(WatchCol::Symbol), "NIFTY");
}

TEST(WatchKeyEntry, SuggestionsAskTheMasterOnlyWithTheirConditionCells)
{
    struct Case {
        int column;
        std::map<int, QString> cells;
        const char* typed;
        QStringList expected;
        bool asked;
    } cases[] = {
        {WatchCol::Exchange, {}, "nse", {"NSECM", "NSEFO"}, true},
        {WatchCol::SecurityType, {{0, "NSEFO"}}, "", {"FUTIDX", "OPTIDX"}, true},
        {WatchCol::SecurityType, {}, "", {}, false},
        {WatchCol::Symbol, {{0, "NSECM"}, {1, "EQUITY"}}, "r", {"RELIANCE"}, true},
        {WatchCol::ExpiryDate, {{0, "NSEFO"}, {1, "FUTIDX"}, {3, "NIFTY"}}, "", {"25DEC2026", "29JAN2027"}, true},
        {WatchCol::ExpiryDate, {{0, "NSEFO"}, {1, "FUTIDX"}}, "", {}, false},  // no symbol: nothing asked
        {WatchCol::Option, {{0, "NSEFO"}, {1, "OPTIDX"}, {3, "NIFTY"}, {4, "25DEC2026"}}, "", {"CE", "PE"}, true},
        {WatchCol::StrikePrice,
         {{0, "NSEFO"}, {1, "OPTIDX"}, {3, "NIFTY"}, {4, "25DEC2026"}, {6, "CE"}},
         "26",
         {"26000.00", "26100.00"},
         true},
        {WatchCol::OrderQty, {{0, "NSEFO"}}, "", {}, false},
    };
    FakeHost host;
    UI::CHostApiTable table;
    table.Bind(host.Resolver());
    for (const Case& c : cases) {
        const auto cell = [&c](int column) {
            const auto found = c.cells.find(column);
            return found != c.cells.end() ? found->second : QString();
        };
        SCOPED_TRACE(c.column);
        EXPECT_EQ(KeySuggestionRequest(c.column, c.typed, cell).has_value(), c.asked);
        QStringList list;
        EXPECT_EQ(FillKeySuggestions(table, c.column, c.typed, cell, list), !c.expected.isEmpty());
        EXPECT_EQ(list, c.expected);
    }
    // The typed text is the filter, upper-cased; a host without the function gives nothing.
    const auto request = KeySuggestionRequest(WatchCol::Exchange, "nse", [](int) { return QString(); });
    EXPECT_EQ(MasterRequest::Text(request->Filter), u"NSE");
    EXPECT_EQ(request->Kind, 2);
    UI::CHostApiTable missing;
    missing.Bind(host.Resolver({"GetMasterRequest"}));
    QStringList list;
    EXPECT_FALSE(FillKeySuggestions(missing, WatchCol::Exchange, "", [](int) { return QString(); }, list));
    EXPECT_TRUE(list.isEmpty());
}

TEST(WatchKeyEntry, TypeToFindWithinTheWindowWrapsAndForgetsAMiss)
{
    std::int64_t now = 1000;
    CTypeToFind find([&now] { return now; });
    const std::vector<QString> symbols{"RELIANCE", "NIFTY", "TCS", "INFY", "BANKNIFTY"};
    struct Step {
        std::int64_t at;
        char16_t key;
        int selected;
        std::optional<int> found;
        const char16_t* text;
    } steps[] = {
        {1000, u'N', 0, 1, u"N"},
        {1200, u'I', 1, 1, u"NI"},            // wraps round to the selected row itself
        {1600, u'F', 1, 1, u"NIF"},           // within 500 of the last match
        {2200, u'i', 1, 3, u"I"},             // a pause starts again; lower case counts
        {2300, u'-', 3, std::nullopt, u"I"},  // not a letter or digit: nothing changes
        {2400, u'Q', 3, std::nullopt, u""},   // no symbol begins so: the text is forgotten
        {2500, u'T', 3, 2, u"T"},             // wraps to the top
    };
    for (const Step& step : steps) {
        now = step.at;
        SCOPED_TRACE(step.at);
        EXPECT_EQ(find.Find(step.key, symbols, step.selected), step.found);
        EXPECT_EQ(find.Text(), step.text);
    }
}

}  // namespace
}  // namespace VRK::Quotix
