// The application centre: what the program is, the language of the user
// interface with a dump of the registered messages in the form of a
// language file, and a custom font and window scale for all forms. It owns no
// settings: it calls the application's "Language", "Font" and "Scale".
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "framework/gui/form.h"

class QCheckBox;
class QComboBox;
class QFontDialog;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

void RegisterAppCentreMessages();
// The registered messages as a language file: all, or those without a translation.
std::string MessageDump(bool all);
// The languages whose files lie beside the program, in directory order.
std::vector<std::string> LanguageFiles();

class TAppCenterForm : public QWidget {
 public:
  explicit TAppCenterForm(QWidget* owner = nullptr);
  ~TAppCenterForm() override;

  void ShowAbout();
  void UpdateTitle();
  void ShowFont();
  void ShowScale();
  void ShowIcons();
  void ShowScaleMess();
  // The scales offered: those at which the windows fit the screen, and why no others. The scale
  // field shows the scale set, also one stored above those offered (from a larger screen), as the
  // line beside it says it; the operator's first step from there brings it into them.
  void ShowScaleRange();

  void ButtonCloseClick() { hide(); }
  void ButtonHelpClick();
  void Image1DblClick();
  void ShowGroupClick();
  void LangBoxDropDown();
  void LangBoxChange();
  void CopyClick();
  void FontButtonClick();
  // The font the operator chose in the font dialog, as FontButton stores it.
  void ChooseFont(const QFont& font);
  void UseFontClick();
  void UseScaleClick();
  void UpDownScaleClick();

  QTabWidget* Pages = nullptr;
  QWidget *AboutPage = nullptr, *LanguagePage = nullptr, *FontPage = nullptr, *DebugPage = nullptr;
  QLabel *Icon = nullptr, *Info = nullptr, *FontMess = nullptr, *ScaleMess = nullptr, *Image1 = nullptr;
  QLabel* ScaleLimits = nullptr;
  QComboBox* LangBox = nullptr;
  QRadioButton *RadioAll = nullptr, *RadioUn = nullptr;
  QPushButton *Copy = nullptr, *FontButton = nullptr, *ButtonHelp = nullptr, *ButtonClose = nullptr;
  QPlainTextEdit* ShowMemo = nullptr;
  QCheckBox *UseFont = nullptr, *UseScale = nullptr;
  QSpinBox* UpDownScale = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  // Its pages and buttons laid out to its size.
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildControls();
  int shownScale_ = 100;  // what the scale field showed before the operator changed it
  int offered_ = 200;     // the largest scale offered
  int least_ = 80;        // the smallest (on a screen too small for 80 %, the one the windows are shown at)
  static int ShowSelf(void* user, aClNode* node);

  std::unique_ptr<aForm> helper_;
};
