// A plug-in source reaching past the SDK: the session, a host-only window, a base
// part outside the SDK and the shell.
#include "base/text_util.h"
#include "net/session/session_dispatch.h"
#include "ui/theme/app_look_dlg.h"
# include "base/ini_file.h"
#include <app/program_root.h>
