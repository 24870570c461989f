#pragma once
// The composition root names the seams by this path. They live in net/access, the lowest
// floor whose dispatch calls them.
#include "net/access/session_seams.h"
