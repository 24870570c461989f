/*
 * Reports the interface version as a call, for plug-ins to compare.
 */
#include "app/exports/host_exports.h"

KORVU_HOST_EXPORT int HostApiMajorVersion() { return kHostApiMajorVersion; }
