// Fuzz target of the watch-file reader: any bytes as a watch file on disk, opened as a watch
// bar opens it, so they are read in blocks, framed into records and read as settings, rows
// and column layouts. Nothing may read past the bytes given.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/fuzz/fuzz_support.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_profile.h"
#include "ui/host_api_table.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VRK::Fuzz::QuietLog();
    // A host with no functions: every master question finds nothing.
    static VRK::UI::CHostApiTable host;
    static VRK::Quotix::CWatchDataHub hub(host);
    static const fs::path folder = VRK::Fuzz::ScratchFolder("watch_file_fuzz");
    // The backups of older runs are nobody's here.
    hub.SetBackupPurgePending(false);
    std::error_code error;
    fs::create_directories(folder, error);
    {
        std::ofstream out(folder / "Watch.qrf", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        VRK::Quotix::CWatchProfile profile(hub, [] { return std::int64_t{1'765'790'000}; });
        profile.SetBackupFolder((folder / "backup").string());
        if (!profile.Open("Watch", folder.string(), false))
            __builtin_trap();  // the file is there: an open that fails reads nothing
    }
    fs::remove_all(folder, error);
    return 0;
}
