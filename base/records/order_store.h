#pragma once

// The order stores. CVRKOrderImpl owns the order codec (full and delta encodings, the
// decode pipeline the session runs on every order message) and keeps the orders it has
// seen by KORVOrderID. COrderCtrl adds the orders of every server and user that the
// sessions receive, from which the terminal sends its cancel requests.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/records/order_record.h"
#include "base/records/record_file.h"
#include "base/vrk_lock.h"

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
}  // namespace VRK::Base

namespace VRK::KORV {

class IContractLookup;

inline constexpr std::uint16_t kCancelRequestCode = 9003;
inline constexpr std::uint8_t kOrderStatusWorking = 1;
inline constexpr std::uint8_t kCancelStateRequested = 4;

// Thread: any. m_orderLock guards the order map; whole records are copied in and out under
// it, so no reader sees half an order.
class CVRKOrderImpl : public VRK::Base::CVRKFileImpl {
public:
    using OrderMap = std::map<std::int32_t, OrderRecord>;

    explicit CVRKOrderImpl(const IContractLookup* master = nullptr);
    ~CVRKOrderImpl() override;

    void SetFileName(const std::string& folder, const std::string& name, bool dated,
                     const std::string& extension = VRK::Base::kRecordFileExtension) override;
    void FreeBlockData(VRK::Base::QRFBlock* block) override;
    bool OnRecord(VRK::Base::CTagValueReader& reader) override;

    // Deferred writing is switched off in this system; kept so a writer could be attached.
    virtual void SetAsyncWriter(VRK::Base::CVRKQRFWriteAsync* writer);
    // previous: none, or the order as last sent; with exact clear only the body fields
    // that differ from it are written (a zero-filled previous gives the fields that are set).
    virtual bool EncodeOrder(VRK::Base::CTagValueMessage& message, const OrderRecord& record,
                             const OrderRecord* previous, bool exact, std::uint16_t code);
    virtual void BuildCancelRequest(VRK::Base::CTagValueMessage& message, const OrderRecord& record);
    virtual bool EncodeOrderNumbers(VRK::Base::CTagValueMessage& message, const OrderRecord& record,
                                    std::uint16_t code);
    virtual void DecodeOrder(VRK::Base::CTagValueReader& reader, OrderRecord& record);
    // The full decode of one order message: true when the store already held the order,
    // whose stored copy then fills the record before the message's fields overwrite it.
    virtual bool DecodeRecord(VRK::Base::CTagValueReader& reader, OrderRecord& record);
    virtual bool FindById(OrderRecord& record);
    virtual bool DecodeOrderNumbers(VRK::Base::CTagValueReader& reader, OrderRecord& record);
    virtual bool DecodeOrderKeyAndUser(VRK::Base::CTagValueReader& reader, OrderRecord& record);
    virtual void StoreOrder(const OrderRecord& record);
    virtual void Clear();
    // Numbering is the server's: always 0.
    virtual std::int32_t NextOrderNumber();

    void SetContractLookup(const IContractLookup* master) { m_master = master; }
    std::int32_t GetHighestOrderNumber() const { return m_highestOrderId; }
    std::size_t OrderCount() const;

protected:
    bool DecodeNumbers(VRK::Base::CTagValueReader& reader, OrderRecord& record, bool withOrderId);

    const IContractLookup* m_master = nullptr;
    mutable VRK::Thread::CVRKLock m_orderLock;
    VRK::Base::CVRKQRFWriteAsync* m_asyncWriter = nullptr;
    VRK::Base::CVRKQRFStore m_blockStore;
    std::int32_t m_highestOrderId = 0;
    OrderMap m_orders;
};

// What the cancel requests need of the session layer above the base library: the table
// of access servers, the chosen one and the send export. The session implements it;
// tests record through it.
// Thread: any (the UI thread's close, a plug-in's call, the session's work pool); the
// implementation guards what it reaches.
class IOrderRequestServices {
public:
    virtual ~IOrderRequestServices() = default;
    // True when the server has an entry in the table of access servers.
    virtual bool HasServer(const std::string& server) const = 0;
    virtual std::string SelectedServer() const = 0;
    // Sends a finished-by-the-callee message on the server's session; 0 when none.
    virtual int SendToAccess(VRK::Base::CTagValueMessage& message) = 0;
    // The typed binary-log entry "CiCCCc" of a cancel request: label, KORVOrderID, label,
    // the exchange's order time, label, the status before the request. Written to the
    // process's binary log unless overridden.
    virtual void LogCancelRequest(const char* idLabel, std::int32_t korvOrderId, const char* timeLabel,
                                  const std::string& exchangeOrderTime, const char* statusLabel, char orderStatus);
};

// Thread: written by the session's work-pool thread, read by the UI thread and plug-in
// callers. m_controlLock guards the order control map and the order book; callers that
// keep a user's map from FindLogin take ControlLock() while they touch it.
class COrderCtrl : public CVRKOrderImpl {
public:
    static constexpr std::size_t kUserIdChars = 20;
    using UserOrderMap = std::map<std::int32_t, OrderEntry>;        // OrderKey -> entry
    using ServerOrderMap = std::map<std::string, UserOrderMap>;     // UserID (20) -> orders
    using OrderControlMap = std::map<std::string, ServerOrderMap>;  // server -> users
    using OrderBook = std::map<std::int32_t, OrderEntry>;           // KORVOrderID -> entry

    explicit COrderCtrl(IOrderRequestServices* services = nullptr, const IContractLookup* master = nullptr);

    void SetServices(IOrderRequestServices* services) { m_services = services; }
    VRK::Thread::CVRKLock& ControlLock() { return m_controlLock; }

    // The user's order map, made with its server entry when missing. The reference stays
    // valid for the run; touch it only under ControlLock().
    UserOrderMap& FindLogin(const std::string& server, std::string_view userId);
    // A copy of the order entry; false (nothing made) when there is none.
    bool FindOrder(const std::string& server, std::int32_t orderKey, std::string_view userId, OrderEntry& entry);
    bool CancelOrder(const std::string& server, std::int32_t orderKey, std::string_view userId);
    // The cancellation of an order that an API client asked for.
    bool UpdateOrderState(const std::string& server, std::int32_t orderKey, std::string_view userId);
    // With all clear, orders placed other than by hand (Feature not 0) are spared.
    void CancelLoginOrders(bool all);
    // The working orders CancelLoginOrders(true) would cancel: those of the selected server's
    // users that the order notifications left working.
    std::size_t WorkingOrderCount() const;
    void SendPendingOrderMessages();

    // The order book (orders whose Field20068 is set): KORVOrderID -> entry; touch only
    // under ControlLock().
    OrderBook& OrderBookMap() { return m_orderBook; }

private:
    // Steps shared by both cancels: the working order's entry, its CancelState set.
    OrderEntry* PrepareCancel(const std::string& server, std::int32_t orderKey, std::string_view userId);
    bool RequestCancel(const std::string& server, std::int32_t orderKey, std::string_view userId, bool withField20052,
                       const char* idLabel, const char* timeLabel);
    bool SendCancel(const OrderRecord& order, std::uint8_t statusBefore, bool withField20052, const char* idLabel,
                    const char* timeLabel);

    IOrderRequestServices* m_services;
    mutable VRK::Thread::CVRKLock m_controlLock;
    OrderControlMap m_control;
    OrderBook m_orderBook;
};

}  // namespace VRK::KORV
