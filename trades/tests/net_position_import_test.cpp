// The net-position import: a position's trade and its price, the lines it reads and
// refuses, a file with one bad line booking nothing, and the two dialogs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/tests/packed_value.h"
#include "base/time_util.h"
#include "platform/message_target.h"
#include "positions/manual_trade_messages.h"
#include "positions/manual_trades/manual_trade_codec.h"
#include "positions/manual_trades/tests/manual_trade_test_support.h"
#include "trades/net_position_import.h"
#include "trades/net_position_import_dialog.h"
#include "trades/trade_import_settings.h"
#include "ui/message_box.h"
#include "ui/tests/ui_test_support.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using namespace Testing;

constexpr std::int64_t kNs = 1'000'000'000;

// Fields 1 to 22 of a position, with quantities and amounts to fill in.
std::string PositionLine(const char* symbol, int buyQty, const char* buyAmount, int sellQty, const char* sellAmount,
                         const char* tail = "")
{
    return std::string("NSECM,2885,C1,") + symbol + ",," + std::to_string(buyQty) + ",0," + buyAmount + "," +
           std::to_string(sellQty) + ",0," + sellAmount + ",EQ,,0,0,0,1,1772870400,U1,M1,MB1,0" + tail + "\n";
}

class RecordingTarget final : public VRK::Platform::IMessageTarget {
public:
    bool PostMessage(std::uint32_t, VRK::Platform::WPARAM, VRK::Platform::LPARAM) override { return false; }
    VRK::Platform::LRESULT SendMessage(std::uint32_t, VRK::Platform::WPARAM kind, VRK::Platform::LPARAM record) override
    {
        Kinds.push_back(static_cast<int>(kind));
        Trades.push_back(*reinterpret_cast<const TradeRecord*>(record));
        return Trades.size() == NotWrittenAt ? kManualTradeNotWritten : kManualTradeTaken;
    }
    std::vector<int> Kinds;
    std::vector<TradeRecord> Trades;
    std::size_t NotWrittenAt = 0;  // the store does not write this trade (1-based; 0: none)
};

// The program's side over one known contract (RELIANCE), recording what follows a file.
class CRecordingNetHost final : public INetPositionImportHost {
public:
    explicit CRecordingNetHost(const MasterRecord& contract) : m_contract(contract) {}
    const MasterRecord* FindContract(const NetPositionLine& p) override
    {
        return p.Symbol == "RELIANCE" ? &m_contract : nullptr;
    }
    void AdjustLayout() override {}
    void PositionsChanged() override { ++Notices; }
    void Popup(const std::string& text) override { Popups.push_back(text); }

    int Notices = 0;
    std::vector<std::string> Popups;

private:
    const MasterRecord& m_contract;
};

class NetImport : public ::testing::Test {
protected:
    NetImport()
    {
        std::strcpy(contract.Exchange, "NSECM");
        std::strcpy(contract.SecurityID, "2885");
        std::strcpy(contract.ScriptID, "RELIANCE-");
        contract.Multiplier = 1;
        services.Frame = &frame;
        services.Host = &host;
        services.NowNs = [] { return VRK::Util::MakeUtcTime(2026, 3, 7, 12, 0, 0) * kNs; };
        settings.ImportCounter = 10;
    }
    std::string Write(const std::string& text)
    {
        const std::string path = folder.Path + "/positions.csv";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    ManualTradeFolder folder;
    MasterRecord contract{};
    RecordingTarget frame;
    TradeImportSettings settings;
    NetPositionImportServices services;
    CRecordingNetHost host{contract};
    int& notices = host.Notices;
};

TEST_F(NetImport, APositionBecomesOneTradeAtItsSignedNetPrice)
{
    NetPositionLine p;
    p.Exchange = "NSECM";
    p.BuyQty = 100;
    p.SellQty = 40;
    p.BuyAmount = 50000;
    p.SellAmount = 22000;
    std::optional<TradeRecord> t = PositionTrade(p, contract, VRK::Util::MakeUtcTime(2026, 3, 7, 12, 0, 0) * kNs);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Side, 1);
    EXPECT_EQ(ByValue(t->Quantity), 60);
    EXPECT_NEAR(ByValue(t->Price), 466.6667, 1e-4);
    EXPECT_EQ(ByValue(t->ProductType), 2);
    EXPECT_EQ(t->OrderType, 2);

    // Bought 100 at 10, sold 90 at 20: the 10 left cost -80 each.
    p.BuyQty = 100, p.BuyAmount = 1000, p.SellQty = 90, p.SellAmount = 1800;
    t = PositionTrade(p, contract, 0);
    EXPECT_EQ(t->Side, 1);
    EXPECT_EQ(ByValue(t->Quantity), 10);
    EXPECT_DOUBLE_EQ(ByValue(t->Price), -80);

    p.BuyQty = 10, p.BuyAmount = 1000, p.SellQty = 25, p.SellAmount = 3000;
    t = PositionTrade(p, contract, 0);
    EXPECT_EQ(t->Side, 2);
    EXPECT_EQ(ByValue(t->Quantity), 15);
    EXPECT_DOUBLE_EQ(ByValue(t->Price), 2000.0 / 15);

    // A lot multiplier divides the amount; none (0) counts as 1.
    contract.Multiplier = 50;
    p.BuyQty = 2, p.BuyAmount = 1000, p.SellQty = 0, p.SellAmount = 0;
    EXPECT_DOUBLE_EQ(ByValue(PositionTrade(p, contract, 0)->Price), 10);
    contract.Multiplier = 0;
    EXPECT_DOUBLE_EQ(ByValue(PositionTrade(p, contract, 0)->Price), 500);
    p.SellQty = 2;
    EXPECT_FALSE(PositionTrade(p, contract, 0));  // flat
}

TEST_F(NetImport, LinesAreReadOrRefusedByTheirFields)
{
    NetPositionLine p;
    std::string reason;
    EXPECT_EQ(ReadNetPositionLine("Exchange,SecurityID,ClientID", p, reason), NetLineKind::Skipped);
    EXPECT_EQ(ReadNetPositionLine("", p, reason), NetLineKind::Skipped);
    const std::string line22 = PositionLine("RELIANCE", 100, "50000.5", 40, "22000");
    ASSERT_EQ(ReadNetPositionLine(line22.substr(0, line22.size() - 1), p, reason), NetLineKind::Position) << reason;
    EXPECT_DOUBLE_EQ(p.BuyAmount, 50000.5);
    EXPECT_EQ(p.ReferenceText, "");
    const std::string line23 = PositionLine("RELIANCE", 1, "1", 0, "0", ",ref");
    ASSERT_EQ(ReadNetPositionLine(line23.substr(0, line23.size() - 1), p, reason), NetLineKind::Position);
    EXPECT_EQ(p.ReferenceText, "ref");
    const std::string line21 = line22.substr(0, line22.rfind(','));
    EXPECT_EQ(ReadNetPositionLine(line21, p, reason), NetLineKind::Refused);
    EXPECT_EQ(reason, "the line has 21 fields; a position needs 22");
    const std::string bad = PositionLine("RELIANCE", 1, "abc", 0, "0");
    EXPECT_EQ(ReadNetPositionLine(bad.substr(0, bad.size() - 1), p, reason), NetLineKind::Refused);
    EXPECT_EQ(reason, "BuyAmount \"abc\" is not a number");
    const std::string half = PositionLine("RELIANCE", 1, "1", 0, "0");
    EXPECT_EQ(ReadNetPositionLine("NSECM,2885,C1,RELIANCE,,1.5" + half.substr(half.find(",0,1,")), p, reason),
              NetLineKind::Refused);
    EXPECT_EQ(reason, "BuyQty \"1.5\" is not a whole number");
}

// A position is booked as one trade of its net quantity worth its net amount: what that trade
// cannot hold is refused, never wrapped into another quantity.
TEST_F(NetImport, PositionsPastOneTradeAreRefused)
{
    struct Case {
        const char* Name;
        std::string Line;
        const char* Reason;  // null: read
    } cases[] = {
        {"negative BuyQty", PositionLine("RELIANCE", -5, "0", 0, "0"), "BuyQty \"-5\" is negative"},
        {"negative SellQty", PositionLine("RELIANCE", 0, "0", -5, "0"), "SellQty \"-5\" is negative"},
        {"a side at the record's largest", PositionLine("RELIANCE", 0, "0", 2147483647, "214748364.7"), nullptr},
        {"net amount past a trade's value", PositionLine("RELIANCE", 10, "1000000000000", 0, "0"),
         "the net amount of SellAmount \"0\" and BuyAmount \"1000000000000\" is past the largest trade value"},
        {"net amount at it", PositionLine("RELIANCE", 10, "900719925474", 0, "0"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        NetPositionLine p;
        std::string reason;
        std::string line = c.Line;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        const NetLineKind kind = ReadNetPositionLine(line, p, reason);
        if (c.Reason) {
            EXPECT_EQ(kind, NetLineKind::Refused);
            EXPECT_EQ(reason, c.Reason);
        } else {
            EXPECT_EQ(kind, NetLineKind::Position) << reason;
        }
    }
    // Sides of the largest buy and a negative sell net to 4294967294, which a trade's 32 bits
    // once turned into a buy of -2.
    const std::string line = PositionLine("RELIANCE", 2147483647, "0", -2147483647, "0");
    NetPositionLine p;
    std::string reason;
    EXPECT_EQ(ReadNetPositionLine(line.substr(0, line.size() - 1), p, reason), NetLineKind::Refused);
    EXPECT_EQ(reason, "SellQty \"-2147483647\" is negative");
}

TEST_F(NetImport, OneUnknownContractBooksNothing)
{
    const std::string path =
        Write("Exchange,SecurityID\n" + PositionLine("RELIANCE", 100, "50000", 40, "22000") +
              PositionLine("UNKNOWN", 5, "500", 0, "0") + PositionLine("RELIANCE", 7, "700", 7, "800"));
    NetPositionImportResult result = ImportNetPositions(path, settings, services);
    ASSERT_EQ(result.Errors.size(), 1u);
    EXPECT_EQ(result.Errors[0], "Line 3: NSECM UNKNOWN   is not in the security master");
    EXPECT_TRUE(frame.Trades.empty());
    EXPECT_EQ(settings.ImportCounter, 10);
    EXPECT_EQ(notices, 0);

    Write("Exchange,SecurityID\n" + PositionLine("RELIANCE", 100, "50000", 40, "22000") +
          PositionLine("RELIANCE", 7, "700", 7, "800"));
    result = ImportNetPositions(path, settings, services);
    EXPECT_TRUE(result.Errors.empty());
    EXPECT_EQ(result.Booked, 1);
    EXPECT_EQ(result.Flat, 1);  // logged and dropped
    ASSERT_EQ(frame.Trades.size(), 1u);
    const TradeRecord& t = frame.Trades[0];
    EXPECT_EQ(frame.Kinds[0], 3);
    EXPECT_EQ(ByValue(t.KORVTradeID), 10);
    EXPECT_EQ(ByValue(t.KORVOrderID), 10);
    EXPECT_EQ(ByValue(t.OrderID), 11);
    EXPECT_EQ(std::string(FieldText(t.ExchangeTradeID, sizeof t.ExchangeTradeID)), "12");
    EXPECT_EQ(std::string(FieldText(t.ExchangeOrderID, sizeof t.ExchangeOrderID)), "13");
    EXPECT_EQ(settings.ImportCounter, 14);
    EXPECT_EQ(ByValue(t.OrderTime), VRK::Util::MakeUtcTime(2026, 3, 7, 12, 0, 0) * kNs);
    EXPECT_EQ(notices, 1);

    // A file imported twice is booked twice.
    ImportNetPositions(path, settings, services);
    EXPECT_EQ(frame.Trades.size(), 2u);
}

// A position the trade file does not take ends the import without "File Imported
// Successfully": the dialog stays open and says which line and how many went in.
TEST_F(NetImport, APositionTheFileDoesNotTakeIsNotReportedAsImported)
{
    const std::vector<std::string>& popups = host.Popups;
    frame.NotWrittenAt = 2;
    VRK::UI::CScriptedMessageBox box;
    NetPositionImportRules rules(settings, services, &box);
    const std::string path =
        Write(PositionLine("RELIANCE", 5, "500", 0, "0") + PositionLine("RELIANCE", 0, "0", 3, "330") +
              PositionLine("RELIANCE", 1, "100", 0, "0"));
    EXPECT_EQ(rules.OnImport(path), NetPositionImportRules::Outcome::Stay);
    EXPECT_EQ(frame.Trades.size(), 2u);
    EXPECT_TRUE(popups.empty());
    ASSERT_FALSE(box.Shown().empty());
    EXPECT_EQ(box.Shown().back().text,
              "Line 2 could not be saved in the trade file (the log says why): the 1 positions "
              "before it are imported and saved, that line and the ones after it are not.");
}

TEST_F(NetImport, TheDialogStaysOpenUntilAFileIsBooked)
{
    VRK::UI::CScriptedMessageBox box;
    NetPositionImportRules rules(settings, services, &box);
    using Outcome = NetPositionImportRules::Outcome;
    EXPECT_EQ(rules.OnImport(""), Outcome::Stay);
    EXPECT_EQ(box.Shown().back().text, "Please Select File Path");
    EXPECT_EQ(rules.OnImport(folder.Path + "/none.csv"), Outcome::Stay);
    EXPECT_EQ(box.Shown().back().text, "File Not Found");
    EXPECT_EQ(rules.OnImport(folder.Path + "/positions.txt"), Outcome::Close);  // not a CSV: nothing read
    const std::string path = Write(PositionLine("UNKNOWN", 5, "500", 0, "0"));
    EXPECT_EQ(rules.OnImport(path), Outcome::Stay);
    EXPECT_EQ(box.Shown().back().text,
              "Line 1: NSECM UNKNOWN   is not in the security master\n\nNo position was imported.");
    Write(PositionLine("RELIANCE", 5, "500", 0, "0"));
    EXPECT_EQ(rules.OnImport(path), Outcome::Close);
    EXPECT_EQ(frame.Trades.size(), 1u);
}

TEST_F(NetImport, TheDialogsShowTheirControls)
{
    VRK::UI::Test::App();  // the program's one application, never a second of the test's own
    VRK::UI::CScriptedMessageBox box;
    NetPositionImportRules rules(settings, services, &box);
    CDlgNetpostionImport dialog(rules);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Netpostion Import");
    EXPECT_EQ(dialog.FileEdit().placeholderText(), "Select File Path");
    CDlgFormate format;
    format.show();
    EXPECT_EQ(format.windowTitle(), "Format");
    EXPECT_EQ(format.Grid().GetRowCount(), 23);
    if (const char* shots = std::getenv("KORVU_SCREENSHOTS")) {
        dialog.grab().save(QString::fromLatin1(shots) + "/netposition_import.png");
        format.grab().save(QString::fromLatin1(shots) + "/netposition_format.png");
    }
}

}  // namespace
}  // namespace VRK::KORV
