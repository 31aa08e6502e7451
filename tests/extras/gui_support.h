#pragma once
// Shared by the window tests: the application object, and a second X client
// that moves the pointer and presses buttons and keys through XTest, as a
// user would.

#include <string>

#include <QString>

typedef struct _XDisplay Display;

namespace extras_test {

class FakeInput {
 public:
  FakeInput();
  ~FakeInput();
  Display* display() const { return display_; }

  void MoveTo(int x, int y);
  void Button(int button, bool down);
  // keysym names as XStringToKeysym takes them: "Escape", "F1", "Alt_L".
  void Key(const char* keysym, bool down);
  // Presses the keys in order and lets go of them in reverse order.
  void Chord(std::initializer_list<const char*> keysyms);

 private:
  void Flush();
  Display* display_;
};

// Lets the application handle events for a moment.
void Settle(int ms = 50);

// Where screenshots go: $QUORVANE_SCREENSHOT_DIR, or empty (not saved).
QString ScreenshotPath(const char* file);

}  // namespace extras_test
