#pragma once
// A transport header that reaches up to the access client: the check must name it.
#include "net/access/access_client.h"
#include "net/transport/high_p_socket.h"
