// Pointer drawing on Windows: user32's DrawIcon draws the pointer's icon into
// the frame's memory DC, called as the program imports it, so that the
// click-highlighting hook can take its place in the import table of the
// module the capture code is linked into (quorvane.exe for the command line,
// quorvane-gui.dll for the windows): every DrawIcon call of that module then
// reaches the hook. The static Qt inside the DLL draws icons with DrawIconEx,
// a different import, so the windows' own drawing never does.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/draw_icon.h"

namespace quorvane::platform {

namespace {

using User32DrawIcon = BOOL(WINAPI*)(HDC, int, int, HICON);

// What the program's pointer drawing leads to, for the layers that ask
// (SystemDrawIcon until the hook is put in, then the hook).
DrawIconProc g_draw_icon_slot = &SystemDrawIcon;
// The hook and the routine the import table held before it.
DrawIconProc g_hook = nullptr;
User32DrawIcon g_user32_draw_icon = nullptr;

HDC DcOf(const ImageTarget& target) { return reinterpret_cast<HDC>(target.system_dc); }
HICON IconOf(const CursorImage& icon) { return reinterpret_cast<HICON>(icon.system_icon); }

// The import table entry of `function` from `dll` in `module`: the place
// every call of the module to that import reads its target from.
void** ImportEntry(HMODULE module, const char* dll, const char* function) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return nullptr;
  for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name != 0;
       ++desc) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + desc->Name), dll) != 0) continue;
    // The names are in the lookup table; the addresses, at the same index,
    // in the address table that the loader filled.
    const DWORD names_rva = desc->OriginalFirstThunk != 0 ? desc->OriginalFirstThunk : desc->FirstThunk;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + names_rva);
    auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0)
        return reinterpret_cast<void**>(&addresses->u1.Function);
    }
  }
  return nullptr;
}

// Stores `target` in the import entry, whose page the loader left read-only.
bool WriteImportEntry(void** entry, void* target, void** old_target) {
  *old_target = *entry;
  DWORD protection = 0;
  if (!VirtualProtect(entry, sizeof(void*), PAGE_READWRITE, &protection)) return false;
  std::atomic_ref<void*>(*entry).store(target, std::memory_order_release);
  DWORD unused = 0;
  VirtualProtect(entry, sizeof(void*), protection, &unused);
  FlushInstructionCache(GetCurrentProcess(), entry, sizeof(void*));
  return true;
}

// Draws with the DrawIcon the import table held before the hook.
bool DrawWithUser32(ImageTarget& target, int x, int y, const CursorImage& icon) {
  if (!DcOf(target) || !IconOf(icon) || !g_user32_draw_icon) return false;
  const bool ok = g_user32_draw_icon(DcOf(target), x, y, IconOf(icon)) != 0;
  GdiFlush();
  return ok;
}

// Takes DrawIcon's place in the import table: hands the call to the hook in
// the drawing layer's terms.
BOOL WINAPI DrawIconThroughHook(HDC dc, int x, int y, HICON icon) {
  ImageTarget target;
  target.system_dc = reinterpret_cast<uintptr_t>(dc);
  CursorImage picture;
  picture.system_icon = reinterpret_cast<uintptr_t>(icon);
  return g_hook(target, x, y, picture) ? TRUE : FALSE;
}

// The executable or DLL this code is linked into: the command line's
// recordings run in quorvane.exe, the windows' in quorvane-gui.dll, and each
// has its own copy of the capture code and its own import table.
HMODULE ThisModule() {
  static const char kInThisModule = 0;
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&kInThisModule), &module)) {
    return nullptr;
  }
  return module;
}

}  // namespace

DrawIconProc* DrawIconImportSlot() { return &g_draw_icon_slot; }

bool CallDrawIcon(ImageTarget& target, int x, int y, const CursorImage& icon) {
  // A picture without a DC or without an icon (not one from GDI) is blended
  // by hand.
  if (!DcOf(target) || !IconOf(icon)) return SystemDrawIcon(target, x, y, icon);
  const bool ok = DrawIcon(DcOf(target), x, y, IconOf(icon)) != 0;
  GdiFlush();  // the frame's bits are read next
  return ok;
}

bool RedirectDrawIcon(DrawIconProc hook, DrawIconProc* system) {
  HMODULE module = ThisModule();
  void** entry = module ? ImportEntry(module, "user32.dll", "DrawIcon") : nullptr;
  if (!entry || !hook) return false;
  // The hook and the old routine are in place before the entry changes, so a
  // call that comes through it at once finds them.
  g_hook = hook;
  void* old = *entry;
  g_user32_draw_icon = reinterpret_cast<User32DrawIcon>(old);
  if (system) *system = &DrawWithUser32;
  if (!WriteImportEntry(entry, reinterpret_cast<void*>(&DrawIconThroughHook), &old)) return false;
  std::atomic_ref<DrawIconProc>(g_draw_icon_slot).store(hook, std::memory_order_release);
  return true;
}

bool MakeSystemIcon(CursorImage& picture) {
  if (picture.system_icon) return true;
  const int w = picture.width;
  const int h = picture.height;
  if (w <= 0 || h <= 0 || picture.argb.size() < static_cast<size_t>(w) * static_cast<size_t>(h)) return false;
  // A 32-bit colour bitmap with straight (not premultiplied) alpha, as icons
  // keep it; the mask is empty, the alpha decides.
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = w;
  header.bV5Height = -h;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour =
      CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!colour) return false;
  auto* out = static_cast<uint32_t*>(bits);
  for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h); ++i) {
    const uint32_t p = picture.argb[i];
    const uint32_t a = p >> 24;
    const auto straight = [a](uint32_t c) {
      return a == 0 ? 0u : std::min<uint32_t>(255, (c * 255 + a / 2) / a);
    };
    out[i] = (a << 24) | (straight((p >> 16) & 0xFF) << 16) | (straight((p >> 8) & 0xFF) << 8) |
             straight(p & 0xFF);
  }
  // Mask rows are padded to 16 bits; all clear.
  const std::vector<uint8_t> clear(static_cast<size_t>((w + 15) / 16) * 2 * static_cast<size_t>(h), 0);
  HBITMAP mask = CreateBitmap(w, h, 1, 1, clear.data());
  ICONINFO info{};
  info.fIcon = FALSE;  // a cursor, with its hotspot
  info.xHotspot = static_cast<DWORD>(picture.xhot);
  info.yHotspot = static_cast<DWORD>(picture.yhot);
  info.hbmMask = mask;
  info.hbmColor = colour;
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  // The icon keeps copies of both bitmaps.
  if (mask) DeleteObject(mask);
  DeleteObject(colour);
  if (!icon) return false;
  picture.system_icon = reinterpret_cast<uintptr_t>(icon);
  return true;
}

}  // namespace quorvane::platform
