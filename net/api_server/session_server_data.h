#pragma once
// The session's side of the local servers: the logged-in user's exchanges, the security
// masters and the broadcast client's depth, read from one session's SessionHub and master
// map.

#include "net/api_server/server_seams.h"

namespace VRK::KORV {
class MasterStoreMap;
}

namespace VRK::Net {

class SessionHub;

// Thread: any (the servers' I/O threads); holds no state of its own, every call takes the
// lock of what it reads (the globals' text lock, the master map's and store's locks, the
// broadcast owner's). The globals and the masters outlive it.
class CSessionServerData final : public IServerMasterData, public IServerMarketData {
public:
    CSessionServerData(SessionHub& net, VRK::KORV::MasterStoreMap& masters) : m_net(net), m_masters(masters) {}

    std::vector<std::string> UserExchangeList() const override;
    bool ForEachSecurity(std::string_view exchange,
                         const std::function<bool(const VRK::KORV::MasterRecord&)>& visit) const override;
    bool LastSequence(std::string_view exchange, std::int32_t& sequence) const override;
    bool EncodeSecurity(VRK::Base::CTagValueMessage& message, const VRK::KORV::MasterRecord& record) override;
    bool FindSecurity(std::string_view exchange, std::string_view securityId,
                      VRK::KORV::MasterRecord& record) const override;
    void LogMasterResponseEnd() override;

    bool BroadcastConnected() const override;
    void AddDepthRequest(const ContractKey& contract) override;
    void RemoveDepthRequest(const ContractKey& contract) override;
    // Depth records of the broadcast session reach the depth queue whatever was asked, so
    // there is no subscription type to enter.
    void MarkDepthSubscribed(const ContractKey&) override {}
    bool CachedDepth(const ContractKey& contract, BroadCastRecord& record) const override;

private:
    SessionHub& m_net;
    VRK::KORV::MasterStoreMap& m_masters;
};

}  // namespace VRK::Net
