/*
 * Builds the six windows and connects them: the first gets pointers to the other five once all
 * exist. Fonts and theme come first, so the window constructors already find them set.
 */
#include "ui/app_windows.h"

#include "ui/about_window.h"
#include "ui/app_fonts.h"
#include "ui/countdown_window.h"
#include "ui/preview_window.h"
#include "ui/region_overlay.h"
#include "ui/theme.h"
#include "ui/watermark_dialog.h"

namespace quorvane::ui {

AppWindows::AppWindows(recording::SharedState& state, platform::ProfileFile& ini) {
  LoadApplicationFonts();
  ApplyTheme(0);
  form1_ = std::make_unique<TForm1>(state, ini);
  form2_ = std::make_unique<TForm2>();
  form3_ = std::make_unique<TForm3>(state, &ini);
  form4_ = std::make_unique<TForm4>(state);
  form5_ = std::make_unique<TForm5>(form1_.get());
  form6_ = std::make_unique<TForm6>(state, ini, form1_.get());
  form1_->SetOtherWindows(form2_.get(), form3_.get(), form4_.get(), form5_.get(), form6_.get());
}

AppWindows::~AppWindows() {
  form6_.reset();
  // Goes before form1_, its Qt parent, which would otherwise delete it a second time.
  form5_.reset();
  form4_.reset();
  form3_.reset();
  form2_.reset();
  form1_.reset();
}

}  // namespace quorvane::ui
