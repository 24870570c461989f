// A plug-in's entry points as the compiler sees them. Without ENTRY_CASE this builds; each
// case is a slip a plug-in writer makes, and each must stop the build.
#define KORVU_PLUGIN_SIDE
#include "base/plugin_api/korvu_plugin_api.h"

KORVU_PLUGIN_DECLARE_VERSION()

#if ENTRY_CASE == 1  // a misspelt entry point would never be called
KORVU_PLUGIN_ENTRY(OnMesage)(KorvuMessageView*) { return 0; }
#elif ENTRY_CASE == 2  // the right name with the wrong parameters
KORVU_PLUGIN_ENTRY(OnMessage)(KorvuMessage*) { return 0; }
#elif ENTRY_CASE == 3  // the wrong type written out without the entry macro
KORVU_PLUGIN_EXPORT void GetDllInfo(KorvuByteSink*) {}
#elif ENTRY_CASE == 4  // the loader asking for a name that is no entry point
const char* EntryName() { return KORVU_PLUGIN_ENTRY_NAME(GetDllInf0); }
#else
KORVU_PLUGIN_ENTRY(OnMessage)(KorvuMessageView*) { return 1; }
KORVU_PLUGIN_ENTRY(GetDllInfo)(KorvuByteSink*, uint8_t*) {}
const char* EntryName() { return KORVU_PLUGIN_ENTRY_NAME(GetDllInfo); }
#endif
