#include "net/transport/access_log.h"

#include "base/log/vrk_log.h"

namespace VRK::Net {

void AccessLog(const char* message, int errorCode, const char* functionName, int line)
{
    VRK::Util::CVRKLog::Log(message, errorCode, functionName, line);
}

}  // namespace VRK::Net
