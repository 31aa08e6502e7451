#pragma once
// The frame around the captured area: a ring two pixels wide whose hole is
// exactly the captured area, so it is never in the picture. Steady red until
// capture starts, then blinking blue and red every half second; its flash
// thread keeps it on top and on the captured area, following a window that
// moves.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "capture/gdi_capture_context.h"
#include "platform/frame_window.h"

namespace quorvane::capture {

class TFrameForm;

class TFlashThread {
 public:
  explicit TFlashThread(TFrameForm* owner);  // starts at once
  ~TFlashThread();                           // terminates and joins
  TFlashThread(const TFlashThread&) = delete;
  TFlashThread& operator=(const TFlashThread&) = delete;

 private:
  void Execute();
  TFrameForm* FOwner;
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

class TFrameForm {
 public:
  // Builds, shows and starts the frame for the capture. Null when the window
  // cannot be made.
  static std::unique_ptr<TFrameForm> Create(Tgdi_capture* ctx);
  // Stops and joins the flash thread first, then destroys the window; the
  // context is not read after this returns.
  ~TFrameForm();
  TFrameForm(const TFrameForm&) = delete;
  TFrameForm& operator=(const TFrameForm&) = delete;

  void AdjustPosition();
  void Flash();

  const platform::FrameWindow& window() const { return *window_; }

 private:
  explicit TFrameForm(Tgdi_capture* ctx) : Fgdi_capture(ctx) {}
  Tgdi_capture* Fgdi_capture;
  int FBorder = 2;
  std::unique_ptr<TFlashThread> FThread;
  int FLock = 0;
  std::unique_ptr<platform::FrameWindow> window_;
  unsigned long target_ = 0;  // the window whose origin the frame follows
};

// The screen position of the frame's top-left corner for border `b`, through
// the frame's own connection. False when the window's rectangle cannot be
// read.
bool frame_origin(const Tgdi_capture* ctx, platform::FrameWindow& window, unsigned long target, int b, int* x,
                  int* y);

// Process-wide: the entry of the frame colours the next flash uses.
uint8_t flash_index();

}  // namespace quorvane::capture
