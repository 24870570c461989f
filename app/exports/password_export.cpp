// The plug-ins' password confirmation: true only when the user typed the log-in password
// and pressed OK.
#include "app/events/password_dialogs.h"
#include "app/exports/host_exports.h"

KORVU_HOST_EXPORT bool PasswordVerification() { return VRK::KORV::RunPasswordVerification(); }
