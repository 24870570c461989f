// Fuzz target of the API order server's receive path: framing, batches and the dispatch of
// logins, master requests, listings and orders over recording fakes.

#include "net/api_server/api_order_server.h"
#include "net/api_server/fuzz/server_fuzz_support.h"
#include "net/api_server/tests/server_fakes.h"

using namespace VRK::Net;

// Runs one input through two servers, once whole and once cut into pieces, and aborts when the
// runs or the number of Access() entries differ.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VRK::Fuzz::QuietLog();
    if (size < 1 || size > 200000)
        return 0;
    const std::vector<std::uint8_t> stream(data + 1, data + size);
    Fakes::FakeMasters masters;
    masters.Add(Fakes::MakeMaster("NSE:FO", "1001", 10, 25.0));
    Fakes::FakeMarket market;
    Fakes::FakeNotices notices;
    // Each server records into its own order fake, so the two results can be compared; the other
    // fakes are shared.
    Fakes::FakeOrders wholeOrders, cutOrders;
    ApiServerSettings settings;
    // The first byte has two uses: 3 turns order placing on by its lowest bit and also seeds the
    // cuts with 3.
    settings.EnableOrderPlace = (data[0] & 1) != 0;
    CaServer whole(settings, masters, market, wholeOrders, &notices);
    CaServer cut(settings, masters, market, cutOrders, &notices);
    const auto a = VRK::Fuzz::FeedServer(stream, -1, [&](VRK::Base::CTagValueReader& r) { whole.OnMessage(1, r); });
    const auto b = VRK::Fuzz::FeedServer(stream, data[0], [&](VRK::Base::CTagValueReader& r) { cut.OnMessage(1, r); });
    VRK::Fuzz::CheckSameRuns(a, b);
    if (wholeOrders.Access().size() != cutOrders.Access().size())
        std::abort();
    return 0;
}
