#include "ui/watermark_dialog.h"

namespace quorvane::ui {

TForm6::TForm6(recording::SharedState& state, platform::ProfileFile& ini, QWidget* parent)
    : QDialog(parent), state_(state), ini_(ini) {
  setWindowTitle(QStringLiteral("水印设置"));
}

TForm6::~TForm6() = default;

}  // namespace quorvane::ui
