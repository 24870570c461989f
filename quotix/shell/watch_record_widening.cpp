#include "quotix/shell/watch_record_widening.h"

#include <cstring>

namespace VRK::Quotix {

void WidenWatchRecord(const KorvuWatchRecord& from, BroadCastRecord& to)
{
    auto* out = reinterpret_cast<std::uint8_t*>(static_cast<KorvuBroadCastRecord*>(&to));
    const auto* in = reinterpret_cast<const std::uint8_t*>(&from);
    std::memset(out, 0, sizeof(KorvuBroadCastRecord));
    for (const WideningField& field : kWatchToBroadCast)
        std::memcpy(out + field.To, in + field.From, field.Width);
}

}  // namespace VRK::Quotix
