/*
 * Each text is looked up through Qt's translator when its function is called, so the Chinese
 * source text comes back unless a translation is installed by then.
 */
#include "ui/wayland_notes.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace quorvane::ui {

// A prefix test, because Qt has variants such as "wayland-egl"; "xcb" and "windows" give false.
bool OnWaylandPlatform() { return QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

QString HotKeysUnavailableText(bool portalOffersShortcuts) {
  if (portalOffersShortcuts) {
    return QCoreApplication::translate("WaylandNotes",
                                       "桌面的全局快捷键服务没有注册热键，请使用界面上的按钮");
  }
  return QCoreApplication::translate("WaylandNotes", "当前桌面不允许程序注册全局热键，请使用界面上的按钮");
}

QString HotKeysThroughPortalText() {
  return QCoreApplication::translate("WaylandNotes",
                                     "热键由桌面的全局快捷键服务注册，实际按键以桌面的设置为准");
}

QString WholeScreenOnlyText() {
  return QCoreApplication::translate("WaylandNotes",
                                     "当前桌面只能共享整个屏幕，不能单独录制一个窗口；将录制整个屏幕");
}

QString ClickHighlightUnavailableText() {
  return QCoreApplication::translate("WaylandNotes",
                                     "当前桌面不向程序提供鼠标按键状态，录制时无法突出显示鼠标点击");
}

}  // namespace quorvane::ui
