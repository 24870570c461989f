#pragma once
// The access session's handlers of trades and positions: the trade path of live and
// downloaded trades (codes 9101, 8111), position trades (60004), a stored trade's client
// change (9102), contract price updates into the security master (8126), trade-history
// items for the manual-trade store (8114), end-of-day positions (9114, 9108) and the
// running use-balance total (188).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/records/trade_record.h"
#include "net/access/access_dispatch.h"
#include "net/access/position_seams.h"
#include "net/orders/log_queue.h"

namespace VRK::Base {
class CTagValueReader;
}
namespace VRK::KORV {
class CVRKTrade;
class CVRKPositionTrade;
class MasterStoreMap;
}  // namespace VRK::KORV

namespace VRK::Net {

class SessionHub;

// Where order entries and position-trade copies leave for the main frame (the event
// dispatch queue's Push); unset: nothing is queued.
using EventPush = std::function<void(std::unique_ptr<LogQueueItem>)>;

// The identity of a trade within one log-in: security, exchange, exchange order and trade
// numbers (compared as zero-terminated texts, byte by byte), then the exchange trade time.
struct SessionTradeKey {
    std::string SecurityID, Exchange, ExchangeOrderID, ExchangeTradeID;
    std::int64_t ExchangeTradeTime = 0;
    bool operator<(const SessionTradeKey& other) const
    {
        return std::tie(SecurityID, Exchange, ExchangeOrderID, ExchangeTradeID, ExchangeTradeTime) <
               std::tie(other.SecurityID, other.Exchange, other.ExchangeOrderID, other.ExchangeTradeID,
                        other.ExchangeTradeTime);
    }
};
SessionTradeKey MakeSessionTradeKey(const VRK::KORV::TradeRecord& trade);

// Net values of an end-of-day position with "Merge Expiry" on: net quantity = buy - sell,
// net amount = sell amount - buy amount, net average = net amount / ((sell - buy) x
// multiplier), 0 when the quantity or the multiplier is 0.
void ComputeMergedNet(EodPositionRecord& position);

struct TradeMessagesContext {
    SessionHub* Net = nullptr;               // settings, flags, selected server
    const SessionFlags* Session = nullptr;   // the logged-in flag
    VRK::KORV::CVRKTrade* Trades = nullptr;  // the application's trade store
    VRK::KORV::CVRKPositionTrade* PositionTrades = nullptr;
    VRK::KORV::MasterStoreMap* Masters = nullptr;
    VRK::KORV::INetPositionEngine* Positions = nullptr;
    VRK::KORV::IManualTradeStore* ManualTrades = nullptr;
    IPositionMessages* PositionMessages = nullptr;
    EventPush PushEvent;
    // The contract's display name (the shell's FormatContractName); unset: a plain one.
    std::function<std::string(const EodPositionRecord&)> ContractName;
};

// Thread: the session's work-pool thread runs every handler; m_lock guards the session
// trade set and the end-of-day positions, which the login reply and readers reach from
// other threads.
class CTradeMessages {
public:
    explicit CTradeMessages(TradeMessagesContext context);

    // The trade path: live (9101, marks a new trade once the download is over) or
    // downloaded (8111).
    void OnTrade(VRK::Base::CTagValueReader& reader, bool live);
    void OnPositionTrade(VRK::Base::CTagValueReader& reader);      // 60004
    void OnTradeClientChange(VRK::Base::CTagValueReader& reader);  // 9102
    void OnContractPrices(VRK::Base::CTagValueReader& reader);     // 8126
    void OnTradeHistoryItem(VRK::Base::CTagValueReader& reader);   // 8114
    void OnEodPositionsStart(VRK::Base::CTagValueReader& reader);  // 9114
    void OnEodPosition(VRK::Base::CTagValueReader& reader);        // 9108
    void OnUseBalance(VRK::Base::CTagValueReader& reader);         // 188

    // Emptied by the login reply.
    void ClearSessionTrades();
    std::size_t SessionTradeCount() const;
    std::map<std::int32_t, EodPositionRecord> EodPositions() const;
    bool EodPositionsOn() const;
    // The queued carries in RecordNo order, and the queue switched off, in one step: the
    // end-of-day sequence's close (9116) hands them to the engine.
    std::vector<EodPositionRecord> TakeEodPositions();

    // Adds the rows of these handlers (and of the live-trade path) to the dispatch.
    void Register(CAccessDispatch& dispatch);

private:
    void LinkMaster(VRK::KORV::TradeRecord& trade) const;
    std::string ContractName(const EodPositionRecord& position) const;
    void MatchEodContract(EodPositionRecord& position) const;

    TradeMessagesContext m_ctx;
    mutable std::mutex m_lock;
    std::set<SessionTradeKey> m_sessionTrades;
    std::map<std::int32_t, EodPositionRecord> m_eodPositions;
    bool m_eodPositionsOn = false;
};

}  // namespace VRK::Net
