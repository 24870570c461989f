#pragma once
// The plug-in crash notice of start-up: a plug-in that crashed in the last run left a file
// "Crash" naming its module; the notice shows it once and the file is deleted whatever the
// answer.

#include <functional>
#include <optional>
#include <string>

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

inline constexpr const char* kCrashFileName = "Crash";

// The notice's text: every non-empty line of the file followed by a space, then the two
// fixed parts. Nothing when the file does not open.
std::optional<std::string> ReadCrashNotice(const std::string& path);

// Shows the notice (OK/Cancel, stop icon), deletes the file, and runs `onOk` when the
// answer was OK (the plug-in update list is filled and shown). False: no file.
bool ShowCrashNotice(const std::string& path, VRK::UI::IMessageBox& box, const std::function<void()>& onOk);

}  // namespace VRK::KORV
