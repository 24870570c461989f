/*
 * Answers the local servers' questions from one session: exchange names come from the login,
 * security data from the master store, and depth requests, connection state and cached depth go
 * through the hub. A query on securities first looks up the master for its exchange and answers
 * false when there is none, before touching its output. Apart from that lookup the methods keep
 * nothing between calls, so two calls in a row may see different data.
 */
#include "net/api_server/session_server_data.h"

#include <mutex>

#include "base/master/master_index.h"
#include "net/access/access_globals.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/session_hub.h"

namespace VRK::Net {

namespace {
constexpr std::uint32_t kDepthRequest = 2;
}

std::vector<std::string> CSessionServerData::UserExchangeList() const
{
    return m_net.Login().UserExchangeNames();
}

bool CSessionServerData::ForEachSecurity(std::string_view exchange,
                                         const std::function<bool(const VRK::KORV::MasterRecord&)>& visit) const
{
    VRK::KORV::CVRKMaster* master = m_masters.Find(exchange);
    if (master == nullptr)
        return false;
    return master->FindExchange(exchange, [&](const VRK::KORV::CVRKMasterImpl::SecurityMap& securities) {
        // Null entries are skipped. A visitor that answers false ends the walk early, but the
        // method's result still comes from FindExchange, so true does not mean that the whole map
        // was visited.
        for (const auto& [key, record] : securities)
            if (record != nullptr && !visit(*record))
                break;
    });
}

bool CSessionServerData::LastSequence(std::string_view exchange, std::int32_t& sequence) const
{
    VRK::KORV::CVRKMaster* master = m_masters.Find(exchange);
    if (master == nullptr)
        return false;
    // True says only that a master was found for the exchange; on false the caller's sequence
    // keeps its old value.
    sequence = master->GetLastSequence(exchange);
    return true;
}

bool CSessionServerData::EncodeSecurity(VRK::Base::CTagValueMessage& message, const VRK::KORV::MasterRecord& record)
{
    VRK::KORV::CVRKMaster* master = m_masters.Find(record.Exchange);
    return master != nullptr && master->EncodeSecurity(message, VRK::KORV::MasterRecordGuard::Read(&record), false);
}

bool CSessionServerData::FindSecurity(std::string_view exchange, std::string_view securityId,
                                      VRK::KORV::MasterRecord& record) const
{
    VRK::KORV::CVRKMaster* master = m_masters.Find(exchange);
    if (master == nullptr)
        return false;
    const VRK::KORV::MasterRecord* found = master->FindSecurityByText(exchange, securityId);
    if (found == nullptr)
        return false;
    // The record is read through the guard into the caller's own object, so the caller gets no
    // pointer into the master.
    record = VRK::KORV::MasterRecordGuard::Read(found);
    return true;
}

void CSessionServerData::LogMasterResponseEnd() { WriteAccessBinaryLogFormat("C", "Master Response End"); }

bool CSessionServerData::BroadcastConnected() const
{
    bool connected = false;
    m_net.Broadcast().Use([&connected](CaBroadcast& client) { connected = client.IsConnected(); });
    return connected;
}

void CSessionServerData::AddDepthRequest(const ContractKey& contract)
{
    m_net.Broadcast().AddBroadCastRequest(contract, kDepthRequest, 0);
}

void CSessionServerData::RemoveDepthRequest(const ContractKey& contract)
{
    m_net.Broadcast().RemoveBroadCastRequest(contract, kDepthRequest);
}

bool CSessionServerData::CachedDepth(const ContractKey& contract, BroadCastRecord& record) const
{
    return m_net.Feed().DepthCache().Copy(contract, record);
}

}  // namespace VRK::Net
