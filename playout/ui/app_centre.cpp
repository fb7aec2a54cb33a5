/*
 * Shows a settings dialog with pages for program information, language, and font and scale, plus a
 * debug page that stays hidden until asked for. What the operator does goes out through the click
 * methods to the application's settings, and the callbacks hung on helper_ bring changes back by
 * running ShowAbout, ShowFont or ShowScale, which read the state again and rewrite the labels.
 * BuildControls has to run before any of these, since they write into its controls. ShowScaleRange
 * works out which scales may be chosen and leaves the limits in offered_ and least_, where
 * UpDownScaleClick picks them up.
 */
#include "playout/ui/app_centre.h"

#include "playout/ui/form_parts.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalBlocker>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <cctype>

#include "framework/app_services.h"
#include "framework/gui/application.h"
#include "framework/translation.h"
#include "platform/win/file.h"

namespace {

// Message ids, 0 until RegisterAppCentreMessages hands them to RegisterMessage; the constructor
// does that before the first ShowAbout looks a text up.
std::int32_t mFullVersion = 0, mBold = 0, mItalic = 0;
// The leading "-" matters: the constructor takes a stored language starting with it as no language
// chosen.
constexpr const char* kDefaultLanguage = "-- Default --";

QString ToQ(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

// Folds only a to z, by subtracting 32 ("g" is 103, "G" is 71). Bytes outside ASCII must match
// exactly, so the result does not depend on the locale.
bool SameLetters(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

void RegisterAppCentreMessages() {
  RegisterMessage(mFullVersion, "FullVersion", "Version %1 (Build %2)");
  RegisterMessage(mBold, "Bold", "");
  RegisterMessage(mItalic, "Italic", "");
}

// Each entry becomes "#" and its name, the translation if there is one, then ";" and the
// registered text and a blank line. FullVersion without a translation gives "#FullVersion",
// ";Version %1 (Build %2)" and an empty line. Without a table the result is empty.
std::string MessageDump(bool all) {
  std::string out;
  if (!aTransTable::Exists()) return out;
  const aTransTable& table = aTransTable::Instance();
  // Starts at 1, so entry 0 never appears in the dump.
  for (std::int32_t i = 1; i < table.Count(); ++i) {
    const aTransMessageEntry& e = table.Entry(i);
    if (!all && !e.translation.Empty()) continue;
    out += "#" + e.key.name.Str() + "\n";
    if (!e.translation.Empty()) out += e.translation.Str() + "\n";
    out += ";" + e.text.Str() + "\n\n";
  }
  return out;
}

std::vector<std::string> LanguageFiles() {
  std::vector<std::string> out;
  aPathInfo program(ProgramPath());
  const std::string base = program.name.Str();
  // No length cut: a cut pattern would search for other files.
  const std::string pattern = PathFolderOf(program).Str() + base + "*.lng";
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA(pattern.c_str(), &fd);
  // Nothing was found, so there is no search handle to close either.
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    // In a do-while loop, continue goes on to the condition, so a skipped folder still advances
    // the search.
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    aPathInfo file{aStrd(fd.cFileName)};
    const std::string name = file.name.Str();
    // What follows the program's name is the language: with a program vntryno, the name
    // vntrynoGerman gives German. A name equal to the program's has no language part, and for a
    // shorter one substr would throw.
    if (name.size() > base.size()) out.push_back(name.substr(base.size()));
  } while (FindNextFileA(find, &fd));
  FindClose(find);
  return out;
}

// Controls come first, then the callbacks that write into them, then the values. Filling them
// changes no setting: setChecked and setCurrentIndex do not emit the clicked and activated signals
// that the click methods hang on, and ShowScaleRange blocks the scale field's signals.
TAppCenterForm::TAppCenterForm(QWidget* owner) : QWidget(owner, Qt::Dialog) {
  setObjectName("AppCenterForm");
  setWindowTitle("#Program settings;Program settings");
  resize(520, 420);
  RegisterAppCentreMessages();
  BuildControls();
  helper_ = std::make_unique<aForm>(this);
  aClApp* app = aClApp::Instance();
  app->CallAbout.SetCommand(ShowSelf, this);
  helper_->OnLanguageChange = {[](void* u) { static_cast<TAppCenterForm*>(u)->ShowAbout(); }, this};
  helper_->OnFontChange = {[](void* u) { static_cast<TAppCenterForm*>(u)->ShowFont(); }, this};
  helper_->OnScaleChange = {[](void* u) { static_cast<TAppCenterForm*>(u)->ShowScale(); }, this};
  ShowIcons();

  LangBox->addItem(kDefaultLanguage);
  const std::string language = app->Language.Text().Str();
  // Only the stored language is added here, without searching the folder; LangBoxDropDown fills in
  // the rest when the list is opened. The test for empty must come before the look at the first
  // character.
  if (!language.empty() && language[0] != '-') {
    LangBox->addItem(ToQ(language));
    LangBox->setCurrentIndex(1);
  }
  ShowAbout();
  // Reads the current entry of LangBox, so it has to follow the selection above.
  ShowGroupClick();
  ShowScaleRange();
  UseScale->setChecked(app->Scale.GetInt() != 100);
  UpDownScale->setEnabled(UseScale->isChecked());
  ShowScaleMess();
  const std::string font = app->Font.Text().Str();
  UseFont->setChecked(!font.empty() && font[0] != '-');
  FontButton->setEnabled(UseFont->isChecked());
}

// Takes back the same function and pointer pair that the constructor registered, so that CallAbout
// cannot reach a form that is gone. The application or its node may already be missing by then,
// hence both tests.
TAppCenterForm::~TAppCenterForm() {
  aClApp* app = aClApp::Instance();
  if (app && app->CallAbout.node) app->CallAbout.node->commands.Remove(ShowSelf, this);
  helper_.reset();
}

// Static because a command is a plain function with a user pointer; user is the form passed to
// SetCommand. Closing only hides the form, so the same object is shown again here and its scale
// texts have to be brought up to date first.
int TAppCenterForm::ShowSelf(void* user, aClNode*) {
  auto* self = static_cast<TAppCenterForm*>(user);
  self->ShowScaleRange();  // for the screen the windows are on now
  self->ShowScaleMess();
  ShowInFront(self);
  return 0;
}

void TAppCenterForm::BuildControls() {
  Pages = new QTabWidget(this);
  Pages->setObjectName("Pages");
  Pages->setGeometry(6, 6, 508, 364);

  AboutPage = new QWidget;
  AboutPage->setObjectName("AboutPage");
  Icon = new QLabel(AboutPage);
  Icon->setObjectName("Icon");
  Icon->setGeometry(10, 10, 48, 48);
  Info = new QLabel(AboutPage);
  Info->setObjectName("Info");
  Info->setGeometry(68, 10, 420, 300);
  Info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Info->setWordWrap(true);
  Info->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Pages->addTab(AboutPage, "About");

  LanguagePage = new QWidget;
  LanguagePage->setObjectName("LanguagePage");
  auto* box = new TDropCombo(LanguagePage);
  box->setObjectName("LangBox");
  box->OnDropDown = [this] { LangBoxDropDown(); };
  LangBox = box;
  LangBox->setGeometry(10, 10, 220, 26);
  // Connected to activated, which fires only for a choice by the operator; with
  // currentIndexChanged, refilling the list in LangBoxDropDown would set the language.
  QObject::connect(LangBox, &QComboBox::activated, this, [this](int) { LangBoxChange(); });
  auto* group = new QGroupBox("Show messages", LanguagePage);
  group->setObjectName("ShowGroup");
  group->setGeometry(240, 2, 250, 50);
  RadioAll = new QRadioButton("All", group);
  RadioAll->setObjectName("RadioAll");
  RadioAll->setGeometry(10, 18, 68, 22);
  RadioUn = new QRadioButton("Untranslated", group);
  RadioUn->setObjectName("RadioUn");
  RadioUn->setGeometry(80, 18, 140, 22);
  RadioUn->setChecked(true);
  QObject::connect(RadioAll, &QRadioButton::clicked, this, [this] { ShowGroupClick(); });
  QObject::connect(RadioUn, &QRadioButton::clicked, this, [this] { ShowGroupClick(); });
  Copy = new QPushButton("Copy to clipboard", LanguagePage);
  Copy->setObjectName("Copy");
  Copy->setGeometry(10, 42, 160, 26);
  QObject::connect(Copy, &QPushButton::clicked, this, [this] { CopyClick(); });
  ShowMemo = new QPlainTextEdit(LanguagePage);
  ShowMemo->setObjectName("ShowMemo");
  ShowMemo->setReadOnly(true);
  ShowMemo->setGeometry(10, 74, 480, 250);
  Pages->addTab(LanguagePage, "Language");

  FontPage = new QWidget;
  FontPage->setObjectName("FontPage");
  UseFont = new QCheckBox("Use custom font", FontPage);
  UseFont->setObjectName("UseFont");
  UseFont->setGeometry(10, 10, 200, 22);
  FontButton = new QPushButton("...", FontPage);
  FontButton->setObjectName("FontButton");
  FontButton->setGeometry(214, 8, 40, 26);
  FontMess = new QLabel(FontPage);
  FontMess->setObjectName("FontMess");
  FontMess->setGeometry(10, 38, 480, 22);
  UseScale = new QCheckBox("Scale windows", FontPage);
  UseScale->setObjectName("UseScale");
  UseScale->setGeometry(10, 76, 200, 22);
  UpDownScale = new QSpinBox(FontPage);
  UpDownScale->setObjectName("UpDownScale");
  // Only a starting range: ShowScaleRange replaces it once the fitting scale is known. It is set
  // before the signals are connected, so nothing is stored here.
  UpDownScale->setRange(80, 200);
  UpDownScale->setSingleStep(10);
  UpDownScale->setValue(100);
  UpDownScale->setGeometry(214, 74, 70, 26);
  ScaleMess = new QLabel(FontPage);
  ScaleMess->setObjectName("ScaleMess");
  ScaleMess->setGeometry(10, 104, 480, 22);
  ScaleLimits = new QLabel(FontPage);
  ScaleLimits->setObjectName("ScaleLimits");
  ScaleLimits->setGeometry(10, 128, 480, 48);
  ScaleLimits->setWordWrap(true);
  ScaleLimits->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QObject::connect(UseFont, &QCheckBox::clicked, this, [this] { UseFontClick(); });
  QObject::connect(FontButton, &QPushButton::clicked, this, [this] { FontButtonClick(); });
  QObject::connect(UseScale, &QCheckBox::clicked, this, [this] { UseScaleClick(); });
  // Leaving the field sets the scale only when the operator changed it: the value
  // it showed (the largest offered, below a stored larger scale) is no choice.
  QObject::connect(UpDownScale, &QSpinBox::editingFinished, this, [this] {
    if (UpDownScale->value() != shownScale_) UpDownScaleClick();
  });
  // This signal also fires when code sets the value. ShowScaleRange and UpDownScaleClick block it
  // around their own setValue, because with the focus in the field a value merely shown would
  // otherwise be stored as a choice.
  QObject::connect(UpDownScale, &QSpinBox::valueChanged, this, [this](int) {
    if (UpDownScale->hasFocus() || underMouse()) UpDownScaleClick();
  });
  Pages->addTab(FontPage, "Font");

  DebugPage = new QWidget;
  DebugPage->setObjectName("DebugPage");
  Pages->addTab(DebugPage, "Debug");
  // Index 3 follows from the order of the addTab calls: About 0, Language 1, Font 2, Debug 3.
  // Image1DblClick uses the same number, so a page added before this one must change both.
  Pages->setTabVisible(3, false);

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(8, 380, 32, 32);
  // A QLabel has no double-click signal, so eventFilter watches for the event instead.
  Image1->installEventFilter(this);
  ButtonHelp = new QPushButton("Help", this);
  ButtonHelp->setObjectName("ButtonHelp");
  ButtonHelp->setGeometry(316, 384, 94, 28);
  ButtonClose = new QPushButton("Close", this);
  ButtonClose->setObjectName("ButtonClose");
  ButtonClose->setGeometry(420, 384, 94, 28);
  ButtonClose->setDefault(true);
  DefaultFollowsFocus(this, ButtonClose);
  QObject::connect(ButtonClose, &QPushButton::clicked, this, [this] { ButtonCloseClick(); });
  QObject::connect(ButtonHelp, &QPushButton::clicked, this, [this] { ButtonHelpClick(); });
}

// Returning true ends the handling of the double click; everything else goes on to the base class.
bool TAppCenterForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == Image1 && e->type() == QEvent::MouseButtonDblClick) {
    Image1DblClick();
    return true;
  }
  return QWidget::eventFilter(watched, e);
}

// Gets a key only when the control with the focus has not used it up. Escape and Enter both hide
// the form and undo nothing, since settings are applied as they are made.
void TAppCenterForm::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    ButtonCloseClick();
    return;
  }
  if (e->key() == Qt::Key_F1) {
    ButtonHelpClick();
    return;
  }
  QWidget::keyPressEvent(e);
}

void TAppCenterForm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayOutPages(this, Pages, {ButtonClose, ButtonHelp}, {Image1}, {6, 8, 10, 14});
}

void TAppCenterForm::ButtonHelpClick() { AppHelp("progset"); }

void TAppCenterForm::Image1DblClick() {
  Pages->setTabVisible(3, true);
  Pages->setCurrentIndex(3);
}

// Without a main window only the application's display name is set.
void TAppCenterForm::UpdateTitle() {
  aClApp* app = aClApp::Instance();
  const std::string title = MessageText(app->DescriptionMessage()).Str() + " " + app->Version().Str();
  QApplication::setApplicationDisplayName(ToQ(title));
  if (QWidget* main = app->MainForm()) main->setWindowTitle(ToQ(title));
}

// Also the callback for a change of language, so each text is looked up again rather than kept.
// FormatText fills the version and build into the message, and ShowFont comes last because its
// words for bold and italic are messages too.
void TAppCenterForm::ShowAbout() {
  aClApp* app = aClApp::Instance();
  UpdateTitle();
  const std::string version =
      FormatText(MessageText(mFullVersion), app->Version(), app->Build()).Str();
  const std::string text = ProgramPath().Str() + "\n\n" + MessageText(app->DescriptionMessage()).Str() + "\n" +
                           version + "\n\n" + MessageText(app->InformationMessage()).Str();
  Info->setText(ToQ(text));
  ShowFont();
}

void TAppCenterForm::ShowFont() {
  const QFont f = font();
  // QFontInfo gives the point size of the font really in use; QFont::pointSize would return -1 for
  // a font whose size was set in pixels.
  std::string text = f.family().toStdString() + ", " + std::to_string(QFontInfo(f).pointSize()) + ", ch0";
  if (f.bold()) text += ", " + MessageText(mBold).Str();
  if (f.italic()) text += (f.bold() ? " " : ", ") + MessageText(mItalic).Str();
  FontMess->setText(ToQ(text));
}

// The scale set, and the one the windows are shown at where that is smaller
// to fit the screen (the main window's).
void TAppCenterForm::ShowScaleMess() {
  const std::int32_t set = aClApp::Instance()->Scale.GetInt();
  QWidget* main = aClApp::Instance()->MainForm();
  // With no main window there is no applied scale to compare, so the set one stands for both and
  // the short text is shown. Set at 150 and applied at 120, the line names both numbers.
  const std::int32_t shown = main ? aForm::AppliedScaleOf(main) : set;
  if (shown == set)
    ScaleMess->setText(QString("Scale %1%").arg(set));
  else
    ScaleMess->setText(QString("Scale %1%, shown at %2% to fit the screen").arg(set).arg(shown));
}

// Reads the stored scale, so it has to run after the setting has changed, as in UseScaleClick and
// UpDownScaleClick.
void TAppCenterForm::ShowScale() {
  ShowScaleMess();
  ShowScaleRange();
  ShowFont();
  ShowIcons();
}

// The program's icon drawn at the size its labels have at the scale shown:
// whole, and as large as they are.
void TAppCenterForm::ShowIcons() {
  for (QLabel* label : {Icon, Image1}) {
    // The smaller side keeps the icon square and inside the label: a label of 60 by 48 gets an
    // icon of 48 by 48.
    const int side = std::min(label->contentsRect().width(), label->contentsRect().height());
    label->setPixmap(qApp->windowIcon().pixmap(side, side));
  }
}

// Rounds the fitting scale down to a step of ten, held between 80 and 200: 137 / 10 * 10 offers up
// to 130, and 250 offers up to 200. Below 80 no rounding is done, and offered_ and least_ both
// become the scale shown.
void TAppCenterForm::ShowScaleRange() {
  const std::int32_t fitting = aForm::FittingScaleOfAll();
  QWidget* main = aClApp::Instance()->MainForm();
  // The scale the windows are shown at, as the line above says it (the main window's, fixed when it
  // was shown; the one that would just fit now may differ by the frame the window manager has drawn
  // since). On a screen too small for 80 % it is the one scale offered.
  const std::int32_t shown = std::min(main ? aForm::AppliedScaleOf(main) : fitting, fitting);
  const std::int32_t largest = fitting < 80 ? shown : std::clamp(fitting / 10 * 10, 80, 200);
  {
    // The range and the value as they stand are no choice of the operator's.
    const QSignalBlocker quiet(UpDownScale);
    const std::int32_t set = aClApp::Instance()->Scale.GetInt();
    offered_ = largest;
    least_ = std::min(80, largest);
    // Widened to take in the stored scale, since QSpinBox would otherwise clamp it: with 130 as
    // the largest offered and 150 stored, the range is 80 to 150 and the field shows 150.
    UpDownScale->setRange(std::min(least_, set), std::max(largest, set));
    UpDownScale->setValue(set);
    // Read back from the field so that editingFinished compares like with like and leaves an
    // untouched value alone.
    shownScale_ = UpDownScale->value();
  }
  QScreen* screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
  const QSize size = screen ? screen->size() : QSize();
  const QString on = QString("this screen (%1 x %2)").arg(size.width()).arg(size.height());
  if (fitting < 80)
    ScaleLimits->setText(QString("The windows at 80\u00a0% do not fit %1: they are shown at %2\u00a0%, the one scale "
                                 "offered.")
                             .arg(on)
                             .arg(shown));
  else if (largest < 200)
    ScaleLimits->setText(
        QString("Scales above %1\u00a0% are not offered: the windows would not fit %2.").arg(largest).arg(on));
  else
    ScaleLimits->clear();
}

void TAppCenterForm::ShowGroupClick() {
  const bool all = RadioAll->isChecked();
  // Index 0 is the default entry. With it and "Untranslated" selected the memo is left empty;
  // "All" gives the dump for any language.
  ShowMemo->setPlainText(LangBox->currentIndex() > 0 || all ? ToQ(MessageDump(all)) : QString());
}

// Builds the list anew from the files on disk, so files added since the last opening appear. A
// stored language whose file is gone selects the default entry, but the setting itself stays as it
// was.
void TAppCenterForm::LangBoxDropDown() {
  const std::string language = aClApp::Instance()->Language.Text().Str();
  LangBox->clear();
  LangBox->addItem(kDefaultLanguage);
  int selected = 0;
  for (const std::string& name : LanguageFiles()) {
    LangBox->addItem(ToQ(name));
    // The first match wins, and count() - 1 is the entry just added: with German and French listed
    // and "FRENCH" stored, the result is 2.
    if (selected == 0 && SameLetters(name, language)) selected = LangBox->count() - 1;
  }
  LangBox->setCurrentIndex(selected);
}

// The language is set before the dump is rebuilt, so that the memo reflects the new translations.
void TAppCenterForm::LangBoxChange() {
  const std::string text = LangBox->currentText().toLocal8Bit().toStdString();
  aClApp::Instance()->Language.Call(aStrd(text));
  ShowGroupClick();
}

// The memo copies only what is selected, so everything is selected first and stays so afterwards.
void TAppCenterForm::CopyClick() {
  ShowMemo->selectAll();
  ShowMemo->copy();
}

void TAppCenterForm::ChooseFont(const QFont& chosen) {
  aFontSpec spec;
  spec.name = chosen.family().toLocal8Bit().toStdString();
  spec.size = QFontInfo(chosen).pointSize();
  spec.charset = 0;  // the dialog offers ANSI character sets only
  spec.bold = chosen.bold();
  spec.italic = chosen.italic();
  aClApp::Instance()->Font.Call(aStrd(FontText(spec)));
}

void TAppCenterForm::FontButtonClick() {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, font(), this, QString(), QFontDialog::DontUseNativeDialog);
  // After a cancel, getFont returns the font it was given, so only ok tells a choice from none.
  if (ok) ChooseFont(chosen);
}

// Ticking the box merely enables the button; a font is set once one is chosen. Clearing it returns
// to the default at once.
void TAppCenterForm::UseFontClick() {
  if (!UseFont->isChecked()) aClApp::Instance()->Font.CallDefault();
  FontButton->setEnabled(UseFont->isChecked());
}

// As with the font, ticking changes no scale yet; clearing restores the default, and the value is
// then read back from the setting.
void TAppCenterForm::UseScaleClick() {
  if (!UseScale->isChecked()) {
    aClApp::Instance()->Scale.CallDefault();
    UpDownScale->setValue(aClApp::Instance()->Scale.GetInt());
    ShowScale();
  }
  UpDownScale->setEnabled(UseScale->isChecked());
}

// With 130 the largest offered and 150 stored, a step down gives 140, which becomes 130 here.
// Setting shownScale_ before the call keeps editingFinished from sending the same choice a second
// time.
void TAppCenterForm::UpDownScaleClick() {
  // A scale chosen beyond those offered (a step down from one stored above them) is the nearest offered.
  const int chosen = std::clamp(UpDownScale->value(), least_, offered_);
  if (chosen != UpDownScale->value()) {
    const QSignalBlocker quiet(UpDownScale);
    UpDownScale->setValue(chosen);
  }
  shownScale_ = chosen;
  aClApp::Instance()->Scale.Call(chosen);
  // Also where the windows' scale stays as it was (the one shown on a small screen chosen).
  ShowScale();
}
