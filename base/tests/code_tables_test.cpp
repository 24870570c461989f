/*
 * Checks the tables that turn order, session, user and instrument codes into names and back. One
 * test walks codes 0 to 255 and sends every name it finds through the reverse function; the others
 * are tables of single cases run through function pointers, so functions of one shape share a
 * loop. Small wrappers widen the byte-sized functions to that shape. The rows lean on the edges:
 * the last known code, the one after it, wrong letter case, and the value an unknown text falls
 * back to.
 */
#include "base/code_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace VRK::Base {
namespace {

// Every known name must come back as its own code, so import and display agree.
TEST(CodeTables, NamesReadBackAsTheirCodes)
{
    // The counts keep the loop honest: a table that lost its names would skip every check and
    // still pass.
    int orderTypes = 0, sources = 0, openClose = 0;
    for (int code = 0; code <= 255; ++code) {
        // Order types and open/close codes are single bytes, so this range covers all their
        // values; order sources are 32-bit and are tried only this far.
        const auto c8 = static_cast<std::uint8_t>(code);
        if (std::string_view name = OrderTypeName(c8); !name.empty()) {
            EXPECT_EQ(OrderTypeFromText(name), c8) << name;
            ++orderTypes;
        }
        // The fallback name has to be left out: code 12 also prints NONE, and NONE reads back as
        // 0, not 12.
        if (std::string_view name = OpenCloseName(c8); name != "NONE") {
            EXPECT_EQ(OpenCloseFromText(name), c8) << name;
            ++openClose;
        }
        // Likewise "None" is what unknown sources print, and it reads back as manual.
        if (std::string_view name = OrderSourceName(code); name != "None") {
            EXPECT_EQ(OrderSourceFromText(name), code) << name;
            ++sources;
        }
    }
    EXPECT_EQ(orderTypes, 15);
    EXPECT_EQ(openClose, 11);
    // Codes 0 to 21, with Manual at 0 counted, since zero is a real source here.
    EXPECT_EQ(sources, 22);
}

struct NameCase {
    // Takes 32 bits so that one pointer type serves all the tables, negative codes included.
    const char* (*name)(std::int32_t);
    std::int32_t code;
    const char* expected;
};

// A function taking a byte cannot be stored in a pointer to one taking 32 bits, hence the two
// wrappers. The cast drops the higher bits, so rows using them must stay within 0 to 255.
const char* OrderTypeName32(std::int32_t code) { return OrderTypeName(static_cast<std::uint8_t>(code)); }
const char* OpenCloseName32(std::int32_t code) { return OpenCloseName(static_cast<std::uint8_t>(code)); }

TEST(CodeTables, CodeToText)
{
    // Unknown codes differ by table: an empty text for order types, user types and session states,
    // but None or NONE for sources and open/close.
    const NameCase cases[] = {
        {OrderTypeName32, 1, "Market"},
        {OrderTypeName32, 74, "MIT"},
        {OrderTypeName32, 102, "Spread"},
        {OrderTypeName32, 0, ""},
        {OrderTypeName32, 5, ""},
        {OrderSourceName, 0, "Manual"},
        {OrderSourceName, 21, "Script_ID_Change"},
        {OrderSourceName, 22, "None"},
        {OrderSourceName, -1, "None"},
        {OpenCloseName32, 0, "NONE"},
        {OpenCloseName32, 7, "LocalForceClose"},
        {OpenCloseName32, 11, "REPAY"},
        {OpenCloseName32, 12, "NONE"},
        {UserTypeName, 1, "Admin"},
        {UserTypeName, 12, "ApplicationManager"},
        {UserTypeName, 15, "Web"},
        {UserTypeName, 0, ""},
        {UserTypeName, 16, ""},
        {SessionStateName, 0, "Disconnect"},
        {SessionStateName, 3, "PreOpen"},
        {SessionStateName, 6, "Close"},
        {SessionStateName, 7, ""},
        {SessionStateName, -1, ""},
    };
    for (const NameCase& c : cases) {
        // STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses.
        EXPECT_STREQ(c.name(c.code), c.expected) << "code " << c.code;
    }
}

struct TextCase {
    std::int32_t (*fromText)(std::string_view);
    std::string text;
    std::int32_t expected;
};

std::int32_t OrderType32(std::string_view text) { return OrderTypeFromText(text); }
std::int32_t OpenClose32(std::string_view text) { return OpenCloseFromText(text); }

TEST(CodeTables, TextToCodeComparesWholeTextCaseSensitively)
{
    // A miss is not an error but gives the table's fallback: manual for sources, carry forward for
    // products, equity for classes, zero or none elsewhere. The class cannot be told from a
    // prefix: UNDIRT is a future while UNDCUR is equity.
    const TextCase cases[] = {
        {OrderType32, "Market", 1},
        {OrderType32, "market", 0},
        {OrderType32, "Market ", 0},
        {OrderType32, "", 0},
        {OrderType32, "AuctionTradingSellOut", 90},
        {OrderSourceFromText, "TOD_Dynamic", 2},
        {OrderSourceFromText, "Unknown", ORDER_SOURCE_MANUAL},
        {OrderSourceFromText, "None", ORDER_SOURCE_MANUAL},
        {OpenClose32, "NONE", 0},
        {OpenClose32, "BORROW", 8},
        {OpenClose32, "borrow", 0},
        {ProductCodeFromText, "INTRADAY", PRODUCT_INTRADAY},
        {ProductCodeFromText, "Intraday", PRODUCT_CARRY_FORWARD},
        {ProductCodeFromText, "", PRODUCT_CARRY_FORWARD},
        {SideFromText, "Buy", SIDE_BUY},
        {SideFromText, "Sell", SIDE_SELL},
        {SideFromText, "BUY", SIDE_NONE},
        {OptionTypeFromText, "CE", OPTION_TYPE_CE},
        {OptionTypeFromText, "PA", OPTION_TYPE_PA},
        {OptionTypeFromText, "XX", OPTION_TYPE_XX},
        {OptionTypeFromText, "ce", OPTION_TYPE_NONE},
        {InstrumentTypeFromText, "EQUITY", 1},
        {InstrumentTypeFromText, "OPTFUT", 39},
        {InstrumentTypeFromText, "MLEG", 3001},
        {InstrumentTypeFromText, "OPTORD", 0},
        {InstrumentTypeFromText, "equity", 0},
        {InstrumentClassFromText, "FUTIDX", INSTRUMENT_FUTURE},
        {InstrumentClassFromText, "CURRENCY", INSTRUMENT_FUTURE},
        {InstrumentClassFromText, "UNDIRT", INSTRUMENT_FUTURE},
        {InstrumentClassFromText, "OPTORD", INSTRUMENT_OPTION},
        {InstrumentClassFromText, "OPTFUT", INSTRUMENT_OPTION},
        {InstrumentClassFromText, "UNDCUR", INSTRUMENT_EQUITY},
        {InstrumentClassFromText, "MLEG", INSTRUMENT_EQUITY},
        {InstrumentClassFromText, "", INSTRUMENT_EQUITY},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(c.fromText(c.text), c.expected) << '"' << c.text << '"';
    }
}

// A text that is a known one with a zero byte inside is not that text.
TEST(CodeTables, EmbeddedZeroIsPartOfTheText) { EXPECT_EQ(SideFromText(std::string_view("Buy\0x", 5)), SIDE_NONE); }

TEST(CodeTables, InstrumentGroups)
{
    // Type codes are not contiguous: 39 is an option, 40 belongs to no group, and 3001 is a spread
    // while 3000 is nothing.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {1, INSTRUMENT_GROUP_CASH},    {2, INSTRUMENT_GROUP_FUTURE},    {5, INSTRUMENT_GROUP_OPTION},
        {8, INSTRUMENT_GROUP_INDEX},   {16, INSTRUMENT_GROUP_SPREAD},   {27, INSTRUMENT_GROUP_CASH},
        {39, INSTRUMENT_GROUP_OPTION}, {3001, INSTRUMENT_GROUP_SPREAD}, {0, INSTRUMENT_GROUP_NONE},
        {-1, INSTRUMENT_GROUP_NONE},   {40, INSTRUMENT_GROUP_NONE},     {3000, INSTRUMENT_GROUP_NONE},
    };
    for (const auto& [code, group] : cases) {
        EXPECT_EQ(InstrumentGroupOf(code), group) << "code " << code;
    }
}

// The class follows trading behaviour, the group the type: the two differ for CURRENCY.
TEST(CodeTables, CurrencyClassDiffersFromItsGroup)
{
    EXPECT_EQ(InstrumentClassFromText("CURRENCY"), INSTRUMENT_FUTURE);
    // Goes from text to type code to group, the way a caller holding only the name has to.
    EXPECT_EQ(InstrumentGroupOf(InstrumentTypeFromText("CURRENCY")), INSTRUMENT_GROUP_CASH);
}

}  // namespace
}  // namespace VRK::Base
