// Any bytes as one line of a shortcut CSV file: reading never fails, a line that reads
// gives keys that are written back as fields and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/shortcut_commands.h"
#include "settings/shortcut_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    VRK::Settings::ShortcutCsvLine parsed;
    std::string reason;
    if (!VRK::Settings::ParseShortcutCsvLine(line, parsed, reason)) {
        if (reason.empty())
            std::abort();
        return 0;
    }
    std::string again = parsed.CommandName + ",";
    for (const VRK::KORV::ShortcutKeyBytes& key : parsed.Keys)
        again += VRK::Settings::FormatShortcutKeyField(VRK::Settings::ShortcutKeyText(key), key[3]) + ",";
    again += std::to_string(parsed.CommandId);
    VRK::Settings::ShortcutCsvLine reread;
    if (parsed.CommandName.find(',') == std::string::npos) {
        if (!VRK::Settings::ParseShortcutCsvLine(again, reread, reason) || reread.Keys != parsed.Keys ||
            reread.CommandId != parsed.CommandId)
            std::abort();
    }
    return 0;
}
