// Fuzz target of the manual-trade store's file: any bytes as the file, loaded as a log-in
// loads it (read, what is no whole trade in its own slot set aside, compacted), then one
// ordinary edit: a stored trade saved with another quantity. Every trade the store holds is
// the whole record of its own slot, and the edit writes that slot and nothing else: every
// other byte of the file stays as the load left it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "base/fuzz/fuzz_support.h"
#include "base/records/record_file.h"
#include "base/wire/tag_value.h"
#include "positions/manual_trades/manual_trade_codec.h"
#include "positions/manual_trades/manual_trade_profile.h"

namespace fs = std::filesystem;
using namespace VRK::KORV;

namespace {

// 14 Dec 2026 12:00 UTC, in nanoseconds: the store's clock, so the purge of old deleted
// trades does not depend on the day the fuzzer runs.
constexpr std::int64_t kNowNs = 1'797'249'600'000'000'000;
constexpr auto kSlot = static_cast<std::int64_t>(kManualTradeSlotSize);
// A megabyte holds some 900 slots: past that, a longer input only costs time.
constexpr std::size_t kMaxInput = std::size_t{1} << 20;

std::vector<std::uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <std::size_t N>
bool SameText(const char (&a)[N], const char (&b)[N])
{
    return std::strncmp(a, b, N) == 0;
}

// The trade is the whole record of the slot its number names: the load cleans a trade's
// contract fields and quantity sign, never the fields that tell it from another.
bool InItsSlot(const TradeRecord& trade, const std::vector<std::uint8_t>& file)
{
    const std::int64_t at = std::int64_t{trade.KORVTradeID} * kSlot;
    if (at < 0 || at + kSlot > static_cast<std::int64_t>(file.size()))
        return false;
    VRK::Base::CTagValueReader reader(file.data() + at, kManualTradeSlotSize);
    if (!reader.Frame() || reader.GetSkipped() != 0 || !VRK::Base::IsWholeRecord(reader))
        return false;
    const TradeRecord stored = DecodeManualTradeFields(reader);
    return stored.KORVTradeID == trade.KORVTradeID && SameText(stored.Exchange, trade.Exchange) &&
           SameText(stored.ExchangeOrderID, trade.ExchangeOrderID) &&
           SameText(stored.ExchangeTradeID, trade.ExchangeTradeID) &&
           stored.ExchangeTradeTime == trade.ExchangeTradeTime;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VRK::Fuzz::QuietLog();
    if (size > kMaxInput)
        return 0;
    static const fs::path root = VRK::Fuzz::ScratchFolder("manual_trade_store_fuzz");
    const fs::path file = VRK::Fuzz::WriteFreshFile(root, "Data/Profile/ManualTrade/ManualTrade.qrf", data, size);
    std::error_code error;
    {
        std::atomic<bool> localTrade{true};
        CManualTradeProfile store(nullptr, [] { return kNowNs; });
        store.SetRootFolder(root.string());
        store.SetLocalTradeSwitch({&localTrade, nullptr});
        store.Load("ManualTrade");
        const std::vector<TradeRecord> live = store.CopyLiveTrades();
        const std::vector<std::uint8_t> before = ReadFile(file);
        for (const TradeRecord& trade : live)
            if (!InItsSlot(trade, before))
                __builtin_trap();
        if (!live.empty()) {
            const TradeRecord& chosen = live[size % live.size()];
            const std::int64_t slot = std::int64_t{chosen.KORVTradeID} * kSlot;
            TradeRecord edited = chosen;
            edited.Quantity = chosen.Quantity ^ 1;
            store.SaveTrade(edited, false);
            if (static_cast<std::uint64_t>(fs::file_size(file, error)) != before.size())
                __builtin_trap();
            const std::vector<std::uint8_t> after = ReadFile(file);
            for (std::size_t at = 0; at < before.size(); ++at) {
                const auto offset = static_cast<std::int64_t>(at);
                if ((offset < slot || offset >= slot + kSlot) && after[at] != before[at])
                    __builtin_trap();  // the edit wrote over another slot
            }
        }
    }
    fs::remove_all(root, error);
    return 0;
}
