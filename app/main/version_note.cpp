// The program file's product version, read by the plug-in inventory as it reads a plug-in's:
// the update list compares it with the version the server lists for "KORVU64R".
#include "base/plugin_api/korvu_plugin_api.h"
#include "korvu_version.h"

KORVU_DECLARE_VERSION_NOTE(KORVU_VERSION_TEXT, "KORVU");
