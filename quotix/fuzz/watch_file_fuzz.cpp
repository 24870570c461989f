// Fuzz target of the watch-file reader: any bytes as a watch file, framed into records and
// read as settings, rows (with roll-over on) and column layouts. Nothing may read past
// the bytes given.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_profile.h"
#include "ui/dll_comman.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A host with no functions: every master question finds nothing.
    static VRK::UI::CVRKDLLComman host;
    static VRK::Quotix::CWatchDataHub hub(host);
    const std::vector<std::uint8_t> copy(data, data + size);
    VRK::Quotix::CWatchProfile profile(hub, [] { return std::int64_t{1'765'790'000}; });
    profile.Stored.RollOver = true;
    profile.DispatchRecords(copy.data(), copy.size());
    return 0;
}
