// Fuzz target of the closing-price ("bhav copy") store's file as it lies on disk: the first
// input byte is a selector, the rest is the day's file. The store opens the file, tests it,
// reads it in blocks and decodes every record it frames; then every record it kept is
// walked, looked up by its key and encoded again, as plug-in queries and replays do. A
// corrupt file must leave a log line and a sound store, never a crash or a read outside
// the bytes.
//
// Selector byte: bit 7 set leaves the file as it is, clear pads it with zeros to whole
// slots, so records are read also when the fuzzer's lengths are not whole slots.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/fuzz/fuzz_support.h"
#include "base/records/bhav_copy_store.h"

namespace fs = std::filesystem;
using namespace VRK::KORV;

namespace {

// The stores' clock; its UTC day is the day of the file. 2023-11-14 22:13:20 UTC.
constexpr std::int64_t kFuzzNow = 1'700'000'000;
constexpr std::int64_t kFuzzDay = kFuzzNow - kFuzzNow % kSecondsPerDay;
constexpr std::uint8_t kKeepLength = 0x80;
constexpr const char* kExchange = "NSECM";

const fs::path& Folder()
{
    static const fs::path folder = VRK::Fuzz::ScratchFolder("bhav_copy_fuzz");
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

void Load(std::uint8_t selector, const std::uint8_t* data, std::size_t size)
{
    BhavCopyStoreMap stores([] { return kFuzzNow; });
    stores.SetRootFolder(Folder().string());
    CVRKBhavCopy* store = stores.AddDayStore(kExchange, kFuzzDay);
    if (store == nullptr)
        std::abort();  // the clock's own day is always held
    // A first open makes the folder and names the day's file; the input then takes its place.
    store->OpenFile(kExchange, kFuzzDay);
    const fs::path file = store->GetFullPath();
    store->Close();
    if (file.empty())
        return;
    WriteFile(file, data, size, store->GetSlotSize(), (selector & kKeepLength) != 0);
    if (!store->OpenFile(kExchange, kFuzzDay))
        return;

    // Every record kept: a copy stands as the key, and the lookup must find that record.
    std::vector<std::vector<std::uint8_t>> copies;
    store->CopyAll([&](const void* record) {
        const auto* bytes = static_cast<const std::uint8_t*>(record);
        copies.emplace_back(bytes, bytes + sizeof(BhavCopyRecord));
    });
    if (copies.size() != store->RecordCount())
        std::abort();
    for (const auto& copy : copies) {
        BhavCopyRecord key;
        std::memcpy(&key, copy.data(), sizeof key);
        if (store->FindByKey(key) == nullptr)
            std::abort();
        stores.FindRecord(key, kFuzzDay);
        CTagValueMessage message;
        store->EncodeRecord(message, &key, true);
        if (message.GetSize() != static_cast<std::size_t>(store->GetSlotSize()))
            std::abort();  // every slot has the same length
    }
    store->ReplayAfter(
        kExchange, [](CTagValueMessage& message) { return message.GetSize() > 0; }, 0);
    BhavCopyRequest days;
    days.kind = 2;
    std::vector<std::string> list;
    stores.BhavCopyReq(days, &list);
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
    // Rebuilt files of this input go with it.
    fs::remove_all(Folder(), error);
    return 0;
}
