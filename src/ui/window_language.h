#pragma once
// The windows speak Chinese or English, after the user's locale. Their texts
// are written in Chinese; English comes from a translation built into the
// program (":/i18n/quorvane_en.qm"), installed for every language but Chinese.

#include <QStringList>

class QCoreApplication;

namespace quorvane::ui {

enum class WindowLanguage { Chinese, English };

// The user's languages, most wanted first, as QLocale gives them: on Unix
// LANGUAGE (a colon-separated list), else the first set of LC_ALL,
// LC_MESSAGES and LANG; on Windows the user's interface languages.
QStringList PreferredLanguages();

// The first of `preferred` ("zh-CN", "en_US.UTF-8", "C", ...) that is Chinese
// or English decides; a list with neither (French, the C locale, nothing at
// all) gives English.
WindowLanguage ChooseWindowLanguage(const QStringList& preferred);

// Installs the texts of `language` in `app`, replacing those installed
// before. Returns false when the English translation could not be loaded.
bool UseWindowLanguage(QCoreApplication& app, WindowLanguage language);

// Chooses from the user's languages and installs that choice, which it
// returns. Runs once the application object exists, before any window.
WindowLanguage UseUsersLanguage(QCoreApplication& app);

}  // namespace quorvane::ui
