#include "app/app_helpers.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <thread>
#include <vector>

#include "app/shell_globals.h"
#include "base/log/vrk_log_bin.h"
#include "base/master/master_record.h"
#include "base/wire/tag_value.h"
#include "net/access/position_seams.h"

using namespace VRK::KORV;

namespace {

TEST(Hex, EncodeAndDecode)
{
    std::string buffer("\x00\xAB", 2);
    HexEncode(buffer);
    EXPECT_EQ(buffer, "00ab");
    EXPECT_EQ(HexDecode(buffer), 2u);
    EXPECT_EQ(buffer, std::string("\x00\xAB", 2));
    std::string odd = "abc";
    EXPECT_EQ(HexDecode(odd), 0u);
    EXPECT_EQ(odd, "");
    std::string empty;
    HexEncode(empty);
    EXPECT_EQ(empty, "");
    std::string loose = "Zaa5aZ";
    EXPECT_EQ(HexDecode(loose), 3u);
    EXPECT_EQ(loose, std::string("\x00\xA5\x0A", 3));
}

TEST(Rounding, ToDecimalsAndHalfAway)
{
    struct Case {
        double value;
        int decimals;
        bool away;
        double expected;
    } const toDecimals[] = {
        {-1.239, 2, false, -1.23}, {-1.239, 2, true, -1.24}, {1.15, 2, false, 1.15}, {1.15, 2, true, 1.15},
        {0.29, 2, false, 0.29},    {2.001, 2, true, 2.01},   {5.5, 10, false, 5.5},  {7.9, 0, false, 7.0},
    };
    for (const auto& c : toDecimals)
        EXPECT_DOUBLE_EQ(RoundToDecimals(c.value, c.decimals, c.away), c.expected) << c.value << " " << c.decimals;
    struct Half {
        double value;
        int decimals;
        double expected;
    } const halves[] = {{1.25, 1, 1.3}, {2.5, 0, 3}, {-2.5, 0, -3}, {-1.24, 1, -1.2}, {3.3, 12, 3.3}};
    for (const auto& c : halves)
        EXPECT_DOUBLE_EQ(RoundHalfAway(c.value, c.decimals), c.expected) << c.value;
}

TEST(ContractName, FuturesOptionsAndTheRest)
{
    struct Case {
        const char* type;
        double strike;
        int decimals;
        const char* expected;
    } const cases[] = {
        {"FUTSTK", 0, 2, "ABC25JULFUT"},          {"OPTSTK", 1500.50, 2, "ABC25JUL1500.5CE"},
        {"OPTSTK", 1500.00, 2, "ABC25JUL1500CE"}, {"OPTCUR", 82.1250, 4, "ABC25JUL82.125CE"},
        {"OPTIDX", 99.5, 7, "ABC25JUL99.5CE"},    {"EQ", 0, 2, "ABC-25JUL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatContractName(ContractNameFields{"ABC", c.type, "25JUL", c.strike, c.decimals, "CE"}),
                  c.expected)
            << c.type;
    }
    MasterRecord master{};
    std::strcpy(master.Symbol, "NIFTY");
    std::strcpy(master.SecurityType, "OPTIDX");
    std::strcpy(master.ExpiryDate, "26DEC");
    std::strcpy(master.OptionType, "PE");
    master.StrikePrice = 24000;
    master.PriceDecimals = 2;
    EXPECT_EQ(FormatContractName(master), "NIFTY26DEC24000PE");
    VRK::Net::EodPositionRecord position;
    std::strcpy(position.Symbol, "ABC");
    std::strcpy(position.InstrumentType, "FUTSTK");
    std::strcpy(position.ExpiryDate, "25JUL");
    EXPECT_EQ(FormatContractName(position), "ABC25JULFUT");
    EXPECT_STREQ(GetBuildTag(), "64R");
}

TEST(SequenceNumber, CountsFromOneAcrossThreads)
{
    CAppGlobals globals;
    EXPECT_EQ(globals.NextSequenceNumber(), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                globals.NextSequenceNumber();
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(globals.NextSequenceNumber(), 4002);
}

TEST(ShowMessageBox, KindSevenThroughTheFake)
{
    CAppGlobals globals;
    VRK::UI::CScriptedMessageBox box;
    globals.SetMessageBox(&box);
    globals.m_customButtonFirst = "Restart";
    globals.m_customButtonSecond = "Cancel";
    box.Script(VRK::UI::kCustomFirstId);
    EXPECT_EQ(globals.ShowMessageBox(nullptr, "KORVU", "Restart now?", 7, 2, 0), VRK::UI::kCustomFirstId);
    box.Script(VRK::UI::kCustomSecondId);
    EXPECT_EQ(globals.ShowMessageBox(nullptr, "KORVU", "Restart now?", 7, 2, 1), VRK::UI::kCustomSecondId);
    ASSERT_EQ(box.Shown().size(), 2u);
    EXPECT_EQ(box.Shown()[0].customFirst, "Restart");
    EXPECT_EQ(box.Shown()[0].customSecond, "Cancel");
    EXPECT_EQ(box.Shown()[1].extraStyle, 1u);
    const auto layout = VRK::UI::MessageBoxLayout::For(box.Shown()[1]);
    EXPECT_EQ(layout.buttons.at(1).caption, "Cancel");
    EXPECT_EQ(layout.defaultIndex, 1);
}

// ---- The exchange notice -------------------------------------------------------------

// Keeps the "CCC" entries written to it.
class CRecordingLogBin : public VRK::Util::CVRKLogBin {
public:
    bool WriteFormat(const char* format, ...) override
    {
        if (std::strcmp(format, "CCC") != 0)
            return false;
        va_list args;
        va_start(args, format);
        std::vector<std::string> entry;
        for (int i = 0; i < 3; ++i)
            entry.emplace_back(va_arg(args, const char*));
        va_end(args);
        entries.push_back(entry);
        return true;
    }
    std::vector<std::vector<std::string>> entries;
};

void AddCounted(std::vector<std::uint8_t>& bytes, std::uint16_t tag, const std::string& text, int claimed = -1)
{
    const std::uint16_t length =
        claimed < 0 ? static_cast<std::uint16_t>(text.size()) : static_cast<std::uint16_t>(claimed);
    bytes.push_back('#');
    bytes.push_back(static_cast<std::uint8_t>(tag));
    bytes.push_back(static_cast<std::uint8_t>(tag >> 8));
    bytes.push_back(static_cast<std::uint8_t>(length));
    bytes.push_back(static_cast<std::uint8_t>(length >> 8));
    bytes.insert(bytes.end(), text.begin(), text.end());
}

TEST(ExchangeMessage, OneEntryPerPartAndCutValuesSkipped)
{
    CRecordingLogBin log;
    VRK::Util::CVRKLogBin::SetProcessLogBin(&log);

    std::vector<std::uint8_t> bytes;
    AddCounted(bytes, 55010, std::string("NSE\0junk", 8));
    AddCounted(bytes, 55110,
               "Market opens late\xFE"
               "Session extended\xFE");
    VRK::Base::CTagValueReader reader(bytes.data(), bytes.size());
    ParseExchangeMessage(reader);

    std::vector<std::uint8_t> cut;
    AddCounted(cut, 55010, "BSE");
    AddCounted(cut, 55110, "whole text");
    AddCounted(cut, 55110, "cut", 200);  // claims more than the message holds
    VRK::Base::CTagValueReader cutReader(cut.data(), cut.size());
    ParseExchangeMessage(cutReader);
    VRK::Util::CVRKLogBin::SetProcessLogBin(nullptr);

    using Entry = std::vector<std::string>;
    ASSERT_EQ(log.entries.size(), 3u);
    EXPECT_EQ(log.entries[0], (Entry{"ExMsg", "NSE", "Market opens late"}));
    EXPECT_EQ(log.entries[1], (Entry{"ExMsg", "NSE", "Session extended"}));
    EXPECT_EQ(log.entries[2], (Entry{"ExMsg", "BSE", "whole text"}));
}

}  // namespace
