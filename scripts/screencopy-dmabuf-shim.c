// Test-only preload for xdg-desktop-portal-wlr 0.7 in the Wayland test
// desktop. On a compositor without a GPU the screencopy protocol offers only a
// shared-memory buffer format, and that portal version refuses to start a
// screencast unless a DMA-BUF format was announced as well. This shim repeats
// each announced shared-memory format as a DMA-BUF one; the portal then
// offers both to PipeWire, the DMA-BUF buffers cannot be made, and it falls
// back to shared memory.
//
// It acts only inside xdg-desktop-portal-wlr and removes itself from the
// environment so that programs the portal starts do not load it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct wl_proxy;
typedef void (*wl_func)(void);

const char* wl_proxy_get_class(struct wl_proxy* proxy);

// zwlr_screencopy_frame_v1 events, in protocol order (version 3).
struct frame_listener {
  void (*buffer)(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height,
                 uint32_t stride);
  void (*flags)(void* data, struct wl_proxy* frame, uint32_t flags);
  void (*ready)(void* data, struct wl_proxy* frame, uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec);
  void (*failed)(void* data, struct wl_proxy* frame);
  void (*damage)(void* data, struct wl_proxy* frame, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
  void (*linux_dmabuf)(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height);
  void (*buffer_done)(void* data, struct wl_proxy* frame);
};

static int active;
static const struct frame_listener* original;
static struct frame_listener wrapped;

static uint32_t drm_format(uint32_t shm_format) {
  // wl_shm keeps 0 and 1 for ARGB8888 and XRGB8888; every other code is the
  // DRM fourcc already.
  if (shm_format == 0) return 0x34325241;  // 'AR24'
  if (shm_format == 1) return 0x34325258;  // 'XR24'
  return shm_format;
}

static void on_buffer(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height,
                      uint32_t stride) {
  original->buffer(data, frame, format, width, height, stride);
  if (original->linux_dmabuf) original->linux_dmabuf(data, frame, drm_format(format), width, height);
}

__attribute__((constructor)) static void init(void) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = 0;
  const char* base = strrchr(exe, '/');
  base = base ? base + 1 : exe;
  active = strcmp(base, "xdg-desktop-portal-wlr") == 0;
  if (active) unsetenv("LD_PRELOAD");
}

int wl_proxy_add_listener(struct wl_proxy* proxy, wl_func* implementation, void* data) {
  static int (*next)(struct wl_proxy*, wl_func*, void*);
  if (!next) next = (int (*)(struct wl_proxy*, wl_func*, void*))dlsym(RTLD_NEXT, "wl_proxy_add_listener");
  if (active && strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") == 0) {
    const struct frame_listener* given = (const struct frame_listener*)implementation;
    if (original != given) {
      original = given;
      wrapped = *given;
      wrapped.buffer = on_buffer;
    }
    return next(proxy, (wl_func*)&wrapped, data);
  }
  return next(proxy, implementation, data);
}
