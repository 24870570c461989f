#pragma once
// A test of the transport may wire a whole session: tests stand above every floor.
#include "net/session/session_dispatch.h"
