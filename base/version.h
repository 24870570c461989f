#pragma once

namespace VRK::Base {

// The program's version as "major.minor.patch".
const char* VersionText();

// The version number of the base library, written to the text log at start-up as
// "VRK Version: #i VRK_MFC: #i".
inline constexpr int kVRKVersion = 315;
inline int GetVRKVersion() { return kVRKVersion; }

}  // namespace VRK::Base
