#include "net/wire/reject_reasons.h"

#include <algorithm>
#include <string_view>

namespace VRK::Net {
namespace {

struct ReasonRow {
    std::uint16_t code;
    std::string_view text;
};

// The spellings are the server's; users know them as they stand.
constexpr ReasonRow kRejectReasons[] = {
    {1, "Invalid UserID"},
    {2, "Invalid OrderID"},
    {3, "Invalid Exchange"},
    {4, "Invalid Client"},
    {5, "Invalid SecurityID"},
    {6, "You have Exceed the Single Transaction Quantity: "},
    {7, "You have Exceed the Single Transaction Amount: "},
    {8, "You have Exceed the Outstanding Maximum Quantity: "},
    {9, "You have Exceed the Exposure Amount: "},
    {10, "You have Exceed the Security Margin Amount: "},
    {11, "Your Squareup Quantity greater than: "},
    {12, "Your M2M has been breached than: "},
    {13, "UserID is invalid for this Order"},
    {14, "Order is not in pending state"},
    {15, "Stop Order not supported to Limit Order"},
    {16, "UserID and ClientID Not Match"},
    {17, "Invalid Trading Exchange for Client: "},
    {18, "Gateway Internal Error"},
    {19, "You have exceed the buy turnover: "},
    {20, "You have exceed the sell turnover: "},
    {21, "Invalid Order Quantity"},
    {22, "Invalid Contract Master"},
    {23, "Invalid Order Side - Buy Or Sell"},
    {24, "Invalid CTCL ID"},
    {25, "Invalid Gateway Type"},
    {26, "Invalid Order Type"},
    {27, "Invalid Terminal Info"},
    {28, "Offline Order not Possible in Open Market"},
    {29, "Invalid Pan ID"},
    {30, "NNF Request Exceeded"},
    {31, "Offline Order Time Breach"},
    {32, "HDD If Full"},
    {33, "Invalid AlgoID"},
    {34, "AlgoID Not Allow"},
    {35, "Your Order is Algo and you place Non-Algo Order"},
    {36, "Your Order is Non-Algo and you place Algo Order"},
    {37, "Invalid ManagerID"},
    {38, "Terminal Certificate Expire"},
    {96, "Self Match"},
    {97, "Exchange Error: "},
    {98, "Socket Already Connected"},
    {99, "Server Connectivity Down"},
    {100, "Risk Server Connectivity Down"},
    {102, "Backup Server Connectivity Down"},
    {103, "Crypt Error"},
    {104, "Modification is in Submitted State"},
    {105, "Invalid Master SecurityType"},
    {106, "Invalid ProductType"},
    {107, "Limit OrderPrice Should Be Grather Then Zero"},
    {108, "StopLimit OrderPrice Should Be Grather Then Zero"},
    {109, "StopLimit OrderTriggerPrice Should Be Grather Then Zero"},
    {110, "StopMarket OrderTriggerPrice Should Be Grather Then Zero"},
    {111, "You can only place sell orders in auction window."},
    {112, "To place orders in auction windows, the auction number is mandatory."},
    {113, "Auction orders can only be cancelled.they cannot be modified."},
    {114, "To place a buy order in the NSESLBM segment, please select BORROW or RECALL as the transaction type."},
    {115, "To place a sell order in the NSESLBM segment, please select LEND or REPAY as the transaction type."},
    {116, "Batch Order Cancel By Exchange."},
};

constexpr bool AllFit()
{
    for (const ReasonRow& row : kRejectReasons) {
        if (row.text.size() >= REJECT_REASON_TEXT_SIZE) {
            return false;
        }
    }
    return true;
}
static_assert(AllFit(), "a reject text must leave room for its zero byte");

const RejectReasonText kEmptyText{};

}  // namespace

const RejectReasonTable& BuiltInRejectReasons()
{
    static const RejectReasonTable table = [] {
        RejectReasonTable filled;
        filled.Fill();
        return filled;
    }();
    return table;
}

void RejectReasonTable::Fill()
{
    m_texts.clear();
    for (const ReasonRow& row : kRejectReasons) {
        RejectReasonText& text = m_texts[row.code];
        text.fill('\0');
        std::copy(row.text.begin(), row.text.end(), text.begin());
    }
}

const RejectReasonText& RejectReasonTable::Lookup(std::uint16_t code) const
{
    const auto found = m_texts.find(code);
    return found == m_texts.end() ? kEmptyText : found->second;
}

void RejectReasonTable::FillEmptyReason(std::uint16_t code, std::span<char, REJECT_REASON_TEXT_SIZE> reason) const
{
    if (code == 0 || reason[0] != '\0') {
        return;
    }
    const RejectReasonText& text = Lookup(code);
    std::copy(text.begin(), text.end(), reason.begin());
}

}  // namespace VRK::Net
