#pragma once
// One include the list still lets through and one it does not: the check names the second.
#include "net/wire/message_codes.h"
#include "net/access/server_table.h"
