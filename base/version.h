#pragma once

namespace VRK::Base {

// The program's version as "major.minor.patch".
const char* VersionText();

}  // namespace VRK::Base
