/*
 * Draws a coloured ring around the captured area and keeps it there from a background thread.
 * Create places the window before starting that thread, whose loop then calls AdjustPosition about
 * every 10 ms and Flash on each fiftieth pass. Both act on the same window, while the colour index
 * is shared by the whole process.
 */
#include "capture/frame_form.h"

#include <chrono>

namespace quorvane::capture {

namespace {

constexpr uint32_t FrameColors[2] = {0xFF0000, 0x0000FF};  // red, blue
std::atomic<uint8_t> FlashIndex{1};

}  // namespace

uint8_t flash_index() { return FlashIndex.load(); }

bool frame_origin(const Tgdi_capture* ctx, platform::FrameWindow& window, unsigned long target, int b, int* x,
                  int* y) {
  // Subtracting the border puts the hole, not the ring, on the area: x_off 10 with border 2 gives
  // 8.
  if (ctx->window_handle == 0) {
    *x = ctx->x_off - b;
    *y = ctx->y_off - b;
    return true;
  }
  platform::ScreenRect rect;
  if (!window.WindowRect(target, ctx->client == 0, &rect)) return false;
  *x = ctx->x_off + rect.x - b;
  *y = ctx->y_off + rect.y - b;
  return true;
}

std::unique_ptr<TFrameForm> TFrameForm::Create(Tgdi_capture* ctx) {
  std::unique_ptr<TFrameForm> form(new TFrameForm(ctx));
  const int b = form->FBorder;
  platform::ScreenRect outer{0, 0, ctx->width + 2 * b, ctx->height + 2 * b};
  form->window_ = platform::FrameWindow::Create(outer, b, FrameColors[0]);
  if (!form->window_) return nullptr;
  form->target_ = form->window_->TargetWindow(ctx->window_handle, ctx->client != 0);
  int x = 0;
  int y = 0;
  if (frame_origin(ctx, *form->window_, form->target_, b, &x, &y)) form->window_->MoveAndRaise(x, y);
  form->FLock = 0;
  // Started last, because the loop uses window_ and target_ at once.
  form->FThread = std::make_unique<TFlashThread>(form.get());
  return form;
}

TFrameForm::~TFrameForm() {
  // Joined explicitly: window_ is declared after FThread, so default destruction would free it
  // while the loop still ran.
  FThread.reset();
  window_.reset();
}

void TFrameForm::AdjustPosition() {
  if (FLock == 1 || window_->Lost()) return;
  FLock = 1;
  int x = 0;
  int y = 0;
  // If the rectangle cannot be read, the frame stays at its last position and is only raised.
  if (frame_origin(Fgdi_capture, *window_, target_, FBorder, &x, &y) &&
      (x != window_->left() || y != window_->top())) {
    window_->MoveAndRaise(x, y);
  } else {
    window_->Raise();
  }
  FLock = 0;
}

void TFrameForm::Flash() {
  if (load_flag(Fgdi_capture->Started) == 1) {
    const uint8_t index = FlashIndex.load();
    window_->SetColor(FrameColors[index]);
    // XOR alternates the index 1, 0, 1, so blue comes first.
    FlashIndex.store(index ^ 1);
  }
  window_->Raise();
}

TFlashThread::TFlashThread(TFrameForm* owner) : FOwner(owner) {
  thread_ = std::thread([this] { Execute(); });
}

TFlashThread::~TFlashThread() {
  terminated_.store(true);
  if (thread_.joinable()) thread_.join();
}

void TFlashThread::Execute() {
  int counter = 0;
  while (!terminated_.load()) {
    if (++counter == 50) {
      FOwner->Flash();
      counter = 0;
    }
    FOwner->AdjustPosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace quorvane::capture
