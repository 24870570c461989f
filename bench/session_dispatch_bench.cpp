// What the access session's dispatch adds to each received message before its handler:
// the live-trade check, the secret test, the binary-log entry, the traffic count and the
// plug-in offer. Measured on a security-master update (8128), the message a log-in
// receives by the hundred thousand, with a row that does nothing and a binary log that
// keeps nothing.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/master/master_store.h"
#include "base/wire/tag_value.h"
#include "net/access/access_client.h"
#include "net/access/access_dispatch.h"
#include "net/broadcast/session_hub.h"

namespace {

using namespace VRK::Net;

template <std::size_t N>
void Put(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

std::vector<std::uint8_t> MasterUpdate(int n)
{
    VRK::KORV::MasterRecord record{};
    record.RecordNo = n;
    record.Sequence = n;
    Put(record.Exchange, "NSECM");
    Put(record.SecurityID, std::to_string(n));
    Put(record.SecurityType, "EQ");
    Put(record.Symbol, "SYM" + std::to_string(1 + n % 50));
    Put(record.ScriptID, "SYM" + std::to_string(1 + n % 50) + "-" + std::to_string(n));
    Put(record.QuoteExchange, "NSECM");
    Put(record.QuoteSecurityID, std::to_string(n));
    record.TickSize = 0.05;
    record.Multiplier = 1;
    record.PriceDecimals = 2;
    VRK::KORV::CVRKMasterImpl encoder;
    VRK::Base::CTagValueMessage message;
    encoder.EncodeSecurity(message, record, false);
    message.Finish();
    std::vector<std::uint8_t> bytes(message.GetData(), message.GetData() + message.GetSize());
    // The encoder writes a master record (7001), which the binary log leaves out; the
    // update carries the same fields under its own code.
    const std::uint16_t code = MSG_MASTER_UPDATE_RECORD;
    std::memcpy(&bytes[VRK::Base::kTagValueHeaderLength + 3], &code, sizeof code);
    return bytes;
}

void BM_DispatchOverheadOfAMasterUpdate(benchmark::State& state)
{
    std::vector<std::vector<std::uint8_t>> messages;
    for (int n = 1; n <= 1000; ++n)
        messages.push_back(MasterUpdate(n));
    VRK::Net::SessionHub traffic;
    std::size_t logged = 0;
    CAccessDispatch::Services services;
    services.Traffic = &traffic;
    services.BinaryLog = [&logged](int, const std::uint8_t*, std::size_t size) { logged += size; };
    const VRK::Net::BinaryLogWriteFn loggedBy = services.BinaryLog;
    CAccessDispatch dispatch(std::move(services));
    dispatch.Register(MSG_MASTER_UPDATE_RECORD, "no effect", [](VRK::Base::CTagValueReader&) {});

    std::size_t next = 0;
    for (auto _ : state) {
        const auto& bytes = messages[next];
        next = (next + 1) % messages.size();
        VRK::Base::CTagValueReader reader(bytes.data(), bytes.size());
        if (!reader.Frame() || reader.GetCode() != MSG_MASTER_UPDATE_RECORD) {
            state.SkipWithError("the update does not frame");
            break;
        }
        // The line's thread logs each message as it arrives; both are a message's cost.
        LogReceivedMessage(reader, loggedBy);
        dispatch.OnMessage(reader);
    }
    benchmark::DoNotOptimize(logged);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchOverheadOfAMasterUpdate);

}  // namespace
