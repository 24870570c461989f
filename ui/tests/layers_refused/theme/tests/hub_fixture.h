#pragma once
// A test of ui/ counts as ui/: the check must name its include of the session hub.
#  include  "net/broadcast/session_hub.h"
