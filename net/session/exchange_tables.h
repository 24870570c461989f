#pragma once
// The composition root names the tables by this path. They live in base/session_codes, below
// the access and broadcast clients that fill them and the windows that read them.
#include "base/session_codes/exchange_tables.h"
