#include "ui/global_hotkeys.h"

#include <QApplication>
#include <QCoreApplication>
#include <QObject>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/desktop_shortcuts.h"
#include "platform/system_hotkeys.h"
#include "recording/hotkey_registrations.h"
#include "recording/hotkey_value.h"
#include "ui/message_box.h"
#include "ui/restore_window.h"

namespace quorvane::ui {

GlobalHotKeys::GlobalHotKeys(QWidget* owner) : owner_(owner), receiver_(std::make_unique<QObject>()) {
  QObject* receiver = receiver_.get();
  // Presses arrive on the hotkey thread; queue them to the GUI thread. A
  // press still queued when this object goes is dropped with the receiver.
  keys_ = platform::SystemHotKeys::Create([this, receiver](uint16_t modifiers, uint16_t vk) {
    QMetaObject::invokeMethod(
        receiver, [this, modifiers, vk] { WMHotKey(modifiers, vk); }, Qt::QueuedConnection);
  });
  registrations_ = std::make_unique<recording::HotKeyRegistrations>(*keys_);
}

GlobalHotKeys::~GlobalHotKeys() {
  portal_.reset();         // joins the portal thread before the receiver goes
  registrations_.reset();  // before the system's hotkeys it registers with
  keys_.reset();           // joins the hotkey thread before the receiver goes
  receiver_.reset();
}

const GlobalHotKeys::Entry& GlobalHotKeys::entry(int index) const { return registrations_->entry(index); }

void GlobalHotKeys::RegisterAtStartup(uint16_t hotkey1, uint16_t hotkey2) {
  const std::array<bool, 2> registered = registrations_->RegisterBoth(hotkey1, hotkey2);
  if (!registered[0])
    ShowMessage(owner_, QCoreApplication::translate("GlobalHotKeys", "[开始/暂停]热键有冲突"));
  if (!registered[1]) ShowMessage(owner_, QCoreApplication::translate("GlobalHotKeys", "[结束]热键有冲突"));
}

bool GlobalHotKeys::Change(int index, uint16_t value) {
  if (portal_) {
    // A portal session binds once: the new triggers go to a new session.
    if (recording::SplitHotKey(value).VirtualKey == 0) return false;
    portal_values_[index & 1] = value;
    StartPortal();
    return true;
  }
  switch (registrations_->Change(index, value)) {
    case recording::HotKeyRegistrations::Outcome::kRegistered:
      if (owner_) {
        if (auto* folder = owner_->findChild<QWidget*>(QStringLiteral("sEdit1"))) folder->setFocus();
      }
      return true;
    case recording::HotKeyRegistrations::Outcome::kConflict:
      ShowMessage(owner_, (index & 1) == 0
                              ? QCoreApplication::translate("GlobalHotKeys", "[开始/暂停]热键设置有冲突")
                              : QCoreApplication::translate("GlobalHotKeys", "[结束]热键设置有冲突"));
      return false;
    case recording::HotKeyRegistrations::Outcome::kKept:
    case recording::HotKeyRegistrations::Outcome::kNoAtom:
      return false;
  }
  return false;
}

void GlobalHotKeys::ReleaseAll() {
  portal_.reset();
  registrations_->ReleaseAll();
}

void GlobalHotKeys::WMHotKey(uint16_t modifiers, uint16_t vk) {
  const int matched = registrations_->Match(modifiers, vk);
  if (matched == 0) {
    if (onStartPause) onStartPause();
  } else if (matched == 1) {
    if (onStop) onStop();
    RestoreMinimised(owner_);
  }
}

void GlobalHotKeys::BindThroughPortal(uint16_t hotkey1, uint16_t hotkey2,
                                      std::function<void(const QString&)> failed) {
  portal_values_ = {hotkey1, hotkey2};
  portal_failed_ = std::move(failed);
  StartPortal();
}

void GlobalHotKeys::StartPortal() {
  portal_.reset();
  std::vector<platform::GlobalShortcut> shortcuts;
  const char* const ids[2] = {kStartPauseId, kStopId};
  // Shown by the desktop in its list of shortcuts.
  const char* const descriptions[2] = {QT_TRANSLATE_NOOP("GlobalHotKeys", "开始/暂停录制"),
                                       QT_TRANSLATE_NOOP("GlobalHotKeys", "结束录制")};
  for (int i = 0; i < 2; ++i) {
    const recording::SplitKey k = recording::SplitHotKey(portal_values_[i]);
    shortcuts.push_back({ids[i], QCoreApplication::translate("GlobalHotKeys", descriptions[i]).toStdString(),
                         platform::ShortcutTrigger(k.Modifiers, k.VirtualKey)});
  }
  // Both callbacks come from the portal thread; they are queued to the GUI
  // thread through the receiver, which outlives the portal object.
  QObject* receiver = receiver_.get();
  portal_ = platform::DesktopShortcuts::Bind(
      std::move(shortcuts),
      [this, receiver](bool ok, const std::string& message) {
        if (ok) return;
        QMetaObject::invokeMethod(
            receiver,
            [this, text = QString::fromStdString(message)] {
              if (portal_failed_) portal_failed_(text);
            },
            Qt::QueuedConnection);
      },
      [this, receiver](const std::string& id) {
        QMetaObject::invokeMethod(
            receiver, [this, id] { PortalActivated(id); }, Qt::QueuedConnection);
      });
}

void GlobalHotKeys::PortalActivated(const std::string& id) {
  if (id == kStartPauseId) {
    if (onStartPause) onStartPause();
  } else if (id == kStopId) {
    if (onStop) onStop();
    RestoreMinimised(owner_);
  }
}

}  // namespace quorvane::ui
