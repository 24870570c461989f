#pragma once
// The floors below ui/, a system header of the same folder name and a commented include:
// the check passes them.
#include <net/if.h>

#include "base/session_codes/window_messages.h"
#include "platform/message_target.h"
#include "ui/message_box.h"
// #include "net/access/access_client.h"
