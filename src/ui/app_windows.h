#pragma once
// The six windows of the program, created in their fixed order (main window,
// preview, region overlay, countdown, About, watermark settings) and
// destroyed in the reverse order, so the watermark dialog writes its keys
// while the settings file object still exists. Also prepares what every
// window relies on: the fonts and the pink look.

#include <memory>

#include "platform/profile_file.h"
#include "recording/shared_state.h"
#include "ui/main_window.h"

namespace quorvane::ui {

class AppWindows {
 public:
  AppWindows(recording::SharedState& state, platform::ProfileFile& ini);
  ~AppWindows();
  AppWindows(const AppWindows&) = delete;
  AppWindows& operator=(const AppWindows&) = delete;

  TForm1* Form1() const { return form1_.get(); }
  TForm2* Form2() const { return form2_.get(); }
  TForm3* Form3() const { return form3_.get(); }
  TForm4* Form4() const { return form4_.get(); }
  TForm5* Form5() const { return form5_.get(); }
  TForm6* Form6() const { return form6_.get(); }

 private:
  std::unique_ptr<TForm1> form1_;
  std::unique_ptr<TForm2> form2_;
  std::unique_ptr<TForm3> form3_;
  std::unique_ptr<TForm4> form4_;
  std::unique_ptr<TForm5> form5_;
  std::unique_ptr<TForm6> form6_;
};

}  // namespace quorvane::ui
