#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include "base/master/master_record.h"
#include "platform/tests/temp_folder.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "positions/manual_trades/tests/manual_trade_test_support.h"
#include "trades/manual_trade_grid.h"
#include "trades/strategy_conversion.h"
#include "trades/tests/trade_book_fakes.h"
#include "trades/strategy_conversion_dialog.h"
#include "ui/message_box.h"
#include "ui/tests/ui_test_support.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {
namespace {

using Testing::CFakeTradeBookCommands;
using Testing::CFakeTradeBookFrame;

using Testing::MakeTrade;
using Testing::Put;

// 14 Dec 2026 12:00 UTC; named apart from the other helpers' fixed clocks of this program.
std::int64_t ConversionNowNs() { return VRK::Util::MakeUtcTime(2026, 12, 14, 12, 0, 0) * 1'000'000'000; }

// The trade of a 32051 as the host gets it.
TradeRecord ReadSplitOff(VRK::Base::CTagValueMessage& message)
{
    message.Finish();
    std::vector<std::uint8_t> bytes(message.GetData(), message.GetData() + message.GetSize());
    VRK::Base::CTagValueReader reader(bytes.data(), bytes.size());
    TradeRecord trade = MakeEmptyTrade();
    if (reader.Frame())
        trade = DecodeManualTradeFields(reader);
    return trade;
}

TEST(StrategyConversionRules, OkChecksTheQuantityTheNameAndTheLots)
{
    struct Case {
        const char* name;
        const char* starting;
        std::int32_t lot;
        std::size_t rows;
        const char* typedQuantity;
        const char* typedName;
        const char* message;  // empty: accepted
        std::int32_t moved, remaining;
    };
    const Case cases[] = {
        {"remainder not in lots", "100", 25, 1, "40", "NEW", kInvalidQuantity, 0, 0},
        {"half in lots", "100", 25, 1, "50", "NEW", "", 50, 50},
        {"whole row", "100", 25, 1, "100", "NEW", "", 100, 0},
        {"too many, same name", "100", 25, 1, "120", "OLD", kInvalidQuantityAndName, 0, 0},
        {"too many, new name", "100", 25, 1, "120", "NEW", kInvalidQuantity, 0, 0},
        {"zero", "100", 25, 1, "0", "NEW", kInvalidQuantity, 0, 0},
        {"empty quantity", "100", 25, 1, "", "NEW", kInvalidQuantity, 0, 0},
        {"same name", "100", 25, 1, "50", "OLD", kInvalidStrategyName, 0, 0},
        {"emptied name is a new name", "100", 25, 1, "100", "", "", 100, 0},
        {"no contract: no lot check", "100", 0, 1, "40", "NEW", "", 40, 60},
        {"several rows ignore the quantity", "100", 25, 3, "7", "NEW", "", 0, 0},
        {"several rows, same name", "100", 25, 3, "", "OLD", kInvalidStrategyName, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionDialogState state;
        state.StartingQuantity = c.starting;
        state.OldStrategyName = "OLD";
        state.SelectionCount = c.rows;
        state.LotSize = c.lot;
        state.HasMaster = c.lot != 0;
        StrategyConversionRules rules(state);
        const StrategyConversionRules::Verdict verdict = rules.Ok(c.typedQuantity, c.typedName);
        EXPECT_EQ(verdict.Message, c.message);
        EXPECT_EQ(verdict.Accepted, std::string(c.message).empty());
        EXPECT_EQ(state.Confirmed, verdict.Accepted);
        if (verdict.Accepted) {
            EXPECT_EQ(state.NewStrategyName, c.typedName);
            EXPECT_EQ(state.Moved, c.moved);
            EXPECT_EQ(state.Remaining, c.remaining);
        }
    }
}

TEST(StrategyConversionRules, UpAndDownStepByLotsFromTheLotBelow)
{
    ConversionDialogState state;
    state.LotSize = 50;
    state.HasMaster = true;
    StrategyConversionRules rules(state);
    EXPECT_EQ(rules.StepQuantity("130", true, true).Text, "150");
    EXPECT_EQ(rules.StepQuantity("130", false, true).Text, "50");
    const StrategyConversionRules::Step refused = rules.StepQuantity("40", false, true);
    EXPECT_TRUE(refused.Text.empty());
    EXPECT_EQ(refused.Message, kInvalidQuantity);
    // Swallowed without a change: the name field, and a trade without a contract.
    EXPECT_TRUE(rules.StepQuantity("130", true, false).Handled);
    EXPECT_TRUE(rules.StepQuantity("130", true, false).Text.empty());
    state.HasMaster = false;
    EXPECT_TRUE(rules.StepQuantity("130", true, true).Text.empty());
}

// The commands over the real store, keeping each split-off trade sent; the conversion
// dialog answered by its own rules with the typed values.
class CConversionSides : public CFakeTradeBookCommands, public ITradeBookPrompts {
public:
    std::string ChooseExportFile(QWidget*, const std::string&) override { return {}; }
    bool AskConversion(QWidget*, ConversionDialogState& state) override
    {
        asked = state;
        StrategyConversionRules rules(state);
        return rules.Ok(typedQuantity, typedName).Accepted;
    }

    std::string typedQuantity, typedName;
    ConversionDialogState asked;
    std::vector<TradeRecord> sent;

protected:
    void OnSend(VRK::Base::CTagValueMessage& message) override { sent.push_back(ReadSplitOff(message)); }
};

// The book over a real store of four trades of one contract of lot 25.
class StrategyConversionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::Test::App();
        ::setenv("KORVU_HOME", home.Path().c_str(), 1);
        VRK::UI::CVRKPXMLSettings::ResetTrees();
        store.SetRootFolder(folder.Path);
        store.SetLocalTradeSwitch({&localTrade, nullptr});
        ASSERT_TRUE(store.Load("ManualTrade"));
        master.Multiplier = 25;
        for (const char* id : {"T1", "T2", "T3", "T4"}) {
            TradeRecord t = MakeTrade(id, 1, 100);
            Put(t.StrategyName, "OLD");
            store.SaveTrade(t, false);
            t.Master = &master;
            trades.push_back(t);
        }
    }
    void TearDown() override
    {
        grid.reset();
        ::unsetenv("KORVU_HOME");
        VRK::UI::CVRKPXMLSettings::ResetTrees();
    }
    void MakeGrid()
    {
        sides.store = &store;
        ManualTradeGridServices s;
        s.frame = &frame;
        s.commands = &sides;
        s.prompts = &sides;
        s.messageBox = &box;
        s.trades = &store;
        s.nowNs = ConversionNowNs;
        grid = std::make_unique<CManualTradeGrid>(std::move(s));
        grid->OnCreate();
        grid->ListTrades(trades, "DEMO");
        grid->EndChanges();
    }
    TradeRecord Stored(std::size_t i) { return store.GetTrade(trades[i]); }
    static std::string Name(const TradeRecord& t) { return std::string(FieldText(t.StrategyName, sizeof t.StrategyName)); }
    void Select(std::initializer_list<std::pair<int, int>> cells)
    {
        bool first = true;
        for (const auto& [row, column] : cells) {
            const QModelIndex index = grid->GetSortProxy()->index(row, column);
            if (first)
                grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            else
                grid->selectionModel()->select(index, QItemSelectionModel::Select);
            first = false;
        }
    }

    VRK::Test::CTempFolder home;
    Testing::ManualTradeFolder folder;
    std::atomic<bool> localTrade{true};
    Testing::CRecordingEngine engine;
    CManualTradeProfile store{&engine, ConversionNowNs};
    MasterRecord master{};
    std::vector<TradeRecord> trades;
    VRK::UI::CScriptedMessageBox box;
    std::unique_ptr<CManualTradeGrid> grid;
    CFakeTradeBookFrame frame;
    CConversionSides sides;
};

TEST_F(StrategyConversionTest, PartOfARowSplitsOffANewTradeUnderTheNewName)
{
    MakeGrid();
    Select({{1, kTbSymbol}, {1, kTbSide}});  // two cells of one row: one row
    sides.typedQuantity = "50";
    sides.typedName = "NEW";
    grid->OnStrategyNameConversion();
    EXPECT_EQ(sides.asked.SelectionCount, 1U);
    EXPECT_EQ(sides.asked.StartingQuantity, "100");
    EXPECT_EQ(sides.asked.OldStrategyName, "OLD");
    EXPECT_EQ(VRK::Testing::ByValue(Stored(1).Quantity), 50);
    EXPECT_EQ(Name(Stored(1)), "OLD");
    EXPECT_EQ(grid->CellText(1, kTbQuantity), "50");
    ASSERT_EQ(sides.sent.size(), 1U);
    const TradeRecord& split = sides.sent[0];
    EXPECT_EQ(VRK::Testing::ByValue(split.Quantity), 50);
    EXPECT_EQ(VRK::Testing::ByValue(split.Volume), 50);
    EXPECT_EQ(Name(split), "NEW");
    EXPECT_EQ(VRK::Testing::ByValue(split.Feature), 15);
    const std::int64_t now = ConversionNowNs();
    EXPECT_EQ(VRK::Testing::ByValue(split.OrderTime), now);
    EXPECT_EQ(FieldText(split.ExchangeTradeID, sizeof split.ExchangeTradeID), std::to_string(now));
    EXPECT_EQ(VRK::Testing::ByValue(split.ExchangeTradeTime), now + VRK::Util::GetUtcOffsetSeconds() * 1'000'000'000);
    EXPECT_EQ(sides.positionsChanged, 1);
    EXPECT_EQ(VRK::Testing::ByValue(Stored(0).Quantity), 100);  // the other rows are not touched
}

TEST_F(StrategyConversionTest, AWholeRowIsRenamedWithoutANewTrade)
{
    MakeGrid();
    Select({{0, kTbSymbol}});
    sides.typedQuantity = "100";
    sides.typedName = "NEW";
    grid->OnStrategyNameConversion();
    EXPECT_EQ(Name(Stored(0)), "NEW");
    EXPECT_EQ(VRK::Testing::ByValue(Stored(0).Quantity), 100);
    EXPECT_TRUE(sides.sent.empty());
    EXPECT_EQ(sides.positionsChanged, 1);
    EXPECT_EQ(grid->CellText(0, kTbStrategyName), "NEW");
}

TEST_F(StrategyConversionTest, SeveralRowsConvertWholeEachOnce)
{
    MakeGrid();
    Select({{0, kTbSymbol}, {2, kTbSymbol}, {2, kTbSide}, {3, kTbSymbol}});
    sides.typedName = "NEW";
    grid->OnStrategyNameConversion();
    EXPECT_EQ(sides.asked.SelectionCount, 3U);
    for (const std::size_t i : {0U, 2U, 3U}) {
        EXPECT_EQ(Name(Stored(i)), "NEW") << i;
        EXPECT_EQ(VRK::Testing::ByValue(Stored(i).Quantity), 100) << i;
    }
    EXPECT_EQ(Name(Stored(1)), "OLD");
    EXPECT_TRUE(sides.sent.empty());
    EXPECT_EQ(sides.positionsChanged, 1);
}

TEST_F(StrategyConversionTest, LotModeWorksInQuantitiesAndShowsLots)
{
    frame.lotQty = u"Lot";
    MakeGrid();
    Select({{0, kTbSymbol}});
    EXPECT_EQ(grid->CellText(0, kTbQuantity), "4");
    sides.typedQuantity = "50";
    sides.typedName = "NEW";
    grid->OnStrategyNameConversion();
    EXPECT_EQ(sides.asked.StartingQuantity, "100");
    EXPECT_EQ(sides.asked.LotSize, 25);
    EXPECT_EQ(VRK::Testing::ByValue(Stored(0).Quantity), 50);
    EXPECT_EQ(grid->CellText(0, kTbQuantity), "2");
    ASSERT_EQ(sides.sent.size(), 1U);
    EXPECT_EQ(VRK::Testing::ByValue(sides.sent[0].Quantity), 50);
}

TEST_F(StrategyConversionTest, NothingConvertsWhenTheNewTradeCannotBeHandedOver)
{
    sides.canSend = false;
    MakeGrid();
    Select({{0, kTbSymbol}});
    sides.typedQuantity = "50";
    sides.typedName = "NEW";
    grid->OnStrategyNameConversion();
    EXPECT_EQ(VRK::Testing::ByValue(Stored(0).Quantity), 100);
    EXPECT_EQ(Name(Stored(0)), "OLD");
    EXPECT_TRUE(sides.sent.empty());
    EXPECT_EQ(sides.positionsChanged, 0);
    ASSERT_EQ(box.Shown().size(), 1U);
    EXPECT_EQ(box.Shown()[0].caption, "LocalTrade");
}

TEST_F(StrategyConversionTest, ARefusedDialogConvertsNothingAfterAConfirmedOne)
{
    MakeGrid();
    Select({{0, kTbSymbol}});
    sides.typedQuantity = "100";
    sides.typedName = "NEW";
    grid->OnStrategyNameConversion();
    ASSERT_EQ(Name(Stored(0)), "NEW");
    Select({{1, kTbSymbol}});
    sides.typedQuantity = "120";  // refused
    grid->OnStrategyNameConversion();
    // The store's request was cleared when the command started: converting now moves nothing.
    EXPECT_EQ(VRK::Testing::ByValue(store.ConvertStrategyName(trades[1], false).Quantity), 0);
    EXPECT_EQ(Name(Stored(1)), "OLD");
    EXPECT_EQ(sides.positionsChanged, 1);
}

TEST(StrategyConversionDialog, ShowsTheRowAndKeepsARefusedOkOpen)
{
    VRK::UI::Test::App();
    ConversionDialogState state;
    state.StartingQuantity = "100";
    state.OldStrategyName = "OLD";
    state.LotSize = 25;
    state.HasMaster = true;
    VRK::UI::CScriptedMessageBox box;
    CDlgStrategyNameConversion dialog(state, &box);
    dialog.show();
    VRK::UI::Test::Pump();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Strategy Name Conversion"));
    EXPECT_EQ(dialog.QuantityEdit()->text(), QStringLiteral("100"));
    EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("OLD"));
    EXPECT_TRUE(dialog.QuantityEdit()->alignment().testFlag(Qt::AlignRight));
    dialog.QuantityEdit()->setText(QStringLiteral("40"));
    dialog.NameEdit()->setText(QStringLiteral("NEW"));
    if (const char* shots = std::getenv("KORVU_SCREENSHOTS"))
        dialog.grab().save(QString::fromLatin1(shots) + "/strategy_name_conversion.png");
    dialog.OnBnClickedOk();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(box.Shown().size(), 1U);
    EXPECT_EQ(box.Shown()[0].text, kInvalidQuantity);
    EXPECT_FALSE(state.Confirmed);
    dialog.QuantityEdit()->setFocus();
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(dialog.QuantityEdit(), &up);
    EXPECT_EQ(dialog.QuantityEdit()->text(), QStringLiteral("50"));
    dialog.OnBnClickedOk();
    EXPECT_TRUE(state.Confirmed);
    EXPECT_EQ(state.Moved, 50);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace VRK::KORV
