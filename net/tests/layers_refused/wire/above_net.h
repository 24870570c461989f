#pragma once
// Wire data that reaches the local servers above net/'s floors: the check must name it.
#include "net/api_server/rtd_server.h"
