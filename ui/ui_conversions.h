#pragma once
// The conversion helpers of the windows that need no window: setting defaults through the
// host's exports, the quantity caption and the folder chains of data files. The text and
// number conversions themselves are base/text_util's and base/number_util's.

#include <string>

namespace VRK::UI {

// The host's "GetDefualtPropertyCString" answer when that export is bound, else the default.
std::u16string GetDefaultPropertyText(const std::u16string& name, const std::u16string& defaultValue);
// The "Qty / Lot" display setting when the host's export is bound, else "Qty".
std::u16string GetOrderLotQtyCaption();

// Makes every folder of the '\'-separated levels under the base folder and returns
// base/levels[/fileName] ('/' separated). Empty levels give "" and make nothing; a level or
// file name that is not a plain name (a separator, "..", a control character) gives ""
// and a log line, and nothing is made. Folders that cannot be made are not reported: the
// caller's file operation fails instead. Any thread.
std::string BuildFolderPath(const std::string& folderLevels, const std::string& fileName,
                            const std::string& baseFolder);

}  // namespace VRK::UI
