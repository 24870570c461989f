#include <gtest/gtest.h>

#include <sstream>

#include "base/master/master_index.h"
#include "base/master/master_query.h"
#include "base/tests/master_fixture.h"
#include "trades/trade_cell_commit.h"
#include "ui/message_box.h"

namespace VRK::KORV {
namespace {

constexpr std::int64_t kMar = 2'000'000'000;
constexpr std::int64_t kStamp = Testing::kTestNow - 3600;

std::string Render(const TradeCellCommitResult& result)
{
    static const char* names[] = {"Set",  "Show",       "GoTo",        "EditNext", "OpenEditor", "OpenList",
                                  "Focus", "LockOption", "PriceFormat", "AddClientId", "Reprice", "SelectNext",
                                  "SelectPrevious", "Redraw"};
    std::ostringstream out;
    for (const CellStepRecord& s : result.Steps) {
        if (out.tellp() > 0)
            out << "; ";
        out << names[static_cast<int>(s.Step)];
        if (s.Column >= 0)
            out << ' ' << s.Column;
        if (s.Step == CellStep::Set || s.Step == CellStep::AddClientId || s.Step == CellStep::PriceFormat)
            out << " '" << s.Text << "'";
        if (s.Step == CellStep::LockOption || s.Step == CellStep::Reprice)
            out << ' ' << s.Number;
    }
    if (result.KeepSavedValue)
        out << " [keep]";
    return out.str();
}

// The master fixture's NSEFO: NIFTY options of March (lot 50), the March future and the
// index; no other exchange.
class TradeCellCommitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto lot = [](MasterRecord r, double size, const char* format) {
            r.Multiplier = size;
            SetFieldText(r.StrikePattern, format);
            return r;
        };
        std::vector<MasterRecord> fo = {
            lot(Testing::MakeRecord({.SecurityID = "1",
                                     .ExpiryTime = kMar,
                                     .ExpiryDate = "27MAR2033",
                                     .Strike = 100.5,
                                     .RecordNo = 1}),
                50, "%.2lf"),
            lot(Testing::MakeRecord({.SecurityID = "5",
                                     .SecurityType = "FUTIDX",
                                     .ExpiryTime = kMar,
                                     .ExpiryDate = "27MAR2033",
                                     .OptionType = "XX",
                                     .RecordNo = 2}),
                50, "%.2lf"),
            lot(Testing::MakeRecord({.SecurityID = "6", .SecurityType = "INDEX", .OptionType = "", .RecordNo = 3}), 1,
                "%.2lf"),
        };
        Testing::WriteMasterFile(dir.Path / "NSEFO.qrf", kStamp, fo);
        CVRKMaster* master = masters.GetOrCreate("NSEFO");
        master->SetClock([] { return Testing::kTestNow; });
        master->SetMasterFolder(dir.Path.string());
        ASSERT_TRUE(master->OpenMasterFile("NSEFO", kStamp));
        query = [this](MasterRequest& request, MasterTextList* list) -> std::optional<int> {
            return HandleMasterRequest(masters, request, list, 30);
        };
    }

    Testing::TempFolder dir;
    MasterStoreMap masters;
    TradeBookMasterQuery query;
};

TEST_F(TradeCellCommitTest, EachColumnsCommitAgainstTheMaster)
{
    TradeRecord listed = MakeEmptyTrade();
    listed.Price = 100;
    listed.SettelmentRate = 100;
    listed.BhavCopy = 100;
    struct Case {
        const char* name;
        int column;
        const char* saved;
        const char* value;
        std::vector<std::pair<int, const char*>> row;  // besides the edited cell
        int answer;                                    // the box's answer to a question
        const char* steps;
        const char* message;  // the box's text, "" for none
        bool editable = true;  // the row lets the cell be edited
    };
    const Case cases[] = {
        {"unknown exchange", kTbExchange, "", "XYZ", {}, 0,
         "Set 10 'XYZ'; Set 27 'CARRY'; Set 21 'Limit'; Set 28 'NONE'; Show 11; OpenList [keep]", ""},
        {"known exchange", kTbExchange, "NSECM", "NSEFO", {{kTbSymbol, "ABC"}}, 0,
         "Set 10 'NSEFO'; Show 11; GoTo 11; Set 11 ''; Set 12 ''; Set 13 ''; Set 14 ''; Set 15 ''; Set 20 ''; "
         "Set 27 'INTRADAY'; Set 21 'Limit'; Set 28 'NONE'; EditNext; Redraw",
         ""},
        {"index symbol", kTbSymbol, "", "NIFTY", {{kTbExchange, "NSEFO"}, {kTbSecurityType, "INDEX"}}, 0,
         "Set 12 'NIFTY'; Set 20 '6'; Set 11 'INDEX'; PriceFormat '%.2lf'; Redraw", ""},
        {"a future's expiry", kTbExpiryDate, "", "27MAR2033",
         {{kTbExchange, "NSEFO"}, {kTbSecurityType, "FUTIDX"}, {kTbSymbol, "NIFTY"}}, 0,
         "LockOption 1; Set 20 '5'; Set 11 'FUTIDX'; PriceFormat '%.2lf'; Redraw; Show 16; GoTo 16; Focus; "
         "OpenEditor; OpenList",
         ""},
        {"an option's expiry", kTbExpiryDate, "", "27MAR2033",
         {{kTbExchange, "NSEFO"}, {kTbSecurityType, "OPTIDX"}, {kTbSymbol, "NIFTY"}}, 0,
         "Show 14; LockOption 0; Set 13 '27MAR2033'; GoTo 14; Set 14 ''; Set 15 ''; Set 20 ''; EditNext; Redraw", ""},
        {"client id fills the lot size", kTbClientID, "", "C9", {{kTbExchange, "NSEFO"}, {kTbSecurityID, "1"}}, 0,
         "AddClientId 16 'C9'; Set 18 '50'; Show 17; GoTo 17; Focus; OpenEditor; OpenList", ""},
        {"buy in lower case", kTbSide, "", "buy", {}, 0, "OpenEditor; Show 18; Show 19; OpenList [keep]", ""},
        {"quantity 0", kTbSide, "Sell", "Buy", {{kTbPrice, "10.000000"}, {kTbQuantity, "0"}}, 0,
         "GoTo 18; Focus; Show 19; Show 18; GoTo 18; Redraw", "Qty 0 is not allow"},
        {"trade rate, yes", kTbTradeRate, "100.000000", "105.5", {}, VRK::UI::IDYES,
         "Reprice 37 105.5; Redraw; SelectNext; Focus", "Do you want to update price ?"},
        {"trade rate, no", kTbTradeRate, "100.000000", "105.5", {}, VRK::UI::IDNO,
         "Set 37 '100.000000'; SelectNext; Focus", "Do you want to update price ?"},
        // A rate the row does not let the user edit: a changed value asks nothing and reprices
        // nothing.
        {"settlement rate, not editable", kTbSettelmentRate, "100.000000", "105.5", {}, 0, "SelectNext; Focus", "",
         false},
        {"bhav copy, not editable", kTbBhavCopy, "100.000000", "105.5", {}, 0, "SelectNext; Focus", "", false},
        {"price unchanged", kTbPrice, "10.000000", "10.000000", {}, 0, "OpenEditor; OpenList [keep]", ""},
        {"price changed", kTbPrice, "10.000000", "11", {{kTbSide, "Buy"}, {kTbQuantity, "5"}}, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VRK::UI::CScriptedMessageBox box;
        if (c.answer != 0)
            box.Script(c.answer);
        TradeCellEdit edit;
        edit.Column = c.column;
        edit.Saved = c.saved;
        edit.Value = c.value;
        for (const auto& [column, text] : c.row)
            edit.Row[static_cast<std::size_t>(column)] = text;
        edit.Row[static_cast<std::size_t>(c.column)] = c.value;
        edit.Trade = &listed;
        edit.Editable = c.editable;
        TradeCellCommit commit(query, &box);
        EXPECT_EQ(Render(commit.Commit(edit)), c.steps);
        EXPECT_EQ(box.Shown().empty() ? std::string() : box.Shown().back().text, c.message);
    }
}

TEST_F(TradeCellCommitTest, WithoutAHostTheFindersFindNothingAndTheChecksPass)
{
    TradeCellCommit commit({}, nullptr);
    TradeCellEdit edit;
    edit.Column = kTbSecurityType;
    edit.Value = "ANY";
    edit.Row[kTbSecurityType] = "ANY";
    EXPECT_EQ(Render(commit.Commit(edit)), "Set 11 'ANY'; Show 12; GoTo 12; Set 12 ''; Set 13 ''; Set 14 ''; "
                                           "Set 15 ''; Set 20 ''; EditNext; Redraw");
    edit.Column = kTbSymbol;
    edit.Value = "ANY";
    edit.Row[kTbSymbol] = "ANY";
    EXPECT_EQ(Render(commit.Commit(edit)), "Set 12 'ANY'; Show 13; OpenList [keep]");
}

TEST_F(TradeCellCommitTest, SuggestionsFollowTheFilledCells)
{
    std::array<std::string, kTradeBookColumnCount> row{};
    EXPECT_TRUE(TradeCellSuggestions(kTbSymbol, "", row, {}, query).empty());  // no exchange yet
    row[kTbExchange] = "NSEFO";
    row[kTbSecurityType] = "OPTIDX";
    EXPECT_EQ(TradeCellSuggestions(kTbSymbol, "NI", row, {}, query), (std::vector<std::string>{"NIFTY"}));
    EXPECT_EQ(TradeCellSuggestions(kTbClientID, "C", row, {"C1", "X2", "AC3"}, query),
              (std::vector<std::string>{"C1", "AC3"}));
    row[kTbSide] = "Buy";
    EXPECT_EQ(TradeCellSuggestions(kTbSide, "", row, {}, query), (std::vector<std::string>{"Buy", "Sell"}));
    EXPECT_TRUE(TradeCellSuggestions(kTbSide, "S", row, {}, query).empty());  // "S" is not in "Buy"
    EXPECT_EQ(TradeCellSuggestions(kTbProductType, "", row, {}, query),
              (std::vector<std::string>{"CARRY", "INTRADAY"}));
}

}  // namespace
}  // namespace VRK::KORV
