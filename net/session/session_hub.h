#pragma once
// The composition root names the hub by this path. The hub lives in net/broadcast: it holds
// the broadcast owner, queues and caches, and every client that reads it stands above that floor.
#include "net/broadcast/session_hub.h"
