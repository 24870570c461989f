// Fuzz target of the broadcast client's TCP control session: a run of server messages goes
// through the client's OnMessage into the queues, caches and plug-in dispatchers. (The UDP
// feed has its own target, udp_datagram_fuzz.)
//
// Input: one byte of client state (see kState*), then messages as VRK::Fuzz::ForEachMessage
// reads them, their codes chosen from those the client's dispatcher handles (its own table);
// any other code comes by the raw choice and reaches the plug-ins' message callbacks alone.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/fuzz/fuzz_support.h"
#include "base/session_codes/window_messages.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/market_records.h"
#include "net/broadcast/plugin_record_dispatch.h"
#include "net/broadcast/session_hub.h"
#include "platform/message_target.h"
#include "platform/tests/recording_target.h"

using namespace VRK::Net;

namespace {

constexpr std::uint8_t kStateRestartPending = 0x01;
constexpr std::uint8_t kStateRtd = 0x02;
constexpr std::uint8_t kStateWatched = 0x04;
constexpr std::uint8_t kStateNoHost = 0x08;

// The client's OnMessage, as its worker thread calls it.
class FuzzBroadcast final : public CaBroadcast {
public:
    using CaBroadcast::CaBroadcast;
    using CaBroadcast::OnMessage;
};

// Reads every byte it is handed, so a record handed by a bad address is caught.
std::uint64_t g_sink = 0;
template <class T>
void Touch(const T& value)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof bytes);
    for (unsigned char b : bytes)
        g_sink += b;
}

class TouchingHost final : public IPluginDispatch, public IRtdRecordSink {
public:
    void DispatchDepthRecord(BroadCastRecord* record) override { Touch(*record); }
    void DispatchIndexRecord(IndexRecord* record) override { Touch(*record); }
    void DispatchWatchRecord(BroadCastRecord* record) override { Touch(*record); }
    void DispatchTerRecord(TerRecord* record) override { Touch(*record); }
    // The key lies inside the record being received, as the plug-ins read it.
    void DispatchBroadCastRecord(const ContractKey* key) override
    {
        BroadCastRecord record;
        std::memcpy(&record, reinterpret_cast<const char*>(key) - offsetof(BroadCastRecord, Key), sizeof record);
        Touch(record);
    }
    void DispatchEventRecord(const ContractKey* key, const BroadCastEventRecord* record) override
    {
        Touch(*key);
        Touch(*record);
    }
    std::uint16_t CallMessageCallbacks(VRK::Base::CTagValueReader& reader, std::uint16_t savedPosition) override
    {
        // A callback reads the message's first field.
        reader.NextTag();
        reader.SkipValue();
        return savedPosition;
    }
    void PushRecord(const BroadCastRecord& record) override { Touch(record); }
};

void NoCallback(void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VRK::Fuzz::QuietLog();
    if (size < 1 || size > 200000)
        return 0;
    const std::uint8_t state = data[0];
    SessionHub globals;
    TouchingHost host;
    VRK::Platform::CRecordingTarget frame;
    frame.SetHandler([](const VRK::Platform::CRecordingTarget::Entry& e) -> VRK::Platform::LRESULT {
        if (e.message == WM_SESSION_NOTIFICATION && !e.sent) {
            delete reinterpret_cast<std::string*>(e.wParam);
            delete reinterpret_cast<std::string*>(e.lParam);
        }
        return 0;
    });
    globals.SetMainFrame(&frame);
    // A known group keeps the client from joining a multicast group named by the input.
    globals.Broadcast().Endpoints().SetMulticastGroup("239.0.0.1:0");
    if (!(state & kStateNoHost))
        globals.SetPluginHost(&host);
    globals.SetRestartPending((state & kStateRestartPending) != 0);
    globals.Broadcast().SetRtdEnabled((state & kStateRtd) != 0);
    globals.Broadcast().SetRtdSink(&host);
    if (state & kStateWatched) {
        ContractKey key{};
        std::strcpy(key.Exchange, "NSECM");
        std::strcpy(key.SecurityID, "2885");
        globals.Feed().WatchCallbacks().AddRef(key, NoCallback);
    }
    FuzzBroadcast client(globals);

    static const std::vector<std::uint16_t> codes = CaBroadcast::HandledCodes();
    VRK::Fuzz::ForEachMessage(data + 1, size - 1, codes,
                              [&client](VRK::Base::CTagValueReader& reader) { client.OnMessage(reader); });
    return 0;
}
