#include "ui/global_hotkeys.h"

namespace quorvane::ui {

GlobalHotKeys::GlobalHotKeys(QWidget* owner) : owner_(owner) {}
GlobalHotKeys::~GlobalHotKeys() = default;
void GlobalHotKeys::RegisterAtStartup(uint16_t, uint16_t) {}
void GlobalHotKeys::Change(int, uint16_t) {}
void GlobalHotKeys::ReleaseAll() {}

}  // namespace quorvane::ui
