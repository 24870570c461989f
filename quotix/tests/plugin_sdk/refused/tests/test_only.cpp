// A test of the plug-in may reach the host: the check passes over it.
#include "app/program_root.h"
