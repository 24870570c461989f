// Any bytes as a format-set file: parsing and the set's values never crash, and the day's
// trade file a set names never leaves FilePath's folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "positions/manual_trades/format_set.h"

using namespace VRK::KORV;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FormatSet set = ParseFormatSet(std::string_view(reinterpret_cast<const char*>(data), size));
    const ImportValues values = BuildImportValues(set, size % 2 == 0);
    (void)values;
    const std::optional<std::string> path = TradeFilePathOf(set.Settings, 1'772'870'400);
    if (path && *path != set.Settings.FilePath) {
        const std::string& filePath = set.Settings.FilePath;
        const auto slash = filePath.find_last_of("/\\");
        const std::string folder = slash == std::string::npos ? std::string() : filePath.substr(0, slash + 1);
        const std::string name = path->substr(folder.size());
        if (path->compare(0, folder.size(), folder) != 0 || name.find_first_of("/\\") != std::string::npos ||
            name == ".." || name == "." || name.empty())
            std::abort();
    }
    return 0;
}
