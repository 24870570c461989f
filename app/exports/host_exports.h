#pragma once
// The host's exported functions: plain C functions that plug-ins bind by name from the
// main program. They are compiled as an object library linked straight into KORVU64R, so
// every one stays in the program even though nothing in it calls them.

#define KORVU_HOST_EXPORT extern "C" __attribute__((visibility("default")))

// The major version of the host's plug-in interface; a plug-in built for another major
// version is refused.
inline constexpr int kHostApiMajorVersion = 3;

KORVU_HOST_EXPORT int HostApiMajorVersion();
