#include "ui/recording_texts.h"

#include <QCoreApplication>

namespace quorvane::ui {

QString RecordingText(const char* text) { return QCoreApplication::translate("Recording", text); }

QString RecordingText(const std::string& text) { return RecordingText(text.c_str()); }

QString RecordingText(const recording::UserText& text) {
  QString translated = RecordingText(text.text);
  // Only the first "%1", as the layer's own spelling does, and the detail is
  // put in as it is (QString::arg would read any "%" in it).
  const qsizetype at = translated.indexOf(QStringLiteral("%1"));
  if (at >= 0) translated.replace(at, 2, QString::fromStdString(text.detail));
  return translated;
}

}  // namespace quorvane::ui
