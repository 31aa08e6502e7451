#include "ui/window_language.h"

#include <memory>

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace quorvane::ui {

QStringList PreferredLanguages() { return QLocale::system().uiLanguages(); }

WindowLanguage ChooseWindowLanguage(const QStringList& preferred) {
  for (const QString& name : preferred) {
    // QLocale reads "zh-CN", "zh_TW.UTF-8" and "en" alike; the C locale and
    // names it does not know are neither language.
    const QLocale::Language language = QLocale(name).language();
    if (language == QLocale::Chinese) return WindowLanguage::Chinese;
    if (language == QLocale::English) return WindowLanguage::English;
  }
  return WindowLanguage::English;
}

bool UseWindowLanguage(QCoreApplication& app, WindowLanguage language) {
  // One translator for the program's lifetime, emptied for Chinese.
  static QTranslator* english = nullptr;
  if (english != nullptr) {
    QCoreApplication::removeTranslator(english);
    delete english;
    english = nullptr;
  }
  if (language == WindowLanguage::Chinese) return true;
  auto translator = std::make_unique<QTranslator>(&app);
  if (!translator->load(QStringLiteral(":/i18n/quorvane_en.qm"))) return false;
  QCoreApplication::installTranslator(translator.get());
  english = translator.release();
  return true;
}

WindowLanguage UseUsersLanguage(QCoreApplication& app) {
  const WindowLanguage language = ChooseWindowLanguage(PreferredLanguages());
  UseWindowLanguage(app, language);
  return language;
}

}  // namespace quorvane::ui
