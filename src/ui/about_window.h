#pragma once
// TForm5: the About window, shown modally from the settings menu: the logo,
// the product name with a soft shadow, and a short description.

#include <QDialog>
#include <QImage>

class QLabel;

namespace quorvane::ui {

class TForm5 : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 476;
  static constexpr int kClientHeight = 244;

  explicit TForm5(QWidget* parent = nullptr);

  // The product logo: 185 x 155 pixels with alpha.
  static QImage DrawLogo();
  // The description label's text.
  static QString DescriptionText();

  QLabel* sImage1;
  QLabel* sLabelFX1;
  QLabel* sLabel1;
};

}  // namespace quorvane::ui
