#pragma once
// The orders reaching their neighbour floor, the log-in: the check must name it.
#include "net/login/login_session_starter.h"
