// Fuzz target of the corporate-action store's file: any bytes as the file, loaded as the
// start-up loads it (read, what is no whole action in its own slot set aside, rebuilt), then
// one ordinary edit: a listed action written back with another ratio. Every listed action is
// the whole record of its own slot, and the edit writes that slot and nothing else: every
// other byte of the file stays as the load left it.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "base/fuzz/fuzz_support.h"
#include "base/records/record_file.h"
#include "base/wire/tag_value.h"
#include "trades/bonus_split_profile.h"

namespace fs = std::filesystem;
using namespace VRK::KORV;

namespace {

constexpr auto kSlot = static_cast<std::int64_t>(kCorporateActionRecordSize);
// A megabyte holds some 5,000 slots: past that, a longer input only costs time.
constexpr std::size_t kMaxInput = std::size_t{1} << 20;

std::vector<std::uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stored fields; the dividend bit for bit, as a NaN read is still the NaN of the file.
bool SameAction(const CorporateActionRecord& a, const CorporateActionRecord& b)
{
    return a.Deleted == b.Deleted && a.RecNo == b.RecNo && a.DateText == b.DateText && a.Exchange == b.Exchange &&
           a.Symbol == b.Symbol && a.NewSymbol == b.NewSymbol && a.Operator == b.Operator &&
           a.FirstRatio == b.FirstRatio && a.SecondRatio == b.SecondRatio &&
           std::bit_cast<std::uint64_t>(a.Dividend) == std::bit_cast<std::uint64_t>(b.Dividend);
}

// The listed action is the whole record of the slot its number names, field for field.
bool InItsSlot(std::int32_t number, const CorporateActionRecord& action, const std::vector<std::uint8_t>& file)
{
    const std::int64_t at = std::int64_t{action.RecNo} * kSlot;
    if (number != action.RecNo || at < 0 || at + kSlot > static_cast<std::int64_t>(file.size()))
        return false;
    VRK::Base::CTagValueReader reader(file.data() + at, kCorporateActionRecordSize);
    if (!reader.Frame() || reader.GetSkipped() != 0 || !VRK::Base::IsWholeRecord(reader))
        return false;
    return SameAction(CBonusSplitProfile::DecodeRecord(reader), action);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VRK::Fuzz::QuietLog();
    if (size > kMaxInput)
        return 0;
    static const fs::path root = VRK::Fuzz::ScratchFolder("corporate_action_store_fuzz");
    const fs::path file = VRK::Fuzz::WriteFreshFile(root, "Data/Profile/BonusSplit/BonusSplit.qrf", data, size);
    std::error_code error;
    {
        CBonusSplitProfile store;
        store.SetRootFolder(root.string());
        store.Load("BonusSplit", true);
        const LiveActionList live = store.Live();
        const std::vector<std::uint8_t> before = ReadFile(file);
        for (const auto& [number, action] : live)
            if (!InItsSlot(number, action, before))
                __builtin_trap();
        if (!live.empty()) {
            auto chosen = live.begin();
            std::advance(chosen, static_cast<std::ptrdiff_t>(size % live.size()));
            const std::int64_t slot = std::int64_t{chosen->second.RecNo} * kSlot;
            CorporateActionRecord edited = chosen->second;
            edited.FirstRatio ^= 1;
            store.WriteRecord(edited);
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
