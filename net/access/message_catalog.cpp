/*
 * Holds a constant table that pairs request codes with response codes and names, and looks rows up
 * in either direction. FindRow finds a request code by binary search and serves Find,
 * AppendFromCatalog and the compile-time checks alike, while a response code is found by a scan
 * from the top. The lookups rest on strictly rising request codes and unrepeated response codes,
 * and the build stops when an edit breaks either rule. Nothing changes the table at run time, so
 * lookups need no lock and row pointers stay valid throughout.
 */
#include "net/access/message_catalog.h"

#include <algorithm>
#include <array>

namespace VRK::Net {
namespace {

// Names are the protocol's own, spelling and blanks included: they appear in the text
// log and on the start-up page, where support staff search for them.
constexpr std::array<MessageCatalogRow, 150> kCatalog{{
    {104, 105, "Gateway Request", "Gateway Response"},
    {110, 112, "UserMap Request", "UserMap Response"},
    {114, 115, "User Master Request", "User Master Response"},
    {117, 119, "Group Request", "Group Response"},
    {120, 122, "Group Item Request", "Group Item Response"},
    {123, 125, "Server Master Request", "Server Master Response"},
    {126, 128, "Dealer Request", "Dealer Response"},
    {131, 132, "Client Status Request", "Client Status Response"},
    {137, 139, "Surveillance Watch Request", "Surveillance Watch Response"},
    {140, 142, "Chart Data Request", "Chart Data Response"},
    {143, 144, "Pre Login Request", "Pre Login Response"},
    {160, 162, "Property Request", "Property Response"},
    {164, 166, "Spin Request", "Spin Response"},
    {168, 170, "Spin Leg Request", "Spin Leg Response"},
    {180, 181, "Clearing Group Request", "Clearing Group Response"},
    {183, 184, "Feature Request", "Feature Response"},
    {186, 187, "Holding Request", "Holding Response"},
    {189, 190, "Surveillance Report Request", "Surveillance Report Response"},
    {200, 0, "Download Complete", ""},
    {202, 203, "Security QueAns Request", "Security QueAns Response"},
    {205, 206, "Login 2FA Request", "Login 2FA Response"},
    {210, 211, "Login Request", "Login Response"},
    {215, 216, "Clearing Group Balance Request", "Clearing Group Balance Response"},
    {221, 222, "UseFul Detail Request", "UseFul Detail Response"},
    {224, 225, "Application Manager Request", "Application Manager Response"},
    {226, 228, "Order Log Request", "Order Log Response"},
    {229, 231, "Bank Detail Request", "Bank Detail Response"},
    {233, 235, "Gateway Default Property Request", "Gateway Default Property Response"},
    {236, 237, "Gateway Property Request", "Gateway Property Response"},
    {238, 240, "Template Request", "Template Response"},
    {241, 243, "Script Filter Request", "Script Filter Response"},
    {244, 246, "Rms Rules Request", "Rms Rules Response"},
    {248, 250, "Free Scripts Request", "Free Scripts Response"},
    {256, 257, "Single Master Request", "Single Master Response"},
    {259, 261, "SquareOff Parameter Request", "SquareOff Parameter Response"},
    {264, 265, "Gateway Status Request", "Gateway Status Response"},
    {267, 268, "Exchange File Import Request", "Exchange File Import Response"},
    {269, 271, "Dealer Branch Request", "Dealer Branch Response"},
    {273, 274, "RMS File Import Request", "RMS File Import Response"},
    {276, 277, "Exchange Client Permission Request", "Exchange Client Permission Response"},
    {281, 283, "Property User Global Request", "Property User Global Response"},
    {286, 287, "Exchange Client CTCLID Request", "Exchange Client CTCLID Response"},
    {291, 292, "Server Status Request", "Server Status Response"},
    {298, 300, "Restrict Scripts Request", "Restrict Scripts Response"},
    {305, 306, "Exchange Client TermInfo Request", "Exchange Client TermInfo Response"},
    {310, 312, "Brokerage Template Request", "Brokerage Template Response"},
    {313, 315, "Brokerage Script Filter  Request", "Brokerage Script Filter Response"},
    {316, 318, "Brokerage Rules Request", "Brokerage Rules Response"},
    {319, 320, "Symbol NetQty Request", "Symbol NetQty Response"},
    {321, 323, "QtyVal Restrication Request", "QtyVal Restrication Response"},
    {329, 331, "Expiry Allowed Block Request", "Expiry Allowed Block Response"},
    {335, 337, "RB Request", "RB Response"},
    {341, 342, "UserID Validation Request", "UserID Validation Response"},
    {343, 344, "Gateway Parameter Request", "Gateway Parameter Response"},
    {363, 365, "AdditionalMargin Request", "AdditionalMargin Response"},
    {372, 374, "SymbolInfo Master Request", "SymbolInfo Master Response"},
    {375, 376, "System Time Request", "System Time Response"},
    {377, 379, "Exchange Order Type Validity Request", "Exchange Order Type Validity Response"},
    {380, 382, "Order Type Validity Request", "Order Type Validity Response"},
    {389, 391, "AccessProperty Request", "AccessProperty Response"},
    {395, 397, "OTPNewPassword Request", "OTPNewPassword Response"},
    {398, 400, "BrokerInfo Request", "BrokerInfo Response"},
    {401, 403, "Trade To Trade Restrict Request", "Trade To Trade Restrict Response"},
    {410, 412, "DPDetail Request", "DPDetail Response"},
    {413, 415, "RMSPriceProtection Request", "RMSPriceProtection Response"},
    {420, 422, "GlobalActive Request", "GlobalActive Response"},
    {430, 432, "ReverseSpinNetPosition Request", "ReverseSpinNetPosition Response"},
    {434, 436, "BanScript Allow Request", "BanScript Allow Response "},
    {440, 442, "Strategy Rules Request", "Strategy Rules Response"},
    {446, 448, "Slicing Request", "Slicing Response"},
    {470, 472, "Exposure Margin Request", "Exposure Margin Response"},
    {476, 478, "MWPL Request", "MWPL Response"},
    {482, 484, "MWPL Master Data Request", "MWPL Master Data Response"},
    {505, 507, "ErrorReport Request", "ErrorReport Response"},
    {512, 514, "User Define VarExposure Margin Request", "User Define VarExposure Margin Response"},
    {519, 520, "PTRAExpReport Request", "PTRAExpReport Response"},
    {524, 525, "TBTStreamInfo Request", "TBTStreamInfo Response"},
    {530, 532, "Exchange Transaction Type Request", "Exchange Transaction Type Response"},
    {543, 545, "User SettleMent Request", "User SettleMent Response"},
    {549, 550, "Exchange Transaction Type All Request", "Exchange Transaction Type All Response"},
    {551, 553, "Default SettleMent Property Request", "Default SettleMent Property Response"},
    {5004, 5005, "Security Request", "Security Response"},
    {5009, 5010, "User Exchange Request", "User Exchange Response"},
    {5012, 5014, "BroadCast Filter Request", "BroadCast Filter Response"},
    {5016, 5018, "TBT BroadCast Request", "TBT BroadCast Response"},
    {5021, 5022, "Auction Security Request", "Auction Security Response"},
    {5148, 5151, "ScriptAlert Request", "ScriptAlert Response"},
    {5152, 5155, "ScriptAlertReminder Request", "ScriptAlertReminder Response"},
    {7000, 7002, "Master Request", "Master Response"},
    {7004, 7004, "MCX Master Request", "MCX Master Response"},
    {7006, 7007, "Full Master Request", "Full Master Response"},
    {7009, 7011, "Half Master Request", "Half Master Response"},
    {7012, 7014, "Span Master Request", "Span Master Response"},
    {7015, 7016, "Span Exchanges Request", "Span Exchanges Response"},
    {7020, 7022, "Multi Leg Master Request", "Multi Leg Master Response"},
    {8000, 8002, "Order Download Request", "Order Download Response"},
    {8110, 8112, "Trade Download Request", "Trade Download Response"},
    {8113, 8115, "Trade History Request", "Trade History Response"},
    {8116, 8117, "Security Info Request", "Security Info Response"},
    {8120, 8122, "Strategy Info Request", "Strategy Info Response"},
    {8123, 8125, "Trade Download Gateway Request", "Trade Download Gateway Response"},
    {8130, 8132, "Order Validation Request", "Order Validation Response"},
    {8133, 8135, "Trade Validation Request", "Trade Validation Response"},
    {9105, 9107, "Modify Trade Offline Request", "Modify Trade Offline Response"},
    {9109, 9110, "Net Position History Request", "Net Position History Response"},
    {9130, 9131, "Open Position Request", "Open Position Response"},
    {9140, 9141, "Turn Over Request", "Turn Over Response"},
    {9150, 9152, "DropCopy Trade Request", "DropCopy Trade Response"},
    {9153, 9155, "Order History Request", "Order History Response"},
    {9166, 9169, "EOD Settle NetPos Request", "EOD Settle NetPos Response"},
    {9213, 9214, "Dll List Request", "Dll List Response"},
    {9216, 9217, "User DLL Request", "User DLL Response"},
    {9218, 9219, "Map DLL Request", "Map DLL Response"},
    {9220, 9221, "UnMap DLL Request", "UnMap DLL Response"},
    {9225, 9226, "Dll Update Request", "Dll Update Response"},
    {9227, 9211, "Default DLL Request", "Default DLL Response"},
    {9228, 9230, "User DLL List Request", "User DLL List Response"},
    {9235, 9238, "File Upload Request", "File Upload Response"},
    {9247, 9248, "Chat Message Request", "Chat Message Response"},
    {25001, 25003, "Insert Script Request", "Insert Script Response"},
    {25004, 25006, "Event Message Request", "Event Message Response"},
    {25007, 25009, "Security List Request", "Security List Response"},
    {25010, 25012, "Option Chain Master Request", "Option Chain Master Response"},
    {25013, 25015, "Option Future Master Request", "Option Future Master Response"},
    {25016, 25018, "Option Chain Option Master Request", "Option Chain Option Master Response"},
    {25020, 25022, "User Preferences Request", "User Preferences Response"},
    {60003, 60005, "Position Request", "Position Response"},
    {60006, 60008, "Master Request", "Master Response"},
    {60011, 60013, "Spread Book Request", "Spread Book Response"},
    {60012, 60014, "Spread Column Header Request", "Spread Column Header Response"},
    {60016, 60017, "Position Conversion Request", "Position Conversion Response"},
    {60018, 60019, "AdHock Request", "AdHock Response"},
    {60027, 60028, "Gateway DLL Info Request", "Gateway DLL Info Response"},
    {60029, 60031, "Ban Script Request", "Ban Script Response"},
    {60032, 60033, "Ban Script Import Request", "Ban Script Import Response"},
    {60034, 60036, "Participant Master Request", "Participant Master Response"},
    {60037, 60039, "Participant Maped Code Request", "Participant Maped Code Response"},
    {60042, 60041, "Strategy Master Request", "Strategy Master Response"},
    {60047, 60048, "Master Time Request", "Master Time Response"},
    {60049, 60051, "Korvu BackGround Picture Request", "Korvu BackGround Picture Response"},
    {60069, 60071, "BhavCopy Request", "BhavCopy Response"},
    {60074, 60075, "SymbolInfo Master Time Request", "SymbolInfo Master Time Response"},
    {60076, 60078, "Market Status Request", "Market Status Response"},
    {60079, 60081, "Holiday Request", "Holiday Response"},
    {60085, 60087, "DefaultTemplate Request", "DefaultTemplate Response"},
    {60088, 60090, "OptionVolatility Request", "OptionVolatility Response"},
    {60092, 60093, "OptionVolatilityTime Request", "OptionVolatilityTime Response"},
    {60095, 60097, "WebApi Application Request", "WebApi Application Response"},
    {60112, 60114, "UnderLineMaster Request", "UnderLineMaster Response"},
    {60115, 60116, "UnderLineMasterTime Request", "UnderLineMasterTime Response"},
}};

// Compares each row with the one before it, which is enough to prove the whole table sorted. The
// array size is written out as 150, so a new row needs that number raised as well as its right
// place: a request 204 would go between 202 and 205.
constexpr bool Ascending()
{
    // Starts at 1 because the body looks back at row i - 1.
    for (std::size_t i = 1; i < kCatalog.size(); ++i) {
        // Equal codes fail too. With two rows for 210 the binary search would stop at the first,
        // and the second could not be reached by its request code.
        if (kCatalog[i - 1].RequestCode >= kCatalog[i].RequestCode) {
            return false;
        }
    }
    return true;
}
// Without this check a misplaced row would still compile, and the search could then miss it or its
// neighbours and report a known request as unknown.
static_assert(Ascending(), "the catalogue is searched by halves: keep it sorted, one row per request");

// Compares response codes alone. Names may repeat: 7000 and 60006 are both called "Master
// Request", so a name does not identify a row.
constexpr bool ResponsesUnique()
{
    for (std::size_t i = 0; i < kCatalog.size(); ++i) {
        // Starting past i keeps a row from being compared with itself and meets each pair once:
        // 150 * 149 / 2 = 11,175 comparisons, all done by the compiler in the assertion below.
        for (std::size_t j = i + 1; j < kCatalog.size(); ++j) {
            // Code 0 is compared like any other, so the table has room for a single row with
            // response 0, which is the one for request 200.
            if (kCatalog[i].ResponseCode == kCatalog[j].ResponseCode) {
                return false;
            }
        }
    }
    return true;
}
// FindByResponse stops at its first match, so a repeated response code would hide the later row
// behind the earlier one.
static_assert(ResponsesUnique());

// Finds the first row whose request code is not below the wanted one, then checks that it is an
// exact match. For 210 the search lands on 210 and returns that row. For 136 it lands on 137, the
// next code up, and the result is null. Being constexpr, the same search serves the assertions
// below and the calls at run time.
constexpr const MessageCatalogRow* FindRow(MessageCode requestCode)
{
    // The comparison takes a row on the left and a bare code on the right, as lower_bound calls
    // it, so no dummy row is needed to hold the code. With 150 rows the search takes about eight
    // comparisons.
    const auto found =
        std::lower_bound(kCatalog.begin(), kCatalog.end(), requestCode,
                         [](const MessageCatalogRow& row, MessageCode code) { return row.RequestCode < code; });
    // The end test has to come first: a code above 60115, the last request, yields end(), which
    // must not be dereferenced. Taking the address of the dereferenced iterator gives a plain
    // pointer into the table.
    return found != kCatalog.end() && found->RequestCode == requestCode ? &*found : nullptr;
}

// True when the request has a row and that row names exactly this response. An unknown request
// gives false rather than a null dereference, so a failed check shows up as a failed assertion.
constexpr bool IsPair(MessageCode request, MessageCode response)
{
    const MessageCatalogRow* row = FindRow(request);
    // The response has to be read from the row because it does not follow from the request by a
    // fixed step: 104 pairs with 105, 110 with 112, 5148 with 5151, and 60042 with the lower
    // 60041.
    return row != nullptr && row->ResponseCode == response;
}

// A weaker check than IsPair, for a request code whose response is not compared with a constant.
constexpr bool IsRequest(MessageCode request) { return FindRow(request) != nullptr; }

// The named codes the session uses must be the catalogue's pairs.
static_assert(IsPair(MSG_PRE_LOGIN_REQUEST, MSG_PRE_LOGIN_RESPONSE));
// The 0 must match the row's own response code. Row 200 has response 0 and an empty response name,
// so giving it a real response later means changing this line as well.
static_assert(IsPair(MSG_DOWNLOAD_COMPLETE_REQUEST, 0));
// The order of the arguments matters: 202 with 203 passes, but 203 with 202 fails because 203 is
// not a request code in the table.
static_assert(IsPair(MSG_SECURITY_QUEANS_REQUEST, MSG_SECURITY_QUEANS_RESPONSE));
static_assert(IsPair(MSG_LOGIN_2FA_REQUEST, MSG_LOGIN_2FA_RESPONSE));
static_assert(IsPair(MSG_LOGIN_REQUEST, MSG_LOGIN_RESPONSE));
static_assert(IsPair(MSG_EXCHANGE_CLIENT_PERMISSION_REQUEST, MSG_EXCHANGE_CLIENT_PERMISSION_RESPONSE));
// Only the request is looked up here, so a change to the response code in its row would not stop
// the build at this line.
static_assert(IsRequest(MSG_SURVEILLANCE_WATCH_REQUEST));
static_assert(IsPair(MSG_SYMBOL_INFO_MASTER_REQUEST, MSG_SYMBOL_INFO_MASTER_RESPONSE));
static_assert(IsPair(MSG_SYSTEM_TIME_REQUEST, MSG_SYSTEM_TIME_RESPONSE));
static_assert(IsPair(MSG_ACCESS_PROPERTY_REQUEST, MSG_ACCESS_PROPERTY_RESPONSE));
static_assert(IsPair(MSG_OTP_NEW_PASSWORD_REQUEST, MSG_OTP_NEW_PASSWORD_RESPONSE));
static_assert(IsPair(MSG_BROKER_INFO_REQUEST, MSG_BROKER_INFO_RESPONSE));
static_assert(IsPair(MSG_SLICING_REQUEST, MSG_SLICING_RESPONSE));
static_assert(IsPair(MSG_ERROR_REPORT_REQUEST, MSG_ERROR_REPORT_RESPONSE));
// Either complete pair named "Master Request" would pass, 7000 with 7002 or 60006 with 60008, but
// a mixture such as 7000 with 60008 would not.
static_assert(IsPair(MSG_MASTER_REQUEST, MSG_MASTER_RESPONSE));
static_assert(IsPair(MSG_ORDER_DOWNLOAD_REQUEST, MSG_ORDER_DOWNLOAD_RESPONSE));
static_assert(IsPair(MSG_TRADE_DOWNLOAD_REQUEST, MSG_TRADE_DOWNLOAD_RESPONSE));
static_assert(IsPair(MSG_TRADE_HISTORY_REQUEST, MSG_TRADE_HISTORY_RESPONSE));
static_assert(IsPair(MSG_DLL_UPDATE_REQUEST, MSG_DLL_UPDATE_RESPONSE));
static_assert(IsPair(MSG_USER_PREFERENCES_REQUEST, MSG_USER_PREFERENCES_RESPONSE));
static_assert(IsPair(MSG_MASTER_TIME_REQUEST, MSG_MASTER_TIME_RESPONSE));
static_assert(IsPair(MSG_BHAVCOPY_REQUEST, MSG_BHAVCOPY_RESPONSE));
static_assert(IsPair(MSG_SYMBOL_INFO_MASTER_TIME_REQUEST, MSG_SYMBOL_INFO_MASTER_TIME_RESPONSE));
static_assert(IsPair(MSG_HOLIDAY_REQUEST, MSG_HOLIDAY_RESPONSE));
static_assert(IsPair(MSG_OPTION_VOLATILITY_REQUEST, MSG_OPTION_VOLATILITY_RESPONSE));
static_assert(IsPair(MSG_OPTION_VOLATILITY_TIME_REQUEST, MSG_OPTION_VOLATILITY_TIME_RESPONSE));
static_assert(IsPair(MSG_UNDERLINE_MASTER_REQUEST, MSG_UNDERLINE_MASTER_RESPONSE));
// The time request and the request for the records have rows of their own, 60115 with 60116 and
// 60112 with 60114, so exchanging the constants of the two would fail here.
static_assert(IsPair(MSG_UNDERLINE_MASTER_TIME_REQUEST, MSG_UNDERLINE_MASTER_TIME_RESPONSE));

}  // namespace

// The span views the table itself without copying it, so it stays valid for the whole run. Rows
// come in rising order of request code.
std::span<const MessageCatalogRow> MessageCatalog::Rows() { return kCatalog; }

// Returns null for a code without a row, so the caller must test the result. A response code such
// as 211 gives null too, whereas 7004 is found because it stands in both columns of its row.
const MessageCatalogRow* MessageCatalog::Find(MessageCode requestCode) { return FindRow(requestCode); }

// Scans row by row because the response column is not sorted: request 200 pairs with 0, and 9227
// pairs with 9211 although 9226 stands just above it. A binary search on this column could miss
// rows.
const MessageCatalogRow* MessageCatalog::FindByResponse(MessageCode responseCode)
{
    // The loop must bind by reference. With a copy, the address returned below would point to a
    // loop variable that is gone once the method returns.
    for (const MessageCatalogRow& row : kCatalog) {
        // Code 0 is not treated as "no code": it matches the row for 200. A caller that uses 0 to
        // mean nothing has to test for it before calling.
        if (row.ResponseCode == responseCode) {
            return &row;
        }
    }
    // Reached after all the rows have been tried, for instance with 210, which is a request code
    // but no row's response.
    return nullptr;
}

// Looks up the request and adds its codes and names to the end of the sequence. The catalogue
// supplies the response code, so the caller cannot pair a request wrongly. Nothing checks whether
// the request is already there: two calls with the same code add two entries.
bool AppendFromCatalog(MessageSequence& sequence, MessageCode requestCode)
{
    const MessageCatalogRow* row = FindRow(requestCode);
    // Tested before anything is built, so an unknown code such as 136 returns false and leaves the
    // sequence as it was.
    if (row == nullptr) {
        return false;
    }
    // A new entry for each call matters because the names are appended, not assigned: text left
    // from an earlier row would run into the next name.
    MessageSequenceEntry entry;
    entry.RequestCode = row->RequestCode;
    entry.ResponseCode = row->ResponseCode;
    // A name that finds no memory stays empty; the pair itself still counts.
    entry.RequestName.AppendView(row->RequestName);
    // For request 200 this appends an empty text, so the entry's response name stays empty by
    // design of the row, not for lack of memory.
    entry.ResponseName.AppendView(row->ResponseName);
    // The entry is not used again, so it can be moved instead of copied. Entries stand in the
    // order of the calls.
    sequence.push_back(std::move(entry));
    return true;
}

// Adds an entry as the caller made it, without consulting the catalogue, so a pair that has no row
// is accepted and its codes are not checked. The entry is copied through a const reference, which
// leaves the caller's own unchanged and free to be added again.
void AppendEntry(MessageSequence& sequence, const MessageSequenceEntry& entry) { sequence.push_back(entry); }

}  // namespace VRK::Net
