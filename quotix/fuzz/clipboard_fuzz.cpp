// Fuzz target of the watch clipboard's record reader: any bytes as pasted data, walked
// record by record and each record read into a row. Nothing may read past the bytes given,
// and every text lands within its field.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/wire/tag_value.h"
#include "quotix/grid/watch_grid_clipboard.h"
#include "ui/grid/grid_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VRK::UI::WalkPastedMessages(data, size, [](VRK::Base::CTagValueReader& reader) {
        const std::uint16_t length = reader.GetEnd();
        if (!reader.Frame())
            return std::uint16_t{0};
        VRK::Quotix::WatchRow row;
        VRK::Quotix::ReadClipboardRecord(reader, row);
        if (row.Key.Exchange[48] != '\0' || row.Key.SecurityID[48] != '\0' || row.Symbol[32] != '\0' ||
            row.StrikePrice[24] != '\0' || row.SecurityType[16] != '\0')
            __builtin_trap();
        return length;
    });
    return 0;
}
