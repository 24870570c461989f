/*
 * Each fake implements one interface that a server is built with, answers from containers the test
 * fills, and keeps what it was called with for the test to read back. Servers may call from their
 * own threads while the test thread looks, so the recorded lists change under the fake's mutex and
 * are handed out as copies. None of the mutexes is recursive, which limits what a callback may do
 * while one is held.
 */
#pragma once
// Recording stand-ins for what the local servers need of the program: the user's
// exchanges and masters, the broadcast client's depth subscriptions, the order services
// and the boxes. Shared by the server tests and the fuzz targets.

#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/master/master_store.h"
#include "base/wire/tag_value.h"
#include "net/api_server/api_order_server.h"
#include "net/api_server/server_seams.h"

namespace VRK::Net::Fakes {

// Fields not set here stay zero, and the security id doubles as the symbol. The sequence is what
// LastSequence later compares.
inline VRK::KORV::MasterRecord MakeMaster(const std::string& exchange, const std::string& security,
                                          std::int32_t sequence, double qtyMultiplier = 1.0, bool removed = false)
{
    VRK::KORV::MasterRecord record{};
    std::strncpy(record.Exchange, exchange.c_str(), 48);
    std::strncpy(record.SecurityID, security.c_str(), 48);
    std::strncpy(record.Symbol, security.c_str(), 32);
    record.Sequence = sequence;
    record.QtyMultiplier = qtyMultiplier;
    record.TickSize = 0.05;
    record.PriceDecimals = 2;
    record.Deleted = removed ? 1 : 0;
    return record;
}

// Thread: any; m_lock guards everything.
class FakeMasters final : public IServerMasterData {
public:
    std::vector<std::string> UserExchangeList() const override
    {
        std::lock_guard guard(m_lock);
        return exchanges;
    }
    // False means that the exchange is unknown; a visitor that stops early still gives true. The
    // visitor runs with m_lock held, so it must not call a method here that locks, such as
    // FindSecurity. EncodeSecurity takes no lock and can be called from it.
    bool ForEachSecurity(std::string_view exchange,
                         const std::function<bool(const VRK::KORV::MasterRecord&)>& visit) const override
    {
        std::lock_guard guard(m_lock);
        const auto it = records.find(std::string(exchange));
        if (it == records.end())
            return false;
        for (const VRK::KORV::MasterRecord& record : it->second)
            if (!visit(record))
                break;
        return true;
    }
    // Gives the highest sequence whatever the order of adding: records 10 and 11 give 11. For an
    // unknown exchange the caller's variable is left as it was.
    bool LastSequence(std::string_view exchange, std::int32_t& sequence) const override
    {
        std::lock_guard guard(m_lock);
        const auto it = records.find(std::string(exchange));
        if (it == records.end())
            return false;
        sequence = 0;
        for (const auto& record : it->second)
            sequence = std::max(sequence, record.Sequence);
        return true;
    }
    // Uses the program's own codec, so clients receive really encoded records. A new codec for
    // each call leaves no state to share between threads.
    bool EncodeSecurity(VRK::Base::CTagValueMessage& message, const VRK::KORV::MasterRecord& record) override
    {
        VRK::KORV::CVRKMasterImpl codec;
        return codec.EncodeSecurity(message, record, false);
    }
    // Searches in the order of adding, so the first of two records with the same id wins. The
    // result is written only on success.
    bool FindSecurity(std::string_view exchange, std::string_view security,
                      VRK::KORV::MasterRecord& found) const override
    {
        std::lock_guard guard(m_lock);
        const auto it = records.find(std::string(exchange));
        if (it == records.end())
            return false;
        for (const auto& record : it->second)
            if (security == record.SecurityID) {
                found = record;
                return true;
            }
        return false;
    }
    void LogMasterResponseEnd() override { ++responseEnds; }

    // The first record of an exchange also makes that exchange known to the lookups above.
    void Add(const VRK::KORV::MasterRecord& record)
    {
        std::lock_guard guard(m_lock);
        records[record.Exchange].push_back(record);
    }

    mutable std::mutex m_lock;
    // Independent of records: BSE:CM is listed for the user although it has no securities until a
    // test adds some.
    std::vector<std::string> exchanges{"NSE:FO", "BSE:CM"};
    // Each exchange's records stay where they are once added (the deque keeps addresses).
    std::map<std::string, std::deque<VRK::KORV::MasterRecord>> records;
    // Atomic because a server thread can raise it while the test polls it.
    std::atomic<int> responseEnds{0};
};

// Thread: any; m_lock guards everything.
class FakeMarket final : public IServerMarketData {
public:
    bool BroadcastConnected() const override { return connected; }
    // Add, remove and mark go into one list, so a test can check their order against each other as
    // well as their number.
    void AddDepthRequest(const ContractKey& contract) override { Note("add", contract); }
    void RemoveDepthRequest(const ContractKey& contract) override { Note("remove", contract); }
    void MarkDepthSubscribed(const ContractKey& contract) override { Note("mark", contract); }
    // The first match wins, so caching a contract a second time does not replace the record that
    // is handed out. Without a match the caller's record is left alone.
    bool CachedDepth(const ContractKey& contract, BroadCastRecord& record) const override
    {
        std::lock_guard guard(m_lock);
        for (const BroadCastRecord& cached : cache)
            if (ContractKeyEqual{}(cached.Key, contract)) {
                record = cached;
                return true;
            }
        return false;
    }
    std::vector<std::string> Calls() const
    {
        std::lock_guard guard(m_lock);
        return calls;
    }
    void Cache(const BroadCastRecord& record)
    {
        std::lock_guard guard(m_lock);
        cache.push_back(record);
    }

    // Atomic, so a test can change it while a server runs.
    std::atomic<bool> connected{true};

private:
    // Writes entries such as "add NSE:FO/1001", the form that the tests compare with.
    void Note(const char* what, const ContractKey& contract)
    {
        std::lock_guard guard(m_lock);
        calls.push_back(std::string(what) + " " + contract.Exchange + "/" + contract.SecurityID);
    }
    mutable std::mutex m_lock;
    std::vector<std::string> calls;
    std::vector<BroadCastRecord> cache;
};

// Thread: any; m_lock guards everything.
class FakeOrders final : public IApiOrderServices {
public:
    std::int32_t UserType() const override { return userType; }
    std::string LoginId() const override { return loginId; }
    // An unknown client gives an empty list, the same answer as a client without entries.
    std::vector<std::string> ClientEntryExchanges(const std::string& clientId) const override
    {
        const auto it = clientEntries.find(clientId);
        return it == clientEntries.end() ? std::vector<std::string>{} : it->second;
    }
    bool ClientExchangePermitted(const std::string& segment) const override
    {
        return clientPermitted.count(segment) != 0;
    }
    // False says that the exchange has no list, and types is then left unchanged.
    bool ExchangeOrderTypes(const std::string& segment, std::string& types) const override
    {
        const auto it = orderTypes.find(segment);
        if (it == orderTypes.end())
            return false;
        types = it->second;
        return true;
    }
    // Counts up before returning, so the first number is 501. The atomic increment keeps numbers
    // distinct when several threads ask.
    std::int32_t GetOrderNo() override { return ++lastOrderNo; }
    // The message is recorded whatever answer is set, so a test of a refusing plugin can still
    // inspect what was sent.
    int PluginDataSend(VRK::Base::CTagValueMessage& message) override
    {
        Record(pluginMessages, message);
        return pluginAnswer;
    }
    int SendToAccess(VRK::Base::CTagValueMessage& message) override
    {
        Record(accessMessages, message);
        return 1;
    }
    // Accepts every cancel and logs it as number and user, for example "501/DEALER1".
    bool UpdateOrderState(std::int32_t orderNumber, const std::string& userId) override
    {
        std::lock_guard guard(m_lock);
        cancels.push_back(std::to_string(orderNumber) + "/" + userId);
        return true;
    }

    struct Sent {
        std::uint16_t code;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Sent> Plugins() const
    {
        std::lock_guard guard(m_lock);
        return pluginMessages;
    }
    std::vector<Sent> Access() const
    {
        std::lock_guard guard(m_lock);
        return accessMessages;
    }
    std::vector<std::string> Cancels() const
    {
        std::lock_guard guard(m_lock);
        return cancels;
    }

    // This field and the maps below are read without the mutex, so set them before requests can
    // arrive.
    std::int32_t userType = 1;
    std::string loginId = "DEALER1";
    std::map<std::string, std::vector<std::string>> clientEntries;
    std::map<std::string, bool> clientPermitted;
    std::map<std::string, std::string> orderTypes;
    std::atomic<std::int32_t> lastOrderNo{500};
    std::atomic<int> pluginAnswer{0};

private:
    // Finishes the caller's message in place, since the bytes are complete only then, and reads
    // the code back from them. A message that cannot be framed is kept with code 0. The bytes are
    // copied, so an entry outlives the message it came from.
    void Record(std::vector<Sent>& into, VRK::Base::CTagValueMessage& message)
    {
        message.Finish();
        VRK::Base::CTagValueReader reader(message.GetData(), message.GetSize());
        const std::uint16_t code = reader.Frame() ? reader.GetCode() : 0;
        std::lock_guard guard(m_lock);
        into.push_back({code, std::vector<std::uint8_t>(message.GetData(), message.GetData() + message.GetSize())});
    }
    mutable std::mutex m_lock;
    std::vector<Sent> pluginMessages;
    std::vector<Sent> accessMessages;
    std::vector<std::string> cancels;
};

// Thread: any; m_lock guards everything. Boxes stay open until Close.
class FakeNotices final : public IServerNotices {
public:
    // Keeps done instead of running it: to the program the box counts as open until CloseBoxes.
    bool PostBox(const std::string& caption, const std::string& text, std::function<void()> done) override
    {
        std::lock_guard guard(m_lock);
        boxes.push_back(caption + "|" + text);
        closers.push_back(std::move(done));
        return true;
    }
    bool PostNotification(const std::string& category, const std::string& text) override
    {
        std::lock_guard guard(m_lock);
        notices.push_back(category + "|" + text);
        return true;
    }
    std::vector<std::string> Boxes() const
    {
        std::lock_guard guard(m_lock);
        return boxes;
    }
    std::vector<std::string> Notices() const
    {
        std::lock_guard guard(m_lock);
        return notices;
    }
    // Closes the boxes open at this moment, in the order they were posted. The list of texts is
    // kept, so Boxes() still shows the full history.
    void CloseBoxes()
    {
        std::vector<std::function<void()>> open;
        {
            std::lock_guard guard(m_lock);
            open.swap(closers);
        }
        // Runs without the lock, because a callback may post another box and would otherwise block
        // on the mutex. Such a new box waits for the next CloseBoxes.
        for (auto& done : open)
            done();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> boxes;
    std::vector<std::string> notices;
    std::vector<std::function<void()>> closers;
};

}  // namespace VRK::Net::Fakes
