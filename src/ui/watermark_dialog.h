#pragma once
// TForm6: the watermark settings dialog. Its constructor loads the two
// watermark keys into the shared state; its destructor writes them back.

#include <QDialog>

#include "platform/profile_file.h"
#include "recording/shared_state.h"

namespace quorvane::ui {

class TForm6 : public QDialog {
  Q_OBJECT
 public:
  TForm6(recording::SharedState& state, platform::ProfileFile& ini, QWidget* parent = nullptr);
  ~TForm6() override;

 private:
  recording::SharedState& state_;
  platform::ProfileFile& ini_;
};

}  // namespace quorvane::ui
