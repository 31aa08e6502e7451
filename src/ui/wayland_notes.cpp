#include "ui/wayland_notes.h"

#include <QGuiApplication>

namespace quorvane::ui {

bool OnWaylandPlatform() { return QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

QString HotKeysUnavailableText(bool portalOffersShortcuts) {
  if (portalOffersShortcuts) {
    return QStringLiteral("此版本尚不能通过桌面的全局快捷键服务注册热键，请使用界面上的按钮");
  }
  return QStringLiteral("当前桌面不允许程序注册全局热键，请使用界面上的按钮");
}

QString ClickHighlightUnavailableText() {
  return QStringLiteral("当前桌面不向程序提供鼠标按键状态，录制时无法突出显示鼠标点击");
}

}  // namespace quorvane::ui
