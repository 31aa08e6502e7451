#pragma once
// A second X client that presses keys and buttons and moves the pointer
// through XTest, in the screen's pixels, as a user's devices would.
#include <initializer_list>

// Xlib's display, declared here so that its macros stay out of Qt's headers.
struct _XDisplay;

namespace quorvane::testing {

class FakeInput {
 public:
  FakeInput();
  ~FakeInput();
  FakeInput(const FakeInput&) = delete;
  FakeInput& operator=(const FakeInput&) = delete;
  _XDisplay* display() const { return display_; }

  void MoveTo(int x, int y);
  void Button(int button, bool down);
  // keysym names as XStringToKeysym takes them: "Escape", "F1", "Alt_L".
  void Key(const char* keysym, bool down);
  // Presses the keys in order and lets go of them in reverse order.
  void Chord(std::initializer_list<const char*> keysyms);

 private:
  // Sends what is queued and lets the program's event loop take it.
  void Flush();
  _XDisplay* display_;
};

}  // namespace quorvane::testing
