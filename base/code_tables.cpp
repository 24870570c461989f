#include "base/code_tables.h"

#include <array>

namespace VRK::Base {
namespace {

// Texts are string literals, so a view's data() is zero-terminated and lives for the run.
struct CodeText {
    std::int32_t code;
    std::string_view text;
};

struct InstrumentRow {
    std::string_view text;
    std::int32_t code;
    std::int32_t group;
};

struct TextClass {
    std::string_view text;
    std::int32_t instrumentClass;
};

// The value of the first row whose key matches, or `unknown`.
template <class Row, std::size_t N, class Key, class Value>
Value Lookup(const std::array<Row, N>& table, Key Row::*key, Value Row::*value, Key wanted, Value unknown)
{
    for (const Row& row : table) {
        if (row.*key == wanted) {
            return row.*value;
        }
    }
    return unknown;
}

template <std::size_t N>
const char* NameOf(const std::array<CodeText, N>& table, std::int32_t code, std::string_view unknown)
{
    return Lookup(table, &CodeText::code, &CodeText::text, code, unknown).data();
}

template <std::size_t N>
std::int32_t CodeOf(const std::array<CodeText, N>& table, std::string_view text, std::int32_t unknown)
{
    return Lookup(table, &CodeText::text, &CodeText::code, text, unknown);
}

// A duplicate code or text would make one direction of a table disagree with the other.
template <std::size_t N>
constexpr bool Unique(const std::array<CodeText, N>& table)
{
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (table[i].code == table[j].code || table[i].text == table[j].text) {
                return false;
            }
        }
    }
    return true;
}

constexpr std::array<CodeText, 15> kOrderTypes{{
    {1, "Market"},
    {2, "Limit"},
    {3, "StopMarket"},
    {4, "StopLimit"},
    {11, "OCO"},
    {74, "MIT"},
    {78, "NegotiatedDealOrder"},
    {80, "PreOpenOrder"},
    {82, "MITLimit"},
    {87, "AuctionBuyIn"},
    {88, "Auction"},
    {89, "AuctionTradingBuyIn"},
    {90, "AuctionTradingSellOut"},
    {101, "MultiLeg"},
    {102, "Spread"},
}};
static_assert(Unique(kOrderTypes));

constexpr std::array<CodeText, 22> kOrderSources{{
    {0, "Manual"},        {1, "TOD"},
    {2, "TOD_Dynamic"},   {3, "Dynamic"},
    {4, "Scale"},         {5, "Spinner"},
    {6, "API"},           {7, "ManualAPI"},
    {8, "RuleWriter"},    {9, "BulkOrder"},
    {10, "BracketOrder"}, {11, "Option"},
    {12, "NetPosition"},  {13, "PreOpen"},
    {14, "External"},     {15, "Local"},
    {16, "CarryForward"}, {17, "BonusSplit"},
    {18, "Auction"},      {19, "PortFolio"},
    {20, "SCALE_FR"},     {21, "Script_ID_Change"},
}};
static_assert(Unique(kOrderSources));

constexpr std::array<CodeText, 11> kOpenClose{{
    {1, "Open"},
    {2, "Close"},
    {3, "ForceClose"},
    {4, "CloseToday"},
    {5, "CloseYesterday"},
    {6, "ForceOff"},
    {7, "LocalForceClose"},
    {8, "BORROW"},
    {9, "RECALL"},
    {10, "LEND"},
    {11, "REPAY"},
}};
static_assert(Unique(kOpenClose));

constexpr std::array<CodeText, 15> kUserTypes{{
    {1, "Admin"},
    {2, "Manager"},
    {3, "Client"},
    {4, "Surveillance"},
    {5, "DataStorage"},
    {6, "Mobile"},
    {7, "SubAdmin"},
    {8, "BackOffice"},
    {9, "Spin"},
    {10, "ConnectionAdmin"},
    {11, "UserAdmin"},
    {12, "ApplicationManager"},
    {13, "Member"},
    {14, "Branch"},
    {15, "Web"},
}};
static_assert(Unique(kUserTypes));

constexpr std::array<CodeText, 1> kProducts{{
    {PRODUCT_INTRADAY, "INTRADAY"},
}};

constexpr std::array<CodeText, 2> kSides{{
    {SIDE_BUY, "Buy"},
    {SIDE_SELL, "Sell"},
}};

constexpr std::array<CodeText, 5> kOptionTypes{{
    {OPTION_TYPE_CE, "CE"},
    {OPTION_TYPE_PE, "PE"},
    {OPTION_TYPE_CA, "CA"},
    {OPTION_TYPE_PA, "PA"},
    {OPTION_TYPE_XX, "XX"},
}};
static_assert(Unique(kOptionTypes));

constexpr std::array<CodeText, 7> kSessionStates{{
    {0, "Disconnect"},
    {1, "GatewayLogin"},
    {2, "ExchangeLogin"},
    {3, "PreOpen"},
    {4, "Open"},
    {5, "PostOpen"},
    {6, "Close"},
}};
static_assert(Unique(kSessionStates));

constexpr std::int32_t kIndex = INSTRUMENT_GROUP_INDEX;
constexpr std::int32_t kCash = INSTRUMENT_GROUP_CASH;
constexpr std::int32_t kFut = INSTRUMENT_GROUP_FUTURE;
constexpr std::int32_t kOpt = INSTRUMENT_GROUP_OPTION;
constexpr std::int32_t kSpread = INSTRUMENT_GROUP_SPREAD;

constexpr std::array<InstrumentRow, 40> kInstruments{{
    {"EQUITY", 1, kCash},   {"FUTIDX", 2, kFut},   {"FUTSTK", 3, kFut},     {"OPTSTK", 4, kOpt},
    {"OPTIDX", 5, kOpt},    {"FUTCUR", 6, kFut},   {"OPTCUR", 7, kOpt},     {"INDEX", 8, kIndex},
    {"FUTCOM", 9, kFut},    {"FUTIRT", 10, kFut},  {"FUTIRC", 11, kFut},    {"COMMODITY", 12, kCash},
    {"FUTURE", 13, kFut},   {"OPTION", 14, kOpt},  {"FUTIVX", 15, kFut},    {"SPREAD", 16, kSpread},
    {"AUCTION", 17, kCash}, {"OPTCOM", 18, kOpt},  {"FUTIRD", 19, kFut},    {"UNDCUR", 20, kCash},
    {"UNDSTK", 21, kCash},  {"UNDIRC", 22, kCash}, {"UNDCOM", 23, kCash},   {"FUTBLN", 24, kFut},
    {"FUTENR", 25, kFut},   {"FUTMET", 26, kFut},  {"CURRENCY", 27, kCash}, {"UNDIRD", 28, kCash},
    {"OPTIRC", 29, kOpt},   {"UNDIRT", 30, kCash}, {"OPTBLN", 31, kOpt},    {"FUTAGR", 32, kFut},
    {"FUTBAS", 33, kFut},   {"OPTBAS", 34, kOpt},  {"EQTYDR", 35, kCash},   {"USAIDR", 36, kCash},
    {"FUTIRF", 37, kFut},   {"OPTIRD", 38, kOpt},  {"OPTFUT", 39, kOpt},    {"MLEG", INSTRUMENT_MLEG, kSpread},
}};

// Texts whose class is not EQUITY. CURRENCY, UNDIRD and UNDIRT trade like futures
// although their type's group is cash; OPTORD is a class text without a type of its own.
constexpr std::array<TextClass, 28> kInstrumentClasses{{
    {"FUTURE", INSTRUMENT_FUTURE},   {"FUTCOM", INSTRUMENT_FUTURE}, {"FUTCUR", INSTRUMENT_FUTURE},
    {"FUTIDX", INSTRUMENT_FUTURE},   {"FUTSTK", INSTRUMENT_FUTURE}, {"FUTIRC", INSTRUMENT_FUTURE},
    {"FUTIRD", INSTRUMENT_FUTURE},   {"FUTIRT", INSTRUMENT_FUTURE}, {"FUTIVX", INSTRUMENT_FUTURE},
    {"FUTBLN", INSTRUMENT_FUTURE},   {"FUTENR", INSTRUMENT_FUTURE}, {"FUTMET", INSTRUMENT_FUTURE},
    {"FUTAGR", INSTRUMENT_FUTURE},   {"FUTBAS", INSTRUMENT_FUTURE}, {"FUTIRF", INSTRUMENT_FUTURE},
    {"CURRENCY", INSTRUMENT_FUTURE}, {"UNDIRD", INSTRUMENT_FUTURE}, {"UNDIRT", INSTRUMENT_FUTURE},
    {"OPTION", INSTRUMENT_OPTION},   {"OPTCOM", INSTRUMENT_OPTION}, {"OPTCUR", INSTRUMENT_OPTION},
    {"OPTIDX", INSTRUMENT_OPTION},   {"OPTSTK", INSTRUMENT_OPTION}, {"OPTIRC", INSTRUMENT_OPTION},
    {"OPTBLN", INSTRUMENT_OPTION},   {"OPTBAS", INSTRUMENT_OPTION}, {"OPTFUT", INSTRUMENT_OPTION},
    {"OPTORD", INSTRUMENT_OPTION},
}};

}  // namespace

const char* OrderTypeName(std::uint8_t code) { return NameOf(kOrderTypes, code, ""); }

std::uint8_t OrderTypeFromText(std::string_view text)
{
    return static_cast<std::uint8_t>(CodeOf(kOrderTypes, text, 0));
}

const char* OrderSourceName(std::int32_t code) { return NameOf(kOrderSources, code, "None"); }

std::int32_t OrderSourceFromText(std::string_view text) { return CodeOf(kOrderSources, text, ORDER_SOURCE_MANUAL); }

const char* OpenCloseName(std::uint8_t code) { return NameOf(kOpenClose, code, "NONE"); }

std::uint8_t OpenCloseFromText(std::string_view text) { return static_cast<std::uint8_t>(CodeOf(kOpenClose, text, 0)); }

const char* UserTypeName(std::int32_t code) { return NameOf(kUserTypes, code, ""); }

std::int32_t ProductCodeFromText(std::string_view text) { return CodeOf(kProducts, text, PRODUCT_CARRY_FORWARD); }

std::int32_t SideFromText(std::string_view text) { return CodeOf(kSides, text, SIDE_NONE); }

std::int32_t OptionTypeFromText(std::string_view text) { return CodeOf(kOptionTypes, text, OPTION_TYPE_NONE); }

const char* SessionStateName(std::int32_t code) { return NameOf(kSessionStates, code, ""); }

std::int32_t InstrumentTypeFromText(std::string_view text)
{
    return Lookup(kInstruments, &InstrumentRow::text, &InstrumentRow::code, text, 0);
}

std::int32_t InstrumentGroupOf(std::int32_t code)
{
    return Lookup(kInstruments, &InstrumentRow::code, &InstrumentRow::group, code, INSTRUMENT_GROUP_NONE);
}

std::int32_t InstrumentClassFromText(std::string_view text)
{
    return Lookup(kInstrumentClasses, &TextClass::text, &TextClass::instrumentClass, text, INSTRUMENT_EQUITY);
}

}  // namespace VRK::Base
