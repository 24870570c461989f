// Fuzz target of the record files read back from disk: the first input byte picks a store,
// the rest is that store's file as it lies on disk. The store opens the file, reads it in
// blocks and decodes every record it frames; a corrupt file must leave a log line and a
// sound store, never a crash or a read outside the bytes.
//
// Selector byte: low three bits the store (see kStores); bit 7 set leaves the file as it
// is, clear pads it with zeros to whole slots, so the slotted stores also read their
// records when the fuzzer's lengths are not whole slots; bit 6 loads the security master
// on its parallel workers.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/fuzz/fuzz_support.h"
#include "base/master/master_index.h"
#include "base/master/master_store.h"
#include "base/records/opt_volatility_store.h"
#include "base/records/order_store.h"
#include "base/records/sequenced_store.h"
#include "base/records/shortcut_file.h"
#include "base/records/symbol_info_store.h"
#include "base/records/trade_store.h"
#include "base/records/underlying_master_store.h"

namespace fs = std::filesystem;
using namespace VRK::KORV;

namespace {

// The clock of every store, and the stamp the seed files carry.
constexpr std::int64_t kFuzzNow = 1'700'000'000;

enum Store : std::uint8_t { kTrade, kOrder, kShortcut, kMaster, kSymbolInfo, kOptVolatility, kUnderlying, kStores };

constexpr std::uint8_t kKeepLength = 0x80;
constexpr std::uint8_t kParallelMaster = 0x40;

const fs::path& Folder()
{
    static const fs::path folder = VRK::Fuzz::ScratchFolder("record_file_fuzz");
    return folder;
}

void WriteFile(const fs::path& path, const std::uint8_t* data, std::size_t size, std::int64_t slot, bool keepLength)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!keepLength && slot > 0 && size % slot != 0) {
        const std::string zeros(static_cast<std::size_t>(slot - static_cast<std::int64_t>(size % slot)), '\0');
        out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
}

template <class SequencedStore, class OpenFn>
void LoadSequenced(const fs::path& file, const std::uint8_t* data, std::size_t size, bool keepLength, OpenFn open)
{
    SequencedStore store;
    store.SetRootFolder(Folder().string());
    store.SetClock([] { return kFuzzNow; });
    WriteFile(Folder() / file, data, size, store.GetSlotSize(), keepLength);
    open(store);
    store.RecordCount();
}

void Load(std::uint8_t selector, const std::uint8_t* data, std::size_t size)
{
    const bool keepLength = (selector & kKeepLength) != 0;
    const fs::path& folder = Folder();
    switch ((selector & 0x3F) % kStores) {
    case kTrade: {
        WriteFile(folder / "Trade.qrf", data, size, 0, true);
        CVRKTrade store;
        store.SetClock([] { return kFuzzNow; });
        store.SetFileName(folder.string(), "Trade", false);
        store.CopyOwnerTrades("");
        break;
    }
    case kOrder: {
        WriteFile(folder / "Order.qrf", data, size, 0, true);
        COrderCtrl store;
        store.SetFileName(folder.string(), "Order", false);
        if (store.Open(false))
            store.ReadAll();
        break;
    }
    case kShortcut: {
        WriteFile(folder / "Default.qrf", data, size, 0, true);
        CShortcutTables tables;
        CShortCutFile file(tables, folder.string());
        file.LoadAll();
        break;
    }
    case kMaster: {
        MasterAliasMap aliases;
        CVRKMaster store(aliases);
        WriteFile(folder / "NSEFO.qrf", data, size, store.SlotLength(), keepLength);
        store.SetMasterFolder(folder.string());
        store.SetClock([] { return kFuzzNow; });
        store.SetSequentialLoad((selector & kParallelMaster) == 0);
        store.OpenMasterFile("NSEFO", 0);
        store.RecordCount();
        break;
    }
    case kSymbolInfo:
        LoadSequenced<CVRKSymbol>("SymbolInfo/NSECM.qrf", data, size, keepLength,
                                  [](CVRKSymbol& s) { s.OpenFile("NSECM", 0); });
        break;
    case kOptVolatility:
        LoadSequenced<CVRKOptionVolatility>("OptVolatility/NSEFOOV.qrf", data, size, keepLength,
                                            [](CVRKOptionVolatility& s) { s.OpenFile("NSEFO", 0); });
        break;
    case kUnderlying:
        LoadSequenced<CVRKUnderLineMaster>("UnderLineMaster/UnderLineMaster.qrf", data, size, keepLength,
                                           [](CVRKUnderLineMaster& s) { s.OpenFile(0); });
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VRK::Fuzz::QuietLog();
    if (size < 1 || size > (std::size_t{4} << 20))
        return 0;
    std::error_code error;
    fs::remove_all(Folder(), error);
    fs::create_directories(Folder(), error);
    Load(data[0], data + 1, size - 1);
    // Backups and rebuilt files of this input go with it.
    fs::remove_all(Folder(), error);
    return 0;
}
