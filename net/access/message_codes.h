#pragma once
// The composition root names the codes by this path. They live in net/wire, below every
// client that reads them.
#include "net/wire/message_codes.h"
