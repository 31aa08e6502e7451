/*
 * Turns virtual-key codes and modifier bits into X key grabs and reports the presses from a thread
 * of its own. Callers register and unregister while Run waits in poll on the X socket and a pipe;
 * one mutex covers their use of the display's queue and the registrations. A finished grab or
 * ungrab writes to the pipe, because a sync on the caller's thread can move key events into Xlib's
 * queue, where poll does not see them.
 */
#include "platform/x11/x11_hotkeys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <utility>

#include "platform/x11/x11_error_trap.h"

namespace quorvane::platform {

// --- keys -------------------------------------------------------------------

unsigned long VirtualKeyToKeysym(uint16_t vk) {
  // Letters map to the lower-case keysyms, the ones a key gives without Shift: 'K' is 'A' + 10 and
  // becomes XK_a + 10, XK_k.
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  // These 24 codes run in step with F1 to F24: 0x7B is 0x70 + 11 and gives XK_F12.
  if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
  if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
  struct Pair {
    uint16_t vk;
    unsigned long keysym;
  };
  static constexpr std::array<Pair, 34> kKeys{{
      {0x08, XK_BackSpace},    {0x09, XK_Tab},          {0x0D, XK_Return},      {0x13, XK_Pause},
      {0x14, XK_Caps_Lock},    {0x1B, XK_Escape},       {0x20, XK_space},       {0x21, XK_Prior},
      {0x22, XK_Next},         {0x23, XK_End},          {0x24, XK_Home},        {0x25, XK_Left},
      {0x26, XK_Up},           {0x27, XK_Right},        {0x28, XK_Down},        {0x2C, XK_Print},
      {0x2D, XK_Insert},       {0x2E, XK_Delete},       {0x6A, XK_KP_Multiply}, {0x6B, XK_KP_Add},
      {0x6C, XK_KP_Separator}, {0x6D, XK_KP_Subtract},  {0x6E, XK_KP_Decimal},  {0x6F, XK_KP_Divide},
      {0xBA, XK_semicolon},    {0xBB, XK_equal},        {0xBC, XK_comma},       {0xBD, XK_minus},
      {0xBE, XK_period},       {0xBF, XK_slash},        {0xC0, XK_grave},       {0xDB, XK_bracketleft},
      {0xDC, XK_backslash},    {0xDD, XK_bracketright},
  }};
  for (const Pair& p : kKeys) {
    if (p.vk == vk) return p.keysym;
  }
  if (vk == 0xDE) return XK_apostrophe;
  return 0;
}

// --- hotkeys ----------------------------------------------------------------

std::unique_ptr<SystemHotKeys> SystemHotKeys::Create(Callback on_hotkey) {
  return std::make_unique<X11HotKeys>(std::move(on_hotkey));
}

X11HotKeys::X11HotKeys(Callback on_hotkey) : on_hotkey_(std::move(on_hotkey)) {
  display_ = XOpenDisplay(nullptr);
  if (!display_) return;
  // Non-blocking at both ends: Run empties the pipe by reading until nothing is left, and Wake
  // must not hang on a full one. Without the pipe the thread could not be stopped, so the object
  // then counts as not connected.
  if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    XCloseDisplay(display_);
    display_ = nullptr;
    return;
  }
  // The modifier bit that NumLock sets: grabs are made with and without it.
  if (XModifierKeymap* map = XGetModifierMapping(display_)) {
    const KeyCode numlock = XKeysymToKeycode(display_, XK_Num_Lock);
    // The map has eight rows of max_keypermod keycodes, one row for each modifier bit. NumLock
    // found in row 4 gives 1u << 4 = 16, which is Mod2Mask. Unused slots hold 0, so a keycode of 0
    // (no NumLock key) must not be searched for.
    for (int m = 0; m < 8 && numlock != 0; ++m) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        if (map->modifiermap[m * map->max_keypermod + k] == numlock) numlock_mask_ = 1u << m;
      }
    }
    XFreeModifiermap(map);
  }
  XSelectInput(display_, DefaultRootWindow(display_), KeyPressMask);
  // Started last, since Run uses the display and the pipe at once.
  thread_ = std::thread([this] { Run(); });
}

X11HotKeys::~X11HotKeys() {
  if (!display_) return;
  // The flag is set before the wake-up, so that the thread finds it when poll returns. The join
  // comes before the display and the pipe are closed, as Run uses both until it ends.
  stopping_ = true;
  Wake();
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(mutex_);
    for (const Registration& r : registrations_) Grab(r, false);
    registrations_.clear();
    XSync(display_, False);
  }
  XCloseDisplay(display_);
  close(wake_pipe_[0]);
  close(wake_pipe_[1]);
}

unsigned int X11HotKeys::MaskOf(uint16_t modifiers) const {
  unsigned int mask = 0;
  // Modifiers 3, for example, give Mod1Mask | ControlMask = 8 | 4 = 12.
  if (modifiers & 1) mask |= Mod1Mask;
  if (modifiers & 2) mask |= ControlMask;
  if (modifiers & 4) mask |= ShiftMask;
  return mask;
}

void X11HotKeys::Grab(const Registration& r, bool grab) {
  const Window root = DefaultRootWindow(display_);
  // A grab matches the exact modifier state, so each combination is grabbed four times: plain,
  // with CapsLock, with NumLock and with both. When no NumLock bit was found, the last two repeat
  // the first two, which X allows to the same client.
  const std::array<unsigned int, 4> extras{0u, static_cast<unsigned int>(LockMask), numlock_mask_,
                                           LockMask | numlock_mask_};
  for (unsigned int extra : extras) {
    if (grab) {
      XGrabKey(display_, static_cast<int>(r.keycode), r.mask | extra, root, True, GrabModeAsync,
               GrabModeAsync);
    } else {
      XUngrabKey(display_, static_cast<int>(r.keycode), r.mask | extra, root);
    }
  }
}

bool X11HotKeys::Register(int id, uint16_t modifiers, uint16_t virtual_key) {
  if (!display_) return false;
  const unsigned long keysym = VirtualKeyToKeysym(virtual_key);
  bool ok = false;
  {
    std::lock_guard lock(mutex_);
    const KeyCode keycode = keysym ? XKeysymToKeycode(display_, keysym) : 0;
    if (keycode == 0) return false;
    Registration r{id, modifiers, virtual_key, keycode, MaskOf(modifiers)};
    // Compared by keycode and mask, as the server does: two virtual keys that lie on the same
    // physical key count as one combination.
    for (const Registration& other : registrations_) {
      if (other.keycode == r.keycode && other.mask == r.mask) return false;
    }
    // The server reports a refused grab as an error some time later. The trap catches it instead
    // of letting it end the process, and its Sync waits for the answer to the four requests.
    XErrorTrap trap(display_);
    Grab(r, true);
    if (trap.Sync() != 0) {
      // Another client holds it (BadAccess): drop whatever part we got.
      Grab(r, false);
      trap.Sync();
    } else {
      registrations_.push_back(r);
      ok = true;
    }
  }
  Wake();  // the sync above may have queued events the thread has not seen
  return ok;
}

bool X11HotKeys::Unregister(int id) {
  if (!display_) return false;
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    // Register does not check ids for duplicates, so the loop goes on after a match and drops
    // every registration with this id.
    for (auto it = registrations_.begin(); it != registrations_.end();) {
      if (it->id == id) {
        Grab(*it, false);
        it = registrations_.erase(it);
        found = true;
      } else {
        ++it;
      }
    }
    XSync(display_, False);
  }
  Wake();
  return found;
}

void X11HotKeys::Wake() {
  const char byte = 1;
  // A failed write on a full pipe can be ignored: the bytes already in it wake the thread.
  [[maybe_unused]] const ssize_t n = write(wake_pipe_[1], &byte, 1);
}

void X11HotKeys::Run() {
  const unsigned int modifier_bits = ShiftMask | ControlMask | Mod1Mask;
  while (!stopping_) {
    // Presses are gathered under the mutex and reported after it is released, so the callback can
    // call Register or Unregister without a deadlock.
    std::vector<std::pair<uint16_t, uint16_t>> pressed;
    {
      std::lock_guard lock(mutex_);
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != KeyPress) continue;
        // Drops the lock bits that Grab added: Control with NumLock is 4 | 16 = 20, and 20 & 13
        // leaves 4, the mask stored in the registration.
        const unsigned int mask = event.xkey.state & modifier_bits;
        for (const Registration& r : registrations_) {
          if (r.keycode == event.xkey.keycode && r.mask == mask) {
            pressed.emplace_back(r.modifiers, r.virtual_key);
            break;
          }
        }
      }
    }
    for (const auto& [modifiers, vk] : pressed) {
      if (on_hotkey_) on_hotkey_(modifiers, vk);
    }
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    // A signal can interrupt poll; going round again checks stopping_ and the event queue before
    // the next wait.
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      char buffer[64];
      // Bytes left in the pipe would make the next poll return at once, again and again.
      while (read(wake_pipe_[0], buffer, sizeof buffer) > 0) {
      }
    }
  }
}

}  // namespace quorvane::platform
