/*
 * Sends made-up pointer, button and key events to the X server over its own connection, so the
 * program under test receives them as ordinary input. Every action ends in Flush, which gives Qt
 * time to react before the caller goes on.
 */
#include "support/fake_input.h"

#include <iterator>

#include <QTest>
// After Qt: Xlib defines macros Qt's headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quorvane::testing {

FakeInput::FakeInput() : display_(XOpenDisplay(nullptr)) {}

FakeInput::~FakeInput() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

void FakeInput::MoveTo(int x, int y) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  Flush();
}

void FakeInput::Button(int button, bool down) {
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), down ? True : False, CurrentTime);
  Flush();
}

void FakeInput::Key(const char* keysym, bool down) {
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
  XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
  Flush();
}

void FakeInput::Chord(std::initializer_list<const char*> keysyms) {
  for (const char* k : keysyms) Key(k, true);
  for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it) Key(*it, false);
}

// XSync returns once the server has processed the requests; the 30 ms wait then runs this
// process's Qt event loop.
void FakeInput::Flush() {
  XSync(display_, False);
  QTest::qWait(30);
}

}  // namespace quorvane::testing
