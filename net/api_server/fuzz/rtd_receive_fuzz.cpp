// Fuzz target of the RTD server's receive path: framing, batches and the dispatch of
// logins, subscriptions and master requests over recording fakes.

#include "net/api_server/fuzz/server_fuzz_support.h"
#include "net/api_server/rtd_server.h"
#include "net/api_server/tests/server_fakes.h"

using namespace VRK::Net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VRK::Fuzz::QuietLog();
    if (size < 1 || size > 200000)
        return 0;
    const std::vector<std::uint8_t> stream(data + 1, data + size);
    Fakes::FakeMasters masters;
    masters.Add(Fakes::MakeMaster("NSE:FO", "1001", 10));
    Fakes::FakeMarket market;
    Fakes::FakeNotices notices;
    CRTDServer whole({}, masters, market, &notices);
    CRTDServer cut({}, masters, market, &notices);
    const auto a = VRK::Fuzz::FeedServer(stream, -1, [&](VRK::Base::CTagValueReader& r) { whole.OnMessage(1, r); });
    const auto b = VRK::Fuzz::FeedServer(stream, data[0], [&](VRK::Base::CTagValueReader& r) { cut.OnMessage(1, r); });
    VRK::Fuzz::CheckSameRuns(a, b);
    if (whole.Subscriptions().size() != cut.Subscriptions().size())
        std::abort();
    return 0;
}
