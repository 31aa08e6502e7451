#pragma once
// Shared by the window tests: the application object, and a second X client
// that moves the pointer and presses buttons and keys through XTest, as a
// user would.

#include <string>

#include <QString>

#include "support/fake_input.h"

namespace extras_test {

using FakeInput = quorvane::testing::FakeInput;

// Lets the application handle events for a moment.
void Settle(int ms = 50);

// Where screenshots go: $QUORVANE_SCREENSHOT_DIR, or empty (not saved).
QString ScreenshotPath(const char* file);

}  // namespace extras_test
