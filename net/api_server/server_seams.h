#pragma once
// What the two local servers need of the rest of the program. The servers hold only
// these interfaces, so their rules are tested over fakes and the program lends the real
// session, masters, broadcast client and order stores (net/api_server/session_server_data.h
// and the shell's order services).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/master/master_record.h"
#include "net/broadcast/market_records.h"

namespace VRK::Base {
class CTagValueMessage;
}

namespace VRK::Net {

// The logged-in user's exchanges and the security masters. Thread: the servers' I/O
// threads; each call takes the locks it needs and holds none on return.
class IServerMasterData {
public:
    virtual ~IServerMasterData() = default;
    // UserExchangeList: the logged-in user's exchanges, in order.
    virtual std::vector<std::string> UserExchangeList() const = 0;
    // Visits the exchange's master records in the store's order until visit returns
    // false; false when there is no master store or entry for the exchange. Records stay
    // at their address for the life of the process.
    virtual bool ForEachSecurity(std::string_view exchange,
                                 const std::function<bool(const VRK::KORV::MasterRecord&)>& visit) const = 0;
    // The exchange's last master sequence; false when the exchange is not known.
    virtual bool LastSequence(std::string_view exchange, std::int32_t& sequence) const = 0;
    // The record as a code-7001 message.
    virtual bool EncodeSecurity(VRK::Base::CTagValueMessage& message, const VRK::KORV::MasterRecord& record) = 0;
    // A copy of the contract's master record; false when there is none.
    virtual bool FindSecurity(std::string_view exchange, std::string_view securityId,
                              VRK::KORV::MasterRecord& record) const = 0;
    // The binary-log entry "Master Response End" (type letters "C").
    virtual void LogMasterResponseEnd() = 0;
};

// The broadcast client's depth subscriptions and the last depth record of a contract.
// Thread: the servers' I/O threads; the broadcast client's queues guard themselves.
class IServerMarketData {
public:
    virtual ~IServerMarketData() = default;
    // The broadcast client exists and is connected.
    virtual bool BroadcastConnected() const = 0;
    // AddBroadCastRequest with type 2 (depth), flag 0; and RemoveBroadCastRequest.
    virtual void AddDepthRequest(const ContractKey& contract) = 0;
    virtual void RemoveDepthRequest(const ContractKey& contract) = 0;
    // Under the depth queue's lock: enters the depth subscription type for the contract when
    // it holds none.
    virtual void MarkDepthSubscribed(const ContractKey& contract) = 0;
    // The contract's last depth record; false when none has arrived.
    virtual bool CachedDepth(const ContractKey& contract, BroadCastRecord& record) const = 0;
};

// Boxes and notices the servers show. Thread: the servers' I/O threads; a server thread never waits on the UI: both are
// posted to the UI thread.
class IServerNotices {
public:
    virtual ~IServerNotices() = default;
    // Open while a box of any server sharing these notices is shown: one at a time.
    const std::shared_ptr<std::atomic<bool>>& BoxOpen() const { return m_boxOpen; }
    // A box with an OK button over the main frame; done runs on the UI thread once it closes.
    virtual bool PostBox(const std::string& caption, const std::string& text, std::function<void()> done) = 0;
    // WM_SESSION_NOTIFICATION with a category and a text.
    virtual bool PostNotification(const std::string& category, const std::string& text) = 0;

private:
    std::shared_ptr<std::atomic<bool>> m_boxOpen = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace VRK::Net
