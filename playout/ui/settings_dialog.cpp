/*
 * Builds the six tabbed pages of the settings window and ties their controls to entries of the
 * settings tree. The owner hands the entries over through the Bind methods, which fill the
 * controls; until then the handlers of those controls return at once. A user's change is written
 * to its entry first, and only then does the GPI or input callback run, so the callback reads the
 * new value. The LTC page has no callback and drives TLTCServer directly, while the check boxes
 * and the memory size are only stored.
 */
#include "playout/ui/settings_dialog.h"

#include "playout/ui/form_parts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cctype>
#include <string>

#include "framework/gui/application.h"
#include "framework/gui/form_timer.h"
#include "platform/mm/wavein.h"
#include "playout/engine/board/board_object.h"
#include "playout/engine/items/play_item.h"
#include "playout/engine/time/ltc_source.h"

namespace {

// Rows 0 to 7 are stored as their own number; the last row, Output, is stored as 100. BindGpi and
// RadioGroup1Click convert between the two, so a new row must keep Output last or change both.
constexpr int kGpiItems = 9;
// The order is that of the radio buttons: GroupMemClick stores kMemory[i] for button i, and
// BindMemory looks the button up by its place here.
constexpr std::int32_t kMemory[6] = {64, 48, 32, 24, 16, 8};
const char* const kGpiLabels[kGpiItems] = {"No action",  "Start prepared",     "Video input 1",
                                           "Default picture", "Video input 2", "Logotype On/Off",
                                           "Pause play script", "Reset JPEG", "Output"};
// Names and captions run in parallel, and BindCheck's index counts through the same order. Moving
// an entry in one table alone would put a caption on another setting.
const char* const kCheckNames[11] = {"ShowFirst",     "DisLogotype",     "DisTitleServ",      "DisCrossFade",
                                     "InputOnStart",  "SwitchDblClick",  "SwitchEditAlong",   "SwitchClearScreen",
                                     "KeepLogo",      "NoMixer",         "NoPauseDblClick"};
const char* const kCheckCaptions[11] = {"Show first frame of the item ready to start",
                                        "Disable logotype",
                                        "Disable titles",
                                        "Disable crossfade",
                                        "Show Input 1 on start",
                                        "Switch active script by double click",
                                        "Move edit position to active script",
                                        "Clear logotype/titles when switch script",
                                        "Show default logotype by Logotype On",
                                        "Don't alter audio mixer on start",
                                        "Unpause script when start setted to Wait Time"};

template <typename W>
W* Named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

QString Q(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

// The number typed at the start of an edit; `current` when it holds none.
std::int32_t TypedInt(const QString& text, std::int32_t current) {
  const std::string typed = text.toLocal8Bit().toStdString();
  return ParseIntText(aStrd(typed.c_str()), current);
}

}  // namespace

// Returns tenths of a unit, taking a point or a comma and cutting off further digits: "2,57" gives
// 2 * 10 + 5 = 25. Text without a leading number, a minus sign included, gives 0; the caller sets
// the range.
std::int32_t ParsePulseTenths(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::int64_t whole = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    // The cap is applied at each digit, so a long run of digits cannot overflow: the result stays
    // at or below 1000000 * 10 + 9.
    whole = std::min<std::int64_t>(whole * 10 + (text[i] - '0'), 1000000);
    ++i;
  }
  std::int64_t tenth = 0;
  if (i < text.size() && (text[i] == '.' || text[i] == ',') && i + 1 < text.size() &&
      std::isdigit(static_cast<unsigned char>(text[i + 1])))
    tenth = text[i + 1] - '0';
  return static_cast<std::int32_t>(std::min<std::int64_t>(whole * 10 + tenth, INT32_MAX));
}

TSetsForm::TSetsForm(QWidget* parent) : QWidget(parent, Qt::Dialog) {
  setObjectName("SetsForm");
  setWindowTitle("#Settings;Settings");
  resize(680, 440);
  BuildControls();
  helper_ = std::make_unique<aForm>(this);
}

// The helper goes first, while the child widgets still exist; QWidget's own destructor deletes
// those afterwards.
TSetsForm::~TSetsForm() { helper_.reset(); }

void TSetsForm::BuildControls() {
  Pages = Named(new QTabWidget(this), "Pages");
  Pages->setGeometry(6, 6, 668, 390);
  ButtonHelp = Named(new QPushButton("Help", this), "ButtonHelp");
  ButtonHelp->setGeometry(476, 404, 94, 28);
  ButtonClose = Named(new QPushButton("Close", this), "ButtonClose");
  ButtonClose->setGeometry(580, 404, 94, 28);
  ButtonClose->setDefault(true);
  DefaultFollowsFocus(this, ButtonClose);
  QObject::connect(ButtonClose, &QPushButton::clicked, this, [this] { ButtonCloseClick(); });
  QObject::connect(ButtonHelp, &QPushButton::clicked, this, [this] { ButtonHelpClick(); });

  // ---- General ----
  auto* general = Named(new QWidget, "PageGeneral");
  for (int i = 0; i < 11; ++i) {
    Checks[i] = Named(new QCheckBox(kCheckCaptions[i], general), kCheckNames[i]);
    Checks[i]->setGeometry(12, 10 + i * 26, 500, 22);
    // Qt sends clicked for the user's action but not for setChecked, so BindCheck can fill the box
    // without writing the value back.
    QObject::connect(Checks[i], &QCheckBox::clicked, this, [this, i] { CheckClick(i); });
  }
  Named(new QLabel("Changes makes effect after program restart", general), "PleaseRestart")
      ->setGeometry(12, 310, 500, 20);
  Pages->addTab(general, "General");

  // ---- GPI ----
  auto* gpi = Named(new QWidget, "PageGpi");
  // Labels and radio buttons share a step of 24 pixels. A button sits at 4 + 20 + 24k on the page,
  // beside its label at 26 + 24k, so the offsets have to be changed together.
  for (int k = 0; k < kGpiItems; ++k)
    Named(new QLabel(kGpiLabels[k], gpi), "GpiLabel")->setGeometry(8, 26 + k * 24, 130, 20);
  for (int n = 0; n < 8; ++n) {
    const std::string name = "RadioGroup" + std::to_string(n + 1);
    RadioGroup[n] = Named(new QGroupBox(QString::number(n + 1), gpi), name.c_str());
    RadioGroup[n]->setGeometry(140 + n * 46 + (n / 2) * 6, 4, 42, 24 + kGpiItems * 24);
    // Without this the box would not fill its background, and the red that ShowGpiState puts in
    // the palette would not show behind the buttons.
    RadioGroup[n]->setAutoFillBackground(true);
    RadioItems[n] = new QButtonGroup(RadioGroup[n]);
    for (int k = 0; k < kGpiItems; ++k) {
      auto* r = new QRadioButton(RadioGroup[n]);
      r->setObjectName(QString("Gpi%1Item%2").arg(n + 1).arg(k));
      r->setToolTip(kGpiLabels[k]);
      r->setGeometry(12, 20 + k * 24, 22, 22);
      // The button's id is its row number, which RadioGroup1Click gets back from checkedId.
      RadioItems[n]->addButton(r, k);
    }
    QObject::connect(RadioItems[n], &QButtonGroup::idClicked, this, [this, n](int) { RadioGroup1Click(n); });
  }
  for (int c = 0; c < 4; ++c)
    Named(new QLabel(QString("COM%1").arg(c + 1), gpi), "ComLabel")
        ->setGeometry(140 + c * 98 + c * 6 + 28, 26 + kGpiItems * 24 + 4, 60, 18);
  RadioActive1 = Named(new QRadioButton("0 passive, 1 active", gpi), "RadioActive1");
  RadioActive1->setGeometry(8, 280, 200, 22);
  RadioActive2 = Named(new QRadioButton("1 passive, 0 active", gpi), "RadioActive2");
  RadioActive2->setGeometry(8, 304, 200, 22);
  auto* activeGroup = new QButtonGroup(gpi);
  activeGroup->addButton(RadioActive1);
  activeGroup->addButton(RadioActive2);
  // The number passed is the one stored: 1 when a high line means active, 0 when a low one does.
  // BindGpi picks the button by the same rule.
  QObject::connect(RadioActive1, &QRadioButton::clicked, this, [this] { RadioActiveClick(1); });
  QObject::connect(RadioActive2, &QRadioButton::clicked, this, [this] { RadioActiveClick(0); });
  Named(new QLabel("Pulse length (s)", gpi), "DurationLabel")->setGeometry(212, 282, 120, 20);
  EditActiveDuration = Named(new QLineEdit(gpi), "EditActiveDuration");
  EditActiveDuration->setGeometry(332, 280, 60, 24);
  QObject::connect(EditActiveDuration, &QLineEdit::editingFinished, this, [this] { EditActiveDurationExit(); });
  Pages->addTab(gpi, "GPI");

  // ---- Vantor Server ----
  auto* server = Named(new QWidget, "PageServer");
  GroupMem = Named(new QGroupBox("Allocate memory", server), "GroupMem");
  GroupMem->setGeometry(12, 10, 200, 210);
  auto* memGroup = new QButtonGroup(GroupMem);
  // The seventh button has no fixed size. It stays hidden unless BindMemory finds a stored size
  // that kMemory lacks.
  for (int i = 0; i < 7; ++i) {
    MemItems[i] = new QRadioButton(i < 6 ? QString("%1 MB").arg(kMemory[i]) : QString(), GroupMem);
    MemItems[i]->setObjectName(QString("Mem%1").arg(i));
    MemItems[i]->setGeometry(12, 22 + i * 26, 170, 22);
    memGroup->addButton(MemItems[i], i);
  }
  MemItems[6]->hide();
  QObject::connect(memGroup, &QButtonGroup::idClicked, this, [this](int) { GroupMemClick(); });
  Named(new QLabel("Changes makes effect after program restart", server), "PleaseRestart2")
      ->setGeometry(12, 230, 500, 20);
  Pages->addTab(server, "Vantor Server");

  // ---- Input configuration ----
  auto* inputs = Named(new QWidget, "PageInputs");
  for (int i = 0; i < 2; ++i) {
    auto* box = Named(new QGroupBox(QString("Input %1").arg(i + 1), inputs), i ? "GroupInput2" : "GroupInput1");
    box->setGeometry(12 + i * 262, 10, 250, 120);
    CheckInput[i] = Named(new QCheckBox("Enabled", box), i ? "CheckInput2" : "CheckInput1");
    CheckInput[i]->setGeometry(10, 22, 200, 22);
    ComboVideo[i] = Named(new QComboBox(box), i ? "ComboVideo2" : "ComboVideo1");
    ComboVideo[i]->setGeometry(10, 50, 228, 26);
    ComboAudio[i] = Named(new QComboBox(box), i ? "ComboAudio2" : "ComboAudio1");
    ComboAudio[i]->addItems({"Line in", "CD"});
    ComboAudio[i]->setGeometry(10, 82, 228, 26);
    QObject::connect(CheckInput[i], &QCheckBox::clicked, this, [this, i] { CheckInputClick(i); });
    // activated comes only from the user's choice, not from setCurrentIndex or from refilling the
    // list, so ShowInputs can set the combo boxes without setting off these handlers.
    QObject::connect(ComboVideo[i], &QComboBox::activated, this, [this, i](int) { ComboVideoChange(i); });
    QObject::connect(ComboAudio[i], &QComboBox::activated, this, [this, i](int) { ComboAudioChange(i); });
  }
  auto* auxBox = Named(new QGroupBox("Auxiliary audio", inputs), "GroupAux");
  auxBox->setGeometry(12, 140, 250, 110);
  const char* const auxCaptions[3] = {"None", "Input 1", "Input 2"};
  const char* const auxNames[3] = {"RadioAuxNone", "RadioAux1", "RadioAux2"};
  for (int t = 0; t < 3; ++t) {
    RadioAux[t] = Named(new QRadioButton(auxCaptions[t], auxBox), auxNames[t]);
    RadioAux[t]->setGeometry(10, 22 + t * 26, 200, 22);
    QObject::connect(RadioAux[t], &QRadioButton::clicked, this, [this, t] { RadioAuxClick(t); });
  }
  Pages->addTab(inputs, "Input configuration");

  // ---- Log-book ----
  auto* log = Named(new QWidget, "PageLog");
  EnLog = Named(new QCheckBox("Enable log-book", log), "EnLog");
  EnLog->setGeometry(12, 10, 300, 22);
  EnLog1 = Named(new QCheckBox("Enable technical details logs", log), "EnLog1");
  EnLog1->setGeometry(12, 36, 300, 22);
  LogsFolderButton = Named(new QPushButton("Logs folder", log), "LogsFolderButton");
  LogsFolderButton->setGeometry(12, 66, 120, 28);
  LogsLabel = Named(new QLabel(log), "LogsLabel");
  LogsLabel->setGeometry(12, 100, 510, 40);
  LogsLabel->setWordWrap(true);
  QObject::connect(EnLog, &QCheckBox::clicked, this, [this] { EnLogClick(); });
  QObject::connect(EnLog1, &QCheckBox::clicked, this, [this] { EnLog1Click(); });
  QObject::connect(LogsFolderButton, &QPushButton::clicked, this, [this] { LogsFolderButtonClick(); });
  SaveLogFile = new QFileDialog(this, "Logs folder");
  SaveLogFile->setFileMode(QFileDialog::Directory);
  Pages->addTab(log, "Log-book");

  // ---- LTC synchronization ----
  auto* ltc = Named(new QWidget, "PageLtc");
  UseLtc = Named(new QCheckBox("Synchronize time to input LTC", ltc), "UseLtc");
  UseLtc->setGeometry(12, 10, 300, 22);
  Named(new QLabel("Hour offset", ltc), "LtcHoursLabel")->setGeometry(12, 42, 100, 22);
  EditLtcHours = Named(new QLineEdit(ltc), "EditLtcHours");
  EditLtcHours->setGeometry(120, 40, 60, 24);
  Named(new QLabel("Device", ltc), "LtcDeviceLabel")->setGeometry(12, 74, 100, 22);
  auto* devices = Named(new TDropCombo(ltc), "ComboLtcDevice");
  // The device list is filled only when it is opened, so it names the devices present at that
  // moment. Until then the box holds the chosen device alone.
  devices->OnDropDown = [this] { ComboLtcDeviceDropDown(); };
  ComboLtcDevice = devices;
  ComboLtcDevice->setGeometry(120, 72, 300, 26);
  Named(new QLabel("Level", ltc), "LtcLevelLabel")->setGeometry(12, 108, 100, 22);
  EditLtcLevel = Named(new QLineEdit(ltc), "EditLtcLevel");
  EditLtcLevel->setGeometry(120, 106, 60, 24);
  LtcStatusLabel = Named(new QLabel(ltc), "LtcStatusLabel");
  LtcStatusLabel->setGeometry(12, 140, 510, 40);
  QObject::connect(UseLtc, &QCheckBox::clicked, this, [this] { UseLtcClick(); });
  QObject::connect(EditLtcHours, &QLineEdit::editingFinished, this, [this] { EditLtcHoursExit(); });
  // textEdited follows the typing, so the level takes effect while it is being changed; it is not
  // sent for setText. The hour offset waits for the end of the edit instead.
  QObject::connect(EditLtcLevel, &QLineEdit::textEdited, this, [this] { EditLtcLevelChange(); });
  QObject::connect(EditLtcLevel, &QLineEdit::editingFinished, this, [this] { EditLtcLevelExit(); });
  QObject::connect(ComboLtcDevice, &QComboBox::activated, this, [this](int) { ComboLtcDeviceChange(); });
  Pages->addTab(ltc, "LTC synchronization");

  Timer1 = new TFormTimer(this, 100);
  QObject::connect(Timer1, &TFormTimer::timeout, this, [this] { Timer1Timer(); });
}

void TSetsForm::keyPressEvent(QKeyEvent* e) {
  // Enter closes the window except from an edit field, where it only ends the edit and so stores
  // the value. Escape closes from there too.
  if (e->key() == Qt::Key_Escape || ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
                                     !qobject_cast<QLineEdit*>(focusWidget()))) {
    ButtonCloseClick();
    return;
  }
  if (e->key() == Qt::Key_F1) {
    ButtonHelpClick();
    return;
  }
  QWidget::keyPressEvent(e);
}

void TSetsForm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayOutPages(this, Pages, {ButtonClose, ButtonHelp}, {}, {6, 8, 10, 8});
}

// The window is hidden, not destroyed, so its bindings hold for the next time it is shown.
void TSetsForm::ButtonCloseClick() { hide(); }
void TSetsForm::ButtonHelpClick() { AppHelp("rynsettings"); }

// ---- GPI ----------------------------------------------------------------------------------------------------

void TSetsForm::BindGpi(aClEntry actions, std::function<void()> callback, aClEntry activeState, aClEntry duration) {
  gpiActions_ = actions;
  gpiCallback_ = std::move(callback);
  gpiActive_ = activeState;
  gpiDuration_ = duration;
  // While this is set RadioGroup1Click returns at once, so showing the stored actions neither
  // rewrites them nor runs the callback.
  showing_ = true;
  for (int n = 0; n < 8; ++n) {
    // The stored 100 is clamped to row 8, Output, and a negative value to row 0, so the button
    // looked up always exists.
    const int item = std::clamp(gpiActions_.GetItem(n), 0, kGpiItems - 1);
    RadioItems[n]->button(item)->setChecked(true);
  }
  (gpiActive_.GetInt() != 0 ? RadioActive1 : RadioActive2)->setChecked(true);
  // The entry holds milliseconds and the field shows seconds with one decimal: 2500 / 100 = 25
  // tenths, shown as "2.5". Anything below a tenth is dropped from the display.
  const std::int32_t tenths = gpiDuration_.GetInt() / 100;
  EditActiveDuration->setText(QString("%1.%2").arg(tenths / 10).arg(tenths % 10));
  showing_ = false;
}

void TSetsForm::ShowGpiState(const std::array<bool, 8>& opened) {
  if (!gpiActions_.node) return;
  for (int n = 0; n < 8; ++n) {
    // A line without an action needs no open port, so it counts as fine even when it is not
    // opened.
    const bool fine = gpiActions_.GetItem(n) == 0 || opened[n];
    RadioGroup[n]->setTitle(fine ? QString::number(n + 1) : QString("Err"));
    // The palette starts from the parent's colours each time, so a line that works again loses the
    // red of an earlier failure.
    QPalette pal = RadioGroup[n]->parentWidget()->palette();
    if (!fine) pal.setColor(QPalette::Window, QColor(224, 160, 160));
    RadioGroup[n]->setPalette(pal);
    RadioGroup[n]->setProperty("failed", !fine);
  }
}

void TSetsForm::RadioGroup1Click(int line) {
  if (!gpiActions_.node || showing_) return;
  const int item = RadioItems[line]->checkedId();
  // checkedId gives -1 when no button of the group is checked.
  if (item < 0) return;
  gpiActions_.SetItem(line, item == kGpiItems - 1 ? 100 : item);
  if (gpiCallback_) gpiCallback_();
}

void TSetsForm::RadioActiveClick(int state) {
  if (!gpiActive_.node) return;
  gpiActive_.SetInt(state);
  if (gpiCallback_) gpiCallback_();
}

void TSetsForm::EditActiveDurationExit() {
  if (!gpiDuration_.node) return;
  // The pulse is held between 0.1 and 5.0 seconds. "7" gives 70 tenths, is cut to 50 and stored as
  // 5000; an empty field gives 0 and becomes 0.1 seconds. The field is then rewritten to show the
  // value in force.
  const std::int32_t tenths = std::clamp(ParsePulseTenths(EditActiveDuration->text().toStdString()), 1, 50);
  EditActiveDuration->setText(QString("%1.%2").arg(tenths / 10).arg(tenths % 10));
  gpiDuration_.SetInt(tenths * 100);
  if (gpiCallback_) gpiCallback_();
}

// ---- General and server -------------------------------------------------------------------------------------

void TSetsForm::BindCheck(int index, aClEntry node) {
  checks_[index] = node;
  Checks[index]->setChecked(node.GetInt() != 0);
}

void TSetsForm::CheckClick(int index) {
  if (!checks_[index].node) return;
  checks_[index].SetInt(Checks[index]->isChecked() ? 1 : 0);
}

void TSetsForm::BindMemory(aClEntry node) {
  memory_ = node;
  const std::int32_t mb = node.GetInt();
  const auto at = std::find(std::begin(kMemory), std::end(kMemory), mb);
  // A stored value none of the items names is shown as itself, not as another size.
  const int item = at != std::end(kMemory) ? static_cast<int>(at - std::begin(kMemory)) : 6;
  // The extra button takes the stored size as its caption: 40 is not in kMemory, so item is 6 and
  // the button reads "40 MB". It is made visible before it is checked.
  MemItems[6]->setText(QString("%1 MB").arg(mb));
  MemItems[6]->setVisible(item == 6);
  MemItems[item]->setChecked(true);
}

void TSetsForm::GroupMemClick() {
  if (!memory_.node) return;
  // Only the six fixed sizes are searched, so a click on the extra button leaves the stored value
  // alone. Once a fixed size is chosen the extra button disappears, as its size is no longer the
  // stored one.
  for (int i = 0; i < 6; ++i)
    if (MemItems[i]->isChecked()) {
      memory_.SetInt(kMemory[i]);
      MemItems[6]->hide();
    }
}

// ---- inputs -------------------------------------------------------------------------------------------------

void TSetsForm::BindInputs(aClEntry input1, aClEntry input2, aClEntry aux, VantorInterface* board,
                           std::function<void()> callback) {
  inputs_ = {input1, input2};
  aux_ = aux;
  board_ = board;
  inputCallback_ = std::move(callback);
  // The names are added in the board's order, so an index in the list is a board position.
  // ComboVideoChange relies on this when it asks the board which input stands there. Without a
  // board the lists stay empty.
  for (QComboBox* combo : ComboVideo) {
    combo->clear();
    if (board_)
      for (std::int32_t p = 0; p < board_->InputCount(); ++p) combo->addItem(Q(board_->InputNameAtPosition(p).Str()));
  }
  ShowInputs();
}

void TSetsForm::ShowInputs() {
  showing_ = true;
  for (int i = 0; i < 2; ++i) {
    if (!inputs_[i].node) continue;
    // Of an input's items, 0 is the enabled switch, 1 the board's video input and 2 the audio
    // source.
    const bool on = inputs_[i].GetItem(0) != 0;
    ComboVideo[i]->setEnabled(on);
    CheckInput[i]->setChecked(on);
    // The entry holds the board's input value, not a list index, hence the conversion. Without a
    // board the index is -1, which leaves the box blank.
    ComboVideo[i]->setCurrentIndex(board_ ? board_->InputPosition(inputs_[i].GetItem(1)) : -1);
    // Index 0 is "Line in" and 1 is "CD". A larger stored value shows as "CD", a negative one as
    // no choice.
    ComboAudio[i]->setCurrentIndex(std::clamp(inputs_[i].GetItem(2), -1, 1));
  }
  if (aux_.node) {
    const std::int32_t a = aux_.GetInt();
    RadioAux[a == 1 || a == 2 ? a : 0]->setChecked(true);
  }
  showing_ = false;
}

void TSetsForm::CheckInputClick(int input) {
  if (!inputs_[input].node) return;
  inputs_[input].SetItem(0, CheckInput[input]->isChecked() ? 1 : 0);
  // The controls are brought in line with the stored value before the callback runs; here this
  // also enables or greys the video box.
  ShowInputs();
  if (inputCallback_) inputCallback_();
}

void TSetsForm::ComboVideoChange(int input) {
  if (!inputs_[input].node || !board_ || ComboVideo[input]->currentIndex() < 0) return;
  inputs_[input].SetItem(1, board_->InputAtPosition(ComboVideo[input]->currentIndex()));
  ShowInputs();
  if (inputCallback_) inputCallback_();
}

void TSetsForm::ComboAudioChange(int input) {
  if (!inputs_[input].node || ComboAudio[input]->currentIndex() < 0) return;
  inputs_[input].SetItem(2, ComboAudio[input]->currentIndex());
  ShowInputs();
  if (inputCallback_) inputCallback_();
}

void TSetsForm::RadioAuxClick(int tag) {
  // A radio button sends clicked even when it was already checked; comparing with the stored value
  // keeps such a click from running the callback again.
  if (!aux_.node || aux_.GetInt() == tag) return;
  aux_.SetInt(tag);
  if (inputCallback_) inputCallback_();
}

// ---- log book -----------------------------------------------------------------------------------------------

void TSetsForm::BindLog(aClEntry categories, aClEntry folder) {
  logSwitches_ = categories;
  logFolder_ = folder;
  const bool on = categories.GetItem(0) != 0;
  EnLog->setChecked(on);
  EnLog1->setChecked(categories.GetItem(1) != 0);
  // Item 0 switches the log book as a whole and item 1 the technical details. Turning the log off
  // only greys the second box and leaves its stored value, so it comes back as it was.
  EnLog1->setEnabled(on);
  LogsFolderButton->setEnabled(on);
  LogsLabel->setText(Q(folder.Text().Str()));
}

void TSetsForm::EnLogClick() {
  if (!logSwitches_.node) return;
  logSwitches_.SetItem(0, EnLog->isChecked() ? 1 : 0);
  EnLog1->setEnabled(EnLog->isChecked());
}

void TSetsForm::EnLog1Click() {
  if (!logSwitches_.node) return;
  logSwitches_.SetItem(1, EnLog1->isChecked() ? 1 : 0);
}

void TSetsForm::LogsFolderButtonClick() {
  if (!logFolder_.node) return;
  // The log book writes its day file into the folder chosen here.
  RunFolderDialog(SaveLogFile, logFolder_);
  // The text is read back from the entry, so the label shows the folder in force whether or not a
  // new one was chosen.
  LogsLabel->setText(Q(logFolder_.Text().Str()));
}

// ---- LTC ----------------------------------------------------------------------------------------------------

void TSetsForm::BindLtc(aClEntry useLtc, aClEntry hours, aClEntry device, aClEntry level) {
  useLtc_ = useLtc;
  ltcHours_ = hours;
  ltcDevice_ = device;
  ltcLevel_ = level;
  ShowLtc();
}

// Besides filling the page this applies the settings: it restarts the LTC reader with the stored
// values, or starts it on no device when LTC is off. The handlers for the switch, the hours and
// the device all end here.
void TSetsForm::ShowLtc() {
  if (!useLtc_.node) return;
  const bool on = useLtc_.GetInt() != 0;
  UseLtc->setChecked(on);
  EditLtcHours->setText(QString::number(ltcHours_.GetInt()));
  EditLtcLevel->setText(QString::number(ltcLevel_.GetInt()));
  EditLtcHours->setEnabled(on);
  EditLtcLevel->setEnabled(on);
  ComboLtcDevice->setEnabled(on);
  TLTCServer* ltc = TLTCServer::Current();
  if (!ltc) {
    Timer1->stop();
    return;
  }
  ComboLtcDevice->clear();
  const std::int32_t device = ltcDevice_.GetInt();
  // The list shrinks to one line for the device in use; ComboLtcDeviceDropDown fills it again when
  // it is opened. A negative number means no device.
  ComboLtcDevice->addItem(device < 0 ? QString("No device") : Q(ltc->DeviceName(device).Str()));
  ComboLtcDevice->setCurrentIndex(0);
  if (on) {
    // board_ is set by BindInputs, so that has to run before BindLtc: without a board the reader
    // is started with 25 even for an NTSC board.
    const bool ntsc = board_ ? board_->IsNtsc() : false;
    ltc->Start(device, ltcHours_.GetInt(), ntsc ? 0 : 25, ltcLevel_.GetInt());
  } else {
    ltc->Start(-1, 0, 0, 50);
  }
  if (on)
    Timer1->start();
  else
    Timer1->stop();
  ShowLtcStatus();
}

void TSetsForm::ShowLtcStatus() {
  if (TLTCServer* ltc = TLTCServer::Current()) LtcStatusLabel->setText(Q(ltc->StatusText().Str()));
}

void TSetsForm::UseLtcClick() {
  if (!useLtc_.node) return;
  useLtc_.SetInt(UseLtc->isChecked() ? 1 : 0);
  ShowLtc();
}

void TSetsForm::EditLtcHoursExit() {
  if (!ltcHours_.node) return;
  // Text that holds no number yields the current value, so nothing is written, and ShowLtc puts
  // the stored number back into the field.
  const std::int32_t current = ltcHours_.GetInt(), v = TypedInt(EditLtcHours->text(), current);
  if (v != current) ltcHours_.SetInt(v);
  ShowLtc();
}

void TSetsForm::ComboLtcDeviceDropDown() {
  if (!ltcDevice_.node) return;
  ComboLtcDevice->clear();
  ComboLtcDevice->addItem("No device");
  if (TLTCServer* ltc = TLTCServer::Current()) {
    const UINT n = waveInGetNumDevs();
    for (UINT d = 0; d < n; ++d) ComboLtcDevice->addItem(Q(ltc->DeviceName(static_cast<std::int32_t>(d)).Str()));
  }
  // "No device" takes index 0, so the list is one ahead of the device numbers: device 2 stands at
  // index 3, and -1 at 0. The clamp keeps the index inside the list when the stored device is
  // gone.
  ComboLtcDevice->setCurrentIndex(std::clamp(ltcDevice_.GetInt() + 1, 0, ComboLtcDevice->count() - 1));
}

void TSetsForm::ComboLtcDeviceChange() {
  if (!ltcDevice_.node) return;
  // Undoes the shift by one: index 0, "No device", is stored as -1.
  ltcDevice_.SetInt(ComboLtcDevice->currentIndex() - 1);
  ShowLtc();
}

void TSetsForm::EditLtcLevelChange() {
  if (!ltcLevel_.node) return;
  const std::int32_t current = ltcLevel_.GetInt(), v = TypedInt(EditLtcLevel->text(), current);
  if (v != current) ltcLevel_.SetInt(v);
  // The new level goes straight to the running reader, with no restart on each key typed. The
  // field is left as typed here, since rewriting it would disturb the typing.
  if (TLTCServer* ltc = TLTCServer::Current()) ltc->SetLevel(ltcLevel_.GetInt());
}

void TSetsForm::EditLtcLevelExit() {
  // Takes over the last text first, then replaces it with the stored number, so a field left empty
  // shows the level still in force.
  EditLtcLevelChange();
  if (ltcLevel_.node) EditLtcLevel->setText(QString::number(ltcLevel_.GetInt()));
}
