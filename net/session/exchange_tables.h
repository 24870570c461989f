#pragma once
// The composition root names the tables by this path. They live in net/wire, below the
// access and broadcast clients that fill them.
#include "net/wire/exchange_tables.h"
