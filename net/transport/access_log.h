#pragma once
// The text log entry point of the access session's failures, kept with the socket that
// reports the first of them (the connection's own).

namespace VRK::Net {

// Method, line, text and the system error after "ErrorNo: " when it is not 0.
void AccessLog(const char* message, int errorCode, const char* functionName, int line);

}  // namespace VRK::Net
