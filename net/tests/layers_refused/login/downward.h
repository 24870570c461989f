#pragma once
// The log-in's rules over the access client, a lower floor: the check passes it.
#include "net/access/access_client.h"
#include "net/login/forgot_password_rules.h"
