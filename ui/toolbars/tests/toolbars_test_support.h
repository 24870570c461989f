#pragma once
// The tool bar tests take the test program's one offscreen application.

#include "ui/tests/test_application.h"
