// Fuzz target of the UDP feed's decoder: any datagram is decoded and, when usable, goes
// through the client's whole UDP path into the queues. Nothing may read past the bytes
// received or the decompression buffer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/session_hub.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static auto* globals = new VRK::Net::SessionHub();
    static auto* client = new VRK::Net::CaBroadcast(*globals);
    // A copy of exactly the input's size, so a read past it is caught by the sanitizer.
    std::vector<std::uint8_t> datagram(data, data + size);
    std::uint8_t scratch[7 + VRK::Net::kLzoOutputMax];
    const std::uint8_t* record = nullptr;
    std::size_t length = 0;
    if (VRK::Net::DecodeDatagram(datagram.data(), datagram.size(), scratch, record, length) ==
        VRK::Net::DatagramResult::Used) {
        client->OnUdpPacket(record, length);
    }
    return 0;
}
