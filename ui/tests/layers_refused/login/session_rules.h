#pragma once
// A dialog reaching into the session's rules: the check must name it.
#include "net/login/login_dialog_rules.h"
