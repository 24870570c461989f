/*
 * Makes zeroed trade records, copies trades without their tail, and finds a contract in one master
 * or in a map of masters.
 */
#include "base/records/trade_record.h"

#include <cstring>

#include "base/master/master_index.h"
#include "base/master/master_store.h"

namespace VRK::KORV {

TradeRecord MakeEmptyTrade()
{
    TradeRecord record;
    std::memset(&record, 0, sizeof record);
    return record;
}

// The Master pointer lies inside the copied bytes, so both records then refer to the same
// contract.
void CopyTradeProper(TradeRecord& dst, const TradeRecord& src) { std::memcpy(&dst, &src, kTradeProperSize); }

const MasterRecord* CMasterContractLookup::FindContract(std::string_view exchange, std::string_view securityId) const
{
    if (m_master)
        return m_master->FindSecurityByText(exchange, securityId);
    if (!m_masters)
        return nullptr;
    MasterKey key;
    SetFieldText(key.Exchange, exchange);
    SetFieldText(key.SecurityID, securityId);
    return m_masters->FindSecurity(key.Exchange);
}

}  // namespace VRK::KORV
