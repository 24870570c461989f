#pragma once
// The composition root names the reasons by this path. They live in net/wire, below the
// session handlers that read them.
#include "net/wire/reject_reasons.h"
