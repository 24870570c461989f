#include "base/version.h"

#include "korvu_version.h"

namespace VRK::Base {

const char* VersionText() { return KORVU_VERSION_TEXT; }

}  // namespace VRK::Base
