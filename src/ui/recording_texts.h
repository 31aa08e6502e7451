#pragma once
// The recording layer's texts in the windows' language: that layer marks
// them for translation in the context "Recording" without Qt, and they are
// translated here, where they are shown. A text that is not one of the
// marked ones (the system's own words) comes back unchanged.

#include <string>

#include <QString>

#include "recording/user_text.h"

namespace quorvane::ui {

QString RecordingText(const char* text);
QString RecordingText(const std::string& text);
QString RecordingText(const recording::UserText& text);

}  // namespace quorvane::ui
