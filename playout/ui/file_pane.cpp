/*
 * Builds and runs the operator's file pane: tabbed folder pages on one side, a list of custom
 * commands on the other. Construction makes the controls and keys; Init then loads pages and
 * commands, connects the handlers and opens a page. Most page actions change the page's settings,
 * call SelectPage to redraw from them, and end in SaveSettingsNow. Two pieces of state steer it
 * all: current_ is the page that options, defaults and file actions apply to, and busy_ holds off
 * SelectPage, MovePage and command saving while controls are being filled.
 */
#include "playout/ui/file_pane.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>

#include <algorithm>

#include "framework/app_services.h"
#include "framework/gui/application.h"
#include "framework/translation.h"
#include "playout/engine/channel/server.h"
#include "playout/engine/items/play_item.h"
#include "playout/engine/items/play_list.h"
#include "playout/ui/form_parts.h"
#include "playout/ui/list_manager.h"
#include "playout/ui/log_form.h"

namespace {

// Message numbers for the page type names, in the same order as kTypeKeys: entry i belongs to page
// type i + 1. RegisterFilePaneMessages has to run before these are used with MessageText.
std::int32_t mTypeName[7] = {};
std::int32_t mSetLogo = 0, mSetDefault1 = 0, mInsertScript = 0;
const char* const kTypeKeys[7] = {"Picture", "Picture with Alpha", "Movie", "Movie with Alpha",
                                  "Sound",   "Title",              "Script"};
// Red sits in the low byte: 255 + 192 * 256 + 192 * 65536 = 12632319.
constexpr TColor kLoadColour = 12632319;  // RGB 255, 192, 192
// Image list positions. The first two do more than pick a picture: each command item keeps one of
// them in Qt::UserRole, and that is how saving, starting and inserting tell a wait command from an
// ordinary one.
constexpr int kImageCommand = 49, kImageWait = 50, kImageTml = 29;

TRynButton* Button(QWidget* parent, const char* name, const char* caption, const char* hint, int x, int y, int w,
                   int h) {
  auto* b = new TRynButton(parent);
  b->setObjectName(name);
  b->SetCaption(caption);
  if (hint && *hint) b->SetHintText(hint);
  b->setGeometry(x, y, w, h);
  return b;
}

// Insert on a list view does what a double click does (Enter stays the
// operator's Start key).
class TInsertKey : public QObject {
 public:
  TInsertKey(QObject* parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}
  // Returning true swallows the Insert press so that the list view does not handle it as well;
  // other events pass through untouched.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_Insert) return false;
    action_();
    return true;
  }

 private:
  std::function<void()> action_;
};

// The pane's buttons are windowless: the keyboard reaches them by Alt keys
// (each button's hint names its key).
void Keys(TRynButton* b, TVirtualKey key, TKeyModifiers mods = vkmAlt) {
  b->SetKey(key);
  b->SetKeyMods(mods);
}

QLineEdit* Edit(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setGeometry(x, y, w, h);
  return e;
}

void PaintLoad(TALabel* b, bool on) {
  if (on) {
    b->SetColor(kLoadColour);
    b->SetParentColor(false);
  } else {
    b->SetParentColor(true);
  }
}

// A missing list or a negative index gives an empty icon, so the -1 that PageTypeImage returns for
// an unknown type can be passed straight in.
QIcon IconOf(TImageList* list, int index) {
  if (!list || index < 0) return QIcon();
  return QIcon(QPixmap::fromImage(list->Image(index)));
}

// The extension is compared with its dot, hence the length of 4; "clip.TML" matches, since case is
// ignored.
bool IsTml(const std::string& name) {
  aPathInfo info{aStrd(name)};
  const std::string ext = info.ext.Str();
  return ext.size() == 4 && QString::fromStdString(ext).compare(".tml", Qt::CaseInsensitive) == 0;
}

}  // namespace

// The masks go to the folder scan as one ";"-separated string. The scan lists a file once for each
// mask it matches, so the masks within one string must not overlap: adding "*.*" beside "*.wav"
// would show every sound twice.
std::string PageTypeMasks(std::int32_t type) {
  switch (type) {
    case ptPicture:
    case ptAlphaPicture: return "*.tga;*.bmp;*.dib;*.jpg;*.png;*.422";
    case ptMovie:
    case ptAlphaMovie: return "*.avi;*.tml";
    case ptSound: return "*.wav;*.tml";
    case ptTitle: return "*.spt";
    case ptScript: return "*.ryn";
    default: return "*.*";
  }
}

// Types count from 1, so type 3 takes images[2], which is 3. Outside 1 to 7 the result is -1,
// meaning no image.
std::int32_t PageTypeImage(std::int32_t type) {
  static constexpr std::int32_t images[] = {52, 21, 3, 35, 20, 2, 33};
  return type >= 1 && type <= 7 ? images[type - 1] : -1;
}

// Must run before Init names the default pages and before UpdatePageOptions sets the load buttons'
// hints, because both look their texts up by the numbers registered here. The constructor calls it
// first for that reason.
void RegisterFilePaneMessages() {
  for (int i = 0; i < 7; ++i) RegisterMessage(mTypeName[i], kTypeKeys[i], "");
  RegisterMessage(mSetLogo, "Set current logotype", "");
  RegisterMessage(mSetDefault1, "Set default picture 1", "");
  RegisterMessage(mInsertScript, "Insert to script", "");
}

// ---- the tab strip ----------------------------------------------------------------------------------------

TFileTabs::TFileTabs(QWidget* parent) : QWidget(parent) {
  setObjectName("FileTabControl");
  setFocusPolicy(Qt::StrongFocus);
}

// When the strip gets shorter the selection falls back to the last tab, and to -1 when there are
// none. OnChange is not called, so the caller has to bring the page view into line itself.
void TFileTabs::SetTabs(const std::vector<std::string>& captions) {
  captions_ = captions;
  if (index_ >= Count()) index_ = Count() - 1;
  Layout();
  update();
}

// An index outside the strip clears the selection; command mode passes -1 for this. OnChange stays
// silent here, unlike in Choose, which lets SelectPage set the tab without being called again by
// it.
void TFileTabs::SetTabIndex(int index) {
  index_ = index >= 0 && index < Count() ? index : -1;
  update();
}

QSize TFileTabs::sizeHint() const { return QSize(width(), rects_.empty() ? 24 : rects_.back().bottom() + 2); }

// Flows the tabs into rows and fits the strip's height to them. With a width of 380 and three tabs
// of 150, the first two start at 2 and 152; the third would end at 302 + 150 = 452, past 378, so
// it starts a new row at 2.
void TFileTabs::Layout() {
  rects_.clear();
  const QFontMetrics fm(font());
  int x = 2, y = 2;
  const int h = fm.height() + 8;
  for (const std::string& c : captions_) {
    const int w = fm.horizontalAdvance(QString::fromStdString(c)) + 16;
    // The test x > 2 keeps a tab that is wider than the whole strip on the row it begins, instead
    // of leaving an empty row above it.
    if (x + w > width() - 2 && x > 2) x = 2, y += h;
    rects_.emplace_back(x, y, w, h);
    x += w;
  }
  const int height = rects_.empty() ? 24 : rects_.back().bottom() + 3;
  // Resizing leads back here through resizeEvent. The height test ends that loop: with the width
  // unchanged, the second pass computes the same height and does nothing more. The parent is
  // realigned so that the controls below follow the new height.
  if (height != this->height()) {
    resize(width(), height);
    if (parentWidget()) RealignChildren(parentWidget());
  }
}

void TFileTabs::resizeEvent(QResizeEvent*) {
  const int before = height();
  Layout();
  if (height() != before) update();
}

void TFileTabs::paintEvent(QPaintEvent*) {
  QPainter g(this);
  const QPalette& pal = palette();
  for (int i = 0; i < Count(); ++i) {
    // drawRect paints its right and bottom lines one pixel beyond the rectangle's size, so the
    // frame is shrunk by one to stay inside the tab's own area.
    QRect r = rects_[static_cast<std::size_t>(i)].adjusted(0, 0, -1, -1);
    const bool on = i == index_;
    g.fillRect(r, on ? pal.color(QPalette::Base) : pal.color(QPalette::Button));
    g.setPen(pal.color(QPalette::Mid));
    g.drawRect(r);
    if (on) {
      QFont f = font();
      f.setBold(true);
      g.setFont(f);
    } else {
      g.setFont(font());
    }
    g.setPen(pal.color(QPalette::ButtonText));
    g.drawText(r, Qt::AlignCenter, QString::fromStdString(captions_[static_cast<std::size_t>(i)]));
    if (on && hasFocus()) {
      g.setPen(QPen(pal.color(QPalette::Highlight), 1, Qt::DotLine));
      g.drawRect(r.adjusted(2, 2, -2, -2));
    }
  }
}

// The operator's way to pick a tab, shared by mouse and arrow keys. OnChange runs even when the
// tab is already selected, so clicking it shows the page again. An index outside the strip, as
// when there are no tabs, is ignored.
void TFileTabs::Choose(int index) {
  if (index < 0 || index >= Count()) return;
  index_ = index;
  update();
  if (OnChange) OnChange();
}

void TFileTabs::mousePressEvent(QMouseEvent* e) {
  for (int i = 0; i < Count(); ++i)
    if (rects_[static_cast<std::size_t>(i)].contains(e->pos())) Choose(i);
}

// With no tab selected, as in command mode, either arrow picks the first tab. At the ends the
// index stays put, but Choose still reports it.
void TFileTabs::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Left) {
    Choose(index_ < 0 ? 0 : std::max(0, index_ - 1));
  } else if (e->key() == Qt::Key_Right) {
    Choose(index_ < 0 ? 0 : std::min(Count() - 1, index_ + 1));
  } else {
    QWidget::keyPressEvent(e);
  }
}

// ---- construction -----------------------------------------------------------------------------------------

RynFileManager::RynFileManager(TRynMainForm& form) : form_(form) {
  // The order matters: message numbers first, then the controls, then their texts, and the keys
  // last. Nothing is connected or loaded yet; that waits for Init, which reads the form's
  // settings.
  RegisterFilePaneMessages();
  BuildControls();
  // Made after the main window's form helper: its texts are bound now.
  form_.Helper().BindTexts(FilePanel);
  form_.Helper().BindTexts(OpenFile);
  BindKeys();
  RealignChildren(form_.ListsPanel);
}

RynFileManager::~RynFileManager() {
  // The form's pointer is cleared only if it still refers to this pane, so a pane set in its place
  // is left alone.
  if (form_.FilePane() == this) form_.SetFilePane(nullptr);
  delete FilePanel;  // the controls go before the pages they show
}

void RynFileManager::BuildControls() {
  TImageList* images = form_.ImageList1();
  // Under the two lists, so that the window keeps the size it is laid out for
  // (and the size it was saved with) whether or not it has the pane.
  FilePanel = MakePanel(form_.ListsPanel, "FilePanel", alBottom, form_.ListsPanel->width(), 330);
  // The strip is aligned to the top and the page area takes the rest, so a change in the number of
  // tab rows moves everything below it once the panel is realigned.
  FileTabControl = new TFileTabs(FilePanel);
  FileTabControl->resize(380, 26);
  SetAlign(FileTabControl, alTop);
  PagesPanel = MakePanel(FilePanel, "PagesPanel", alClient, 380, 690);

  FileOptionsPanel = MakePanel(PagesPanel, "FileOptionsPanel", alTop, 380, 64);
  LoadFile1 = Button(FileOptionsPanel, "LoadFile1", "", "", 4, 4, 28, 26);
  LoadFile1->SetImageList(images);
  LoadFile2 = Button(FileOptionsPanel, "LoadFile2", "", "#Set default picture 2;Set default picture 2", 34, 4, 28,
                     26);
  LoadFile2->SetImageList(images);
  LoadFile2->SetImageIndex(27);
  FileListIcon = MakeLabel(FileOptionsPanel, "FileListIcon", "", 66, 8, 18, 18, taCenter);
  FileListIcon->SetImageList(images);
  EditLength = Edit(FileOptionsPanel, "EditLength", 88, 5, 84, 24);
  EditLength->setToolTip("Length");
  IcoEditFade = MakeLabel(FileOptionsPanel, "IcoEditFade", "Fade", 176, 8, 44, 18, taCenter);
  EditFade = Edit(FileOptionsPanel, "EditFade", 220, 5, 44, 24);
  EditFade->setToolTip("Fade (s)");
  ButtSetFolder = Button(FileOptionsPanel, "ButtSetFolder", "Folder", "#Set folder;Set folder", 4, 34, 60, 26);
  ButtRefresh = Button(FileOptionsPanel, "ButtRefresh", "Refresh", "#Refresh;Refresh", 66, 34, 64, 26);
  ButtView = Button(FileOptionsPanel, "ButtView", "View", "#View mode;View mode", 132, 34, 60, 26);
  ButtCustom = Button(FileOptionsPanel, "ButtCustom", "Customize", "#Customize;Customize", 194, 34, 80, 26);
  // ButtCustom works as a switch: it may be released again, and its Down state is what
  // ButtCustomClick and SetCommandMode read to decide whether CustomPanel shows.
  ButtCustom->SetAllowAllUp(true);
  ButtCustom->SetGroupIndex(31);

  PausePanel = MakePanel(PagesPanel, "PausePanel", alTop, 380, 30);
  AddPause = Button(PausePanel, "AddPause", "Logo off", "#Add Logotype Off;Add Logotype Off", 4, 2, 76, 26);
  AddPause->SetAllowAllUp(true);
  AddPause->SetGroupIndex(32);
  EditPauseLength = Edit(PausePanel, "EditPauseLength", 88, 3, 84, 24);
  IcoEditPauseFade = MakeLabel(PausePanel, "IcoEditPauseFade", "Fade", 176, 6, 44, 18, taCenter);
  EditPauseFade = Edit(PausePanel, "EditPauseFade", 220, 3, 44, 24);

  CustomPanel = MakePanel(PagesPanel, "CustomPanel", alTop, 380, 122);
  MakeLabel(CustomPanel, "PageNameLabel", "Name", 4, 6, 40, 18, taCenter);
  PageNameEdit = Edit(CustomPanel, "PageNameEdit", 46, 3, 180, 24);
  static const char* const typeNames[7] = {"ButtonPict",  "ButtonAPict", "ButtonMovie", "ButtonAMovie",
                                           "ButtonSound", "ButtonTitle", "ButtonScript"};
  // Button i stands for page type i + 1; PageTypeClick and UpdatePageOptions both rely on this
  // order. The buttons share one group, so the one that is down shows the page's type.
  for (int i = 0; i < 7; ++i) {
    TypeButtons[i] = Button(CustomPanel, typeNames[i], "", kTypeKeys[i], 4 + i * 32, 30, 30, 26);
    TypeButtons[i]->SetImageList(images);
    TypeButtons[i]->SetImageIndex(PageTypeImage(i + 1));
    TypeButtons[i]->SetGroupIndex(33);
  }
  ButtPageLeft = Button(CustomPanel, "ButtPageLeft", "<", "#Move left;Move left", 232, 30, 30, 26);
  ButtPageRight = Button(CustomPanel, "ButtPageRight", ">", "#Move right;Move right", 264, 30, 30, 26);
  ButtNewPage = Button(CustomPanel, "ButtNewPage", "New", "#New page;New page", 296, 30, 40, 26);
  ButtDeletePage = Button(CustomPanel, "ButtDeletePage", "Del", "#Delete page;Delete page", 338, 30, 38, 26);
  PageFolderLabel = MakeLabel(CustomPanel, "PageFolderLabel", "", 4, 60, 372, 18, taCenter);
  PageFilterLabel = MakeLabel(CustomPanel, "PageFilterLabel", "", 4, 80, 372, 18, taCenter);
  CustomPanel->hide();

  FileListView = new QListWidget(PagesPanel);
  FileListView->setObjectName("FileListView");
  FileListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FileListView->setContextMenuPolicy(Qt::CustomContextMenu);
  SetAlign(FileListView, alClient);

  FileListMenu = new QMenu(FileListView);
  FileListMenu->setObjectName("FileListMenu");
  FileViewMenu = new QMenu(ButtView);
  FileViewMenu->setObjectName("FileViewMenu");

  AdditionalCommandsPage = MakePanel(FilePanel, "AdditionalCommandsPage", alClient, 380, 690);
  ShoutOptionsPanel = MakePanel(AdditionalCommandsPage, "ShoutOptionsPanel", alTop, 380, 64);
  StartShout = Button(ShoutOptionsPanel, "StartShout", "Execute", "#Execute command;Execute command", 4, 4, 76, 26);
  NewShout = Button(ShoutOptionsPanel, "NewShout", "New", "#New command;New command", 84, 4, 60, 26);
  NewWaitShout = Button(ShoutOptionsPanel, "NewWaitShout", "New wait", "#New wait command;New wait command", 148, 4,
                        80, 26);
  DeleteShout = Button(ShoutOptionsPanel, "DeleteShout", "Delete", "#Delete command;Delete command", 232, 4, 64, 26);
  for (int i = 0; i < 8; ++i) {
    const std::string name = "OutGPI" + std::to_string(i + 1), caption = std::to_string(i + 1);
    OutGPI[i] = Button(ShoutOptionsPanel, name.c_str(), caption.c_str(), "#GPI output command;GPI output command",
                       4 + i * 34, 34, 32, 26);
  }
  CommandListView = new QListWidget(AdditionalCommandsPage);
  CommandListView->setObjectName("CommandListView");
  // Qt keeps the items sorted by their visible text, so a new or renamed command moves to its
  // sorted place, and SaveCommands stores them in that order. The "?" that marks a wait command is
  // not part of the text and does not affect sorting.
  CommandListView->setSortingEnabled(true);
  CommandListView->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  SetAlign(CommandListView, alClient);
  AdditionalCommandsPage->hide();

  OpenFile = new QFileDialog(&form_, "#Set folder;Set folder");
  OpenFile->setObjectName("OpenFile");
  OpenFile->setAcceptMode(QFileDialog::AcceptOpen);
  OpenFile->setFileMode(QFileDialog::Directory);
}

// After the texts are bound: a hint's key is registered without the shortcut
// the button appends to it.
void RynFileManager::BindKeys() {
  Keys(LoadFile1, vk1);
  Keys(LoadFile2, vk2);
  Keys(ButtSetFolder, vkO);
  Keys(ButtRefresh, vkR);
  Keys(ButtView, vkV);
  Keys(ButtCustom, vkC);
  Keys(AddPause, vkP);
  Keys(ButtPageLeft, vkLeft);
  Keys(ButtPageRight, vkRight);
  Keys(ButtNewPage, vkN);
  Keys(ButtDeletePage, vkD);
  // The digit keys serve three sets of buttons, kept apart by their modifiers: Alt for the load
  // buttons, Shift+Alt for the page types, Ctrl+Alt for the GPI outputs. Shift+Alt+3 gives i = 2,
  // the "Movie" button. The sums need the vk codes of the digits to be consecutive.
  for (int i = 0; i < 7; ++i) Keys(TypeButtons[i], static_cast<TVirtualKey>(vk1 + i), vkmShiftAlt);
  Keys(StartShout, vkX);
  Keys(NewShout, vkS);
  Keys(NewWaitShout, vkW);
  Keys(DeleteShout, vkE);
  for (int i = 0; i < 8; ++i) Keys(OutGPI[i], static_cast<TVirtualKey>(vk1 + i), vkmCtrlAlt);
}

// ---- start-up ---------------------------------------------------------------------------------------------

void RynFileManager::Init() {
  TRynMainForm& f = form_;
  // Without stored pages, one page is made for each type, in the order of the table, which is also
  // the tab order. In each row, key picks the type's name, path the form setting that holds its
  // folder, and viewMode the element of ViewModes to start from.
  if (!LoadPages(f.Settings, "FilePages")) {
    struct Default {
      int key;
      std::int32_t type;
      aClEntry TRynMainForm::*path;
      int viewMode;
    };
    const Default defaults[] = {{2, ptMovie, &TRynMainForm::Movies, 4},
                                {0, ptPicture, &TRynMainForm::Pictures, 2},
                                {4, ptSound, &TRynMainForm::Sounds, 3},
                                {5, ptTitle, &TRynMainForm::Titles, 1},
                                {1, ptAlphaPicture, &TRynMainForm::Logotip, 0},
                                {3, ptAlphaMovie, &TRynMainForm::AnimatedLogotip, 6},
                                {6, ptScript, &TRynMainForm::Scripts, 5}};
    for (const Default& d : defaults) {
      const std::string name = MessageText(mTypeName[d.key]).Str();
      const std::string path = (f.*d.path).Text().Str();
      AddPage(aStrd(name), aStrd(path), d.type, f.ViewModes.GetItem(d.viewMode));
      aFileListNode* page = Page(PageCount() - 1);
      // Defaults by index: 0 is the item's length and 1 its fade; 2 says whether a logo-off
      // follows, with 3 as its length and 4 its fade. Each length starts no shorter than its fade,
      // as ShowClipDefaults and ShowPauseDefaults require.
      if (d.type == ptPicture || d.type == ptAlphaPicture) page->SetDefault(0, 1000), page->SetDefault(1, 100);
      if (d.type == ptAlphaPicture) page->SetDefault(2, 0), page->SetDefault(3, 1000), page->SetDefault(4, 100);
    }
    SaveSettingsNow();
  }
  LoadCommands();
  // Marked stale, a page has its folder read when it is first shown, so start-up reads only the
  // page that is opened below.
  MarkAllStale();
  Bind();
  UpdateTabs();
  // Opens the last tab; with the default pages that is the script page.
  SelectPage(PageCount() - 1);
}

void RynFileManager::Bind() {
  // Qt drops connections made with a context object when that object is destroyed, so deleting
  // FilePanel in the destructor also cuts these handlers off from this object.
  QObject* ctx = FilePanel;
  QObject::connect(FileListView, &QWidget::customContextMenuRequested, ctx, [this](const QPoint& at) {
    FileListMenuPopup();
    FileListMenu->popup(FileListView->viewport()->mapToGlobal(at));
  });
  QAction* setFolder = FileListMenu->addAction("Set folder");
  QAction* refresh = FileListMenu->addAction("Refresh");
  FileListMenu->addSeparator();
  const char* const modes[3] = {"Large icons", "Small icons", "List"};
  for (int m = 0; m < 3; ++m) {
    QAction* a = FileListMenu->addAction(modes[m]);
    a->setCheckable(true);
    a->setData(m);
    QAction* v = FileViewMenu->addAction(modes[m]);
    QObject::connect(v, &QAction::triggered, ctx, [this, m] {
      // The button's image index carries the chosen mode: ButtViewClick reads it back from there,
      // so it has to be set first. FileListMenuClick passes its choice the same way.
      ButtView->SetImageIndex(m);
      ButtViewClick();
    });
  }
  // The menu has one handler that goes by each entry's number: 0 to 2 are view modes, so the two
  // commands take negative numbers. FileListMenuClick must be kept in step with these values.
  setFolder->setData(-2);
  refresh->setData(-1);
  QObject::connect(FileListMenu, &QMenu::triggered, ctx, [this](QAction* a) { FileListMenuClick(a->data().toInt()); });
  QObject::connect(FileListView, &QListWidget::itemActivated, ctx, [this](QListWidgetItem*) {
    FileListViewDblClick();
  });
  QObject::connect(FileListView, &QListWidget::itemSelectionChanged, ctx, [this] { UpdateLoadButtons(); });
  FileListView->installEventFilter(new TInsertKey(FileListView, [this] { FileListViewDblClick(); }));
  CommandListView->installEventFilter(new TInsertKey(CommandListView, [this] { CommandListViewDblClick(); }));
  FileTabControl->OnChange = [this] { FileTabControlChange(); };
  // The action is captured by copy because the button keeps it long after this helper has
  // returned.
  auto click = [](TRynButton* b, std::function<void()> action) { b->OnClick = [action](TALabel*) { action(); }; };
  click(AddPause, [this] { AddPauseClick(); });
  // editingFinished comes on Enter and when the edit loses focus, so a half-typed time is not
  // parsed at each key.
  QObject::connect(EditLength, &QLineEdit::editingFinished, ctx, [this] { EditLengthExit(); });
  QObject::connect(EditFade, &QLineEdit::editingFinished, ctx, [this] { EditFadeExit(); });
  QObject::connect(EditPauseLength, &QLineEdit::editingFinished, ctx, [this] { EditPauseLengthExit(); });
  QObject::connect(EditPauseFade, &QLineEdit::editingFinished, ctx, [this] { EditPauseFadeExit(); });
  click(LoadFile1, [this] { LoadFile1Click(); });
  click(LoadFile2, [this] { LoadFile2Click(); });
  click(ButtSetFolder, [this] { ButtSetFolderClick(); });
  click(ButtRefresh, [this] { ButtRefreshClick(); });
  click(ButtView, [this] {
    // The drop-down chooses the mode; the button applies it.
    FileViewMenu->popup(ButtView->mapToGlobal(QPoint(0, ButtView->height())));
  });
  click(ButtCustom, [this] { ButtCustomClick(); });
  click(ButtPageLeft, [this] { MovePage(current_ - 1); });
  click(ButtPageRight, [this] { MovePage(current_ + 1); });
  click(ButtNewPage, [this] { ButtNewPageClick(); });
  click(ButtDeletePage, [this] { ButtDeletePageClick(); });
  for (TRynButton* b : TypeButtons) click(b, [this, b] { PageTypeClick(b); });
  // textEdited reports typing only. With textChanged, the setText in UpdatePageOptions would count
  // as a rename each time a page is shown.
  QObject::connect(PageNameEdit, &QLineEdit::textEdited, ctx, [this] { PageNameEditChange(); });
  QObject::connect(CommandListView, &QListWidget::itemActivated, ctx, [this](QListWidgetItem*) {
    CommandListViewDblClick();
  });
  QObject::connect(CommandListView, &QListWidget::itemSelectionChanged, ctx, [this] { UpdateCommandButtons(); });
  QObject::connect(CommandListView, &QListWidget::itemChanged, ctx, [this](QListWidgetItem*) { CommandListViewEdited(); });
  click(StartShout, [this] { StartShoutClick(); });
  click(DeleteShout, [this] { DeleteShoutClick(); });
  click(NewShout, [this] { NewShoutClick(); });
  click(NewWaitShout, [this] { NewWaitShoutClick(); });
  for (TRynButton* b : OutGPI) click(b, [this, b] { OutGpiClick(b); });
}

void RynFileManager::SaveSettingsNow() {
  // Page and command changes reach the registry as they are made, so a
  // program that ends abnormally keeps them.
  if (form_.Settings.node) SaveKey(form_.Settings.node);
}

// ---- page view --------------------------------------------------------------------------------------------

void RynFileManager::SetViewStyle(int mode) {
  const int big = 32, small = 16;
  if (mode == 0) {
    FileListView->setViewMode(QListView::IconMode);
    FileListView->setIconSize(QSize(big, big));
    FileListView->setFlow(QListView::LeftToRight);
    FileListView->setWrapping(true);
  } else {
    FileListView->setViewMode(QListView::ListMode);
    FileListView->setIconSize(QSize(small, small));
    FileListView->setFlow(mode == 1 ? QListView::LeftToRight : QListView::TopToBottom);
    FileListView->setWrapping(mode == 1);
  }
  FileListView->setResizeMode(QListView::Adjust);
  FileListView->setProperty("viewStyle", mode);
}

// Shows a page and makes it current, leaving command mode if it was on. The index is clamped, so
// callers may pass one just past the end: after the last of three pages is deleted, 2 becomes 1.
// The folder is read again only if the page is stale; to force that, call RefreshPage first.
void RynFileManager::SelectPage(std::int32_t index) {
  if (busy_) return;
  SetCommandMode(false);
  // Set while the controls are filled, so that a nested call returns at once. Each way out below
  // has to clear it, or no page could be selected again.
  busy_ = true;
  if (PageCount() == 0) {
    busy_ = false;
    return;
  }
  index = std::clamp(index, 0, PageCount() - 1);
  FileTabControl->SetTabIndex(index);
  FileListView->clear();
  aFileListNode* page = Page(index);
  std::int32_t mode = page->ViewMode.GetInt();
  // A stored mode other than 0 or 1 is shown as a list. The setting is rewritten only when it was
  // not already 2, so a stray 7 is corrected and a plain list causes no write.
  if (mode != 0 && mode != 1) {
    mode = 2;
    if (page->ViewMode.GetInt() != 2) page->ViewMode.SetInt(2);
  }
  SetViewStyle(mode);
  RefreshIfStale(index);
  const std::int32_t type = page->Type.GetInt();
  const std::int32_t image = PageTypeImage(type);
  FileListIcon->SetImageIndex(image);
  TImageList* images = form_.ImageList1();
  for (const std::string& name : page->list->Names()) {
    // Only movie and sound pages give .tml files an image of their own; elsewhere each file gets
    // the image of the page type.
    const bool tml = (type == ptMovie || type == ptAlphaMovie || type == ptSound) && IsTml(name);
    const int itemImage = tml ? kImageTml : image;
    auto* item = new QListWidgetItem(IconOf(images, itemImage), QString::fromLocal8Bit(name.c_str()));
    item->setData(Qt::UserRole, itemImage);
    // The file's name is kept beside the visible text, and SelectedName reads this copy when the
    // file is used.
    item->setData(Qt::UserRole + 1, QString::fromLocal8Bit(name.c_str()));
    FileListView->addItem(item);
  }
  FileListView->doItemsLayout();
  ButtView->SetImageIndex(mode);
  // Has to come before UpdatePageOptions, which fills the option controls from the current page.
  current_ = index;
  UpdatePageOptions();
  busy_ = false;
}

void RynFileManager::UpdateTabs() {
  // The earlier value is put back rather than false, because MovePage calls this with busy_
  // already set and still needs it afterwards.
  const bool was = busy_;
  busy_ = true;
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < PageCount(); ++i) names.push_back(Page(i)->Name.Text().Str());
  FileTabControl->SetTabs(names);
  FileTabControl->SetTabIndex(commandMode_ ? -1 : current_);
  busy_ = was;
}

// Fits the controls around the list to the current page's type: which load buttons, length, fade
// and logo-off edits show, and what they hold. It does nothing without a current page. Visibility
// changes as it goes, so PagesPanel is realigned at the end.
void RynFileManager::UpdatePageOptions() {
  aFileListNode* page = CurrentPage();
  if (!page) return;
  const std::int32_t t = page->Type.GetInt();
  if (t == ptPicture) {
    LoadFile1->move(4, LoadFile1->y());
    LoadFile1->SetImageIndex(28);
    LoadFile1->SetHintText(MessageText(mSetDefault1).Str());
    LoadFile1->show();
    LoadFile2->show();
  } else if (t == ptAlphaPicture || t == ptScript) {
    LoadFile1->SetImageIndex(t == ptAlphaPicture ? 21 : 36);
    LoadFile1->SetHintText(MessageText(t == ptAlphaPicture ? mSetLogo : mInsertScript).Str());
    LoadFile1->show();
    LoadFile2->hide();
  } else {
    LoadFile1->hide();
    LoadFile2->hide();
  }
  UpdateLoadButtons();
  if (t >= 1 && t <= 4) {
    // With crossfading disabled, the fade is hidden for plain pictures and movies only; the alpha
    // types keep theirs.
    const bool hideFade = form_.DisableCrossfade.GetInt() != 0 && (t == ptPicture || t == ptMovie);
    EditFade->setVisible(!hideFade);
    IcoEditFade->setVisible(!hideFade);
    EditLength->setVisible(t == ptPicture || t == ptAlphaPicture);
    ShowClipDefaults();
  } else {
    EditLength->hide();
    EditFade->hide();
    IcoEditFade->hide();
  }
  PausePanel->setVisible(t == ptAlphaPicture || t == ptAlphaMovie);
  if (t == ptAlphaPicture || t == ptAlphaMovie) ShowPauseDefaults();
  if (t >= 1 && t <= 7) TypeButtons[static_cast<std::size_t>(t - 1)]->SetDown(true);
  if (PageNameEdit->text().toStdString() != page->Name.Text().Str())
    PageNameEdit->setText(QString::fromLocal8Bit(page->Name.Text().Str().c_str()));
  PageFilterLabel->SetCaption(PageTypeMasks(t));
  PageFolderLabel->SetCaption(page->Path.Text().Str());
  ButtPageLeft->setEnabled(current_ > 0);
  ButtPageRight->setEnabled(current_ < PageCount() - 1);
  // The last remaining page cannot be deleted; ButtDeletePageClick makes the same check.
  ButtDeletePage->setEnabled(PageCount() > 1);
  RealignChildren(PagesPanel);
}

std::int32_t RynFileManager::GetDefault(std::int32_t i) const {
  aFileListNode* page = CurrentPage();
  return page ? page->GetDefault(i) : 0;
}

void RynFileManager::SetDefault(std::int32_t i, std::int32_t value) {
  if (aFileListNode* page = CurrentPage()) page->SetDefault(i, value);
}

// Keeps the rule that a length is never shorter than its fade by raising the length, and stores
// the result. With length 1000 and a new fade of 3000, the length becomes 3000. EditExit relies on
// this after a fade has been typed.
void RynFileManager::ShowClipDefaults() {
  std::int32_t length = GetDefault(0), fade = GetDefault(1);
  if (length < fade) {
    length = fade;
    SetDefault(0, fade);
  }
  EditLength->setText(QString::fromLocal8Bit(FormatTimeOfDay(length).Str().c_str()));
  EditFade->setText(QString::fromLocal8Bit(FormatFadeTime(fade).Str().c_str()));
}

// Applies the same rule to the logo-off pair, defaults 3 and 4. Its edits can be used only while
// default 2 is on, but the values are kept when it is off.
void RynFileManager::ShowPauseDefaults() {
  std::int32_t length = GetDefault(3), fade = GetDefault(4);
  if (length < fade) {
    length = fade;
    SetDefault(3, fade);
  }
  EditPauseLength->setText(QString::fromLocal8Bit(FormatTimeOfDay(length).Str().c_str()));
  EditPauseFade->setText(QString::fromLocal8Bit(FormatFadeTime(fade).Str().c_str()));
  const bool on = GetDefault(2) != 0;
  AddPause->SetDown(on);
  EditPauseLength->setEnabled(on);
  EditPauseFade->setEnabled(on);
}

// Takes over a typed length or fade and shows it again as stored, so the text becomes the value in
// its normal form. Whichever field was typed wins: a new length of 500 with a fade of 1000 lowers
// the fade to 500, while a new fade above the length raises the length through the Show call
// below. Fades are held to 0 to 10000.
void RynFileManager::EditExit(QLineEdit* edit, std::int32_t index, bool fade, bool pause) {
  if (!CurrentPage()) return;
  const std::string text = edit->text().toStdString();
  if (fade) {
    SetDefault(index, std::clamp(ParseFadeTimeString(aStrd(text)), 0, 10000));
  } else {
    // A length is never negative, so the fade it bounds is not either.
    const std::int32_t length = std::max(0, ParseTimeOfDayString(aStrd(text)));
    SetDefault(index, length);
    // The fade of a length is stored in the next index: 1 for 0, and 4 for 3.
    if (length < GetDefault(index + 1)) SetDefault(index + 1, length);
  }
  if (pause)
    ShowPauseDefaults();
  else
    ShowClipDefaults();
  SaveSettingsNow();
}

void RynFileManager::EditLengthExit() { EditExit(EditLength, 0, false, false); }
void RynFileManager::EditFadeExit() { EditExit(EditFade, 1, true, false); }
void RynFileManager::EditPauseLengthExit() { EditExit(EditPauseLength, 3, false, true); }
void RynFileManager::EditPauseFadeExit() { EditExit(EditPauseFade, 4, true, true); }

void RynFileManager::AddPauseClick() {
  SetDefault(2, GetDefault(2) == 0 ? 1 : 0);
  ShowPauseDefaults();
  SaveSettingsNow();
}

// The load buttons act on the selected file, so they are enabled and coloured only while there is
// one. It runs on each selection change and after a page or mode switch.
void RynFileManager::UpdateLoadButtons() {
  const bool selected = !FileListView->selectedItems().isEmpty();
  for (TRynButton* b : {LoadFile1, LoadFile2}) {
    b->setEnabled(selected);
    PaintLoad(b, selected);
  }
}

// ---- using the selected file ------------------------------------------------------------------------------

std::string RynFileManager::ResolveFile(const std::string& name) {
  aFileListNode* page = CurrentPage();
  if (!page) return name;
  const std::string folderPath = page->Path.Text().Str();
  // The joined path also becomes the page's Path, so calling this changes and saves a setting. A
  // folder scan reads Path only through its last slash, so a file name at the end still names its
  // folder.
  const std::string path = MergePath(aStrd(name), aStrd(folderPath)).Str();
  page->Path.SetText(aStrd(path));
  SaveSettingsNow();
  return path;
}

namespace {
std::string SelectedName(QListWidget* view) {
  const auto items = view->selectedItems();
  if (items.isEmpty()) return std::string();
  return items.first()->data(Qt::UserRole + 1).toString().toLocal8Bit().toStdString();
}
}  // namespace

// Inserts the selected file into the lists with the page's default length and fade. On the two
// alpha page types with default 2 on, a logo-off with its own length and fade follows.
void RynFileManager::FileListViewDblClick() {
  const std::string name = SelectedName(FileListView);
  aFileListNode* page = CurrentPage();
  if (name.empty() || !page) return;
  const std::string path = ResolveFile(name);
  const std::int32_t type = page->Type.GetInt();
  RynListManager& lists = form_.Lists();
  // Scripts are the one type checked for existence here before insertion.
  if (type == ptScript && !QFileInfo::exists(QString::fromLocal8Bit(path.c_str()))) return;
  // A refused insert ends here, so that no logo-off is added without the item it belongs to.
  if (!lists.InsertFile(type, aStrd(path), GetDefault(0), GetDefault(1))) return;
  if ((type == ptAlphaPicture || type == ptAlphaMovie) && GetDefault(2) != 0)
    lists.InsertLogoOff(GetDefault(3), GetDefault(4), true);
}

// The button's meaning follows the page type, in step with the image and hint set by
// UpdatePageOptions. For a default picture or logo, the path goes both to the server, for use now,
// and to the form's settings, which keep it.
void RynFileManager::LoadFile1Click() {
  const std::string name = SelectedName(FileListView);
  aFileListNode* page = CurrentPage();
  if (name.empty() || !page) return;
  const std::string path = ResolveFile(name);
  const std::int32_t type = page->Type.GetInt();
  if (type == ptPicture) {
    form_.Server().SetDefaultPicture(1, aStrd(path));
    form_.DefaultPicture1.SetText(aStrd(path));
    form_.RefreshMainWindow();
  } else if (type == ptAlphaPicture) {
    form_.Server().SetLogo(aStrd(path));
    form_.Logotip.SetText(aStrd(path));
    form_.RefreshMainWindow();
  } else if (type == ptScript) {
    form_.Lists().InsertPlayList(aStrd(path), 0);
  }
  SaveSettingsNow();
}

void RynFileManager::LoadFile2Click() {
  const std::string name = SelectedName(FileListView);
  aFileListNode* page = CurrentPage();
  if (name.empty() || !page) return;
  const std::string path = ResolveFile(name);
  if (page->Type.GetInt() != ptPicture) return;
  form_.Server().SetDefaultPicture(2, aStrd(path));
  form_.DefaultPicture2.SetText(aStrd(path));
  form_.RefreshMainWindow();
  SaveSettingsNow();
}

// ---- page commands ----------------------------------------------------------------------------------------

void RynFileManager::ButtSetFolderClick() {
  // A cancelled dialog returns false and leaves page, view and settings as they were.
  if (SelectFolder(current_, OpenFile)) {
    SelectPage(current_);
    SaveSettingsNow();
  }
}

void RynFileManager::ButtRefreshClick() {
  // RefreshPage reads the folder even if the page is not stale; SelectPage then rebuilds the
  // visible list from the names found.
  RefreshPage(current_);
  SelectPage(current_);
}

void RynFileManager::ButtViewClick() {
  aFileListNode* page = CurrentPage();
  const int mode = ButtView->ImageIndex();
  // An image index outside 0 to 2 is no view mode, so the page then keeps the one it has.
  if (page && mode >= 0 && mode <= 2) page->ViewMode.SetInt(mode);
  SelectPage(current_);
  SaveSettingsNow();
}

void RynFileManager::FileListMenuClick(int item) {
  if (item == -2) {
    ButtSetFolderClick();
  } else if (item == -1) {
    ButtRefreshClick();
  } else if (item >= 0 && item <= 2) {
    ButtView->SetImageIndex(item);
    ButtViewClick();
  }
}

void RynFileManager::FileListMenuPopup() {
  // The ticks are set from the mode the list has now, just before the menu opens, since the mode
  // can also change through the View button or another page.
  const int style = FileListView->property("viewStyle").toInt();
  for (QAction* a : FileListMenu->actions())
    if (a->isCheckable()) a->setChecked(a->data().toInt() == style);
}

void RynFileManager::ButtCustomClick() {
  if (ButtCustom->HotKey) ButtCustom->SetDown(!ButtCustom->Down());  // a key does not toggle by itself
  CustomPanel->setVisible(ButtCustom->Down() && !commandMode_);
  RealignChildren(PagesPanel);
}

// Swaps the current page with the one at the index and follows it: moving page 2 left swaps 2 and
// 1 and makes 1 current. The same page stays in view, so its list is not rebuilt; only the tabs
// and the two move buttons change. Targets beyond either end are ignored.
void RynFileManager::MovePage(std::int32_t index) {
  if (index < 0 || index == current_ || index >= PageCount() || busy_) return;
  busy_ = true;
  SwapPages(current_, index);
  current_ = index;
  UpdateTabs();
  ButtPageLeft->setEnabled(current_ > 0);
  ButtPageRight->setEnabled(current_ < PageCount() - 1);
  busy_ = false;
  SaveSettingsNow();
}

void RynFileManager::ButtNewPageClick() {
  InsertPage(current_);
  UpdateTabs();
  SelectPage(current_ + 1);
  SaveSettingsNow();
}

void RynFileManager::ButtDeletePageClick() {
  if (PageCount() < 2) return;
  DeletePage(current_);
  UpdateTabs();
  // After the last page is deleted, current_ points one past the end until the clamp in SelectPage
  // corrects it; UpdateTabs shows no selected tab in between.
  SelectPage(current_);
  SaveSettingsNow();
}

void RynFileManager::PageTypeClick(TRynButton* button) {
  // A key press does not put the button down by itself, so that is done here; the test below then
  // treats key and mouse alike.
  if (button->HotKey) button->SetDown(true);
  if (!button->Down()) return;
  const auto at = std::find(TypeButtons.begin(), TypeButtons.end(), button);
  aFileListNode* page = CurrentPage();
  if (at == TypeButtons.end() || !page) return;
  page->Type.SetInt(static_cast<std::int32_t>(at - TypeButtons.begin()) + 1);
  // A new type means new masks, so the names found for the old type are read again before the page
  // is shown.
  RefreshPage(current_);
  SelectPage(current_);
  SaveSettingsNow();
}

void RynFileManager::PageNameEditChange() {
  aFileListNode* page = CurrentPage();
  if (!page) return;
  page->Name.SetText(aStrd(PageNameEdit->text().toLocal8Bit().toStdString()));
  UpdateTabs();
  SaveSettingsNow();
}

void RynFileManager::FileTabControlChange() { SelectPage(FileTabControl->TabIndex()); }

// Script pages not in view are only marked stale and read when next opened. The current one is
// shown again at once, but not in command mode, because SelectPage would take the operator out of
// it.
void RynFileManager::ScriptsChanged() {
  MarkTypeStale(ptScript);
  aFileListNode* page = CurrentPage();
  if (page && page->Type.GetInt() == ptScript && !commandMode_) SelectPage(current_);
}

// ---- command mode and the command list --------------------------------------------------------------------

void RynFileManager::SetCommandMode(bool on) {
  commandMode_ = on;
  if (on) {
    FileTabControl->SetTabIndex(-1);
    PagesPanel->hide();
    AdditionalCommandsPage->show();
    RealignChildren(FilePanel);
    CommandListView->setFocus();
    UpdateCommandButtons();
  } else {
    AdditionalCommandsPage->hide();
    PagesPanel->show();
    FileOptionsPanel->show();
    CustomPanel->setVisible(ButtCustom->Down());
    FileListView->show();
    RealignChildren(FilePanel);
    RealignChildren(PagesPanel);
    FileListView->setFocus();
    UpdateLoadButtons();
  }
}

// Splits the stored text into one command a line, taking "\r\n" as a single break. "A\r\nB\n\nC"
// gives A, B, an empty command and C; a break at the very end adds nothing.
void RynFileManager::LoadCommands() {
  const std::string text = form_.CustomCommands.Text().Str();
  const bool was = busy_;
  busy_ = true;
  CommandListView->clear();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    AddCommand(text.substr(at, end - at));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    at = end + 1;
  }
  busy_ = was;
}

void RynFileManager::AddCommand(const std::string& text) {
  const bool wait = !text.empty() && text[0] == '?';
  const std::string caption = wait ? text.substr(1) : text;
  auto* item = new QListWidgetItem(IconOf(form_.ImageList1(), wait ? kImageWait : kImageCommand),
                                   QString::fromLocal8Bit(caption.c_str()));
  item->setData(Qt::UserRole, wait ? kImageWait : kImageCommand);
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  const bool was = busy_;
  busy_ = true;
  CommandListView->addItem(item);
  busy_ = was;
}

// The reverse of LoadCommands: items are joined by line feeds in their shown order, with the "?"
// put back in front of wait commands. Nothing is written if the text equals the stored one, so an
// edit that changes nothing costs no save.
void RynFileManager::SaveCommands() {
  std::string text;
  for (int i = 0; i < CommandListView->count(); ++i) {
    QListWidgetItem* item = CommandListView->item(i);
    if (i > 0) text.push_back('\n');
    if (item->data(Qt::UserRole).toInt() == kImageWait) text.push_back('?');
    text += item->text().toLocal8Bit().toStdString();
  }
  if (form_.CustomCommands.Text().Str() == text) return;
  form_.CustomCommands.SetText(aStrd(text));
  SaveSettingsNow();
}

void RynFileManager::UpdateCommandButtons() {
  const bool selected = !CommandListView->selectedItems().isEmpty();
  DeleteShout->setEnabled(selected);
  StartShout->setEnabled(selected);
  PaintLoad(StartShout, selected);
}

void RynFileManager::NewShoutClick() {
  AddCommand("!");
  SaveCommands();
}

void RynFileManager::NewWaitShoutClick() {
  AddCommand("??");
  SaveCommands();
}

void RynFileManager::OutGpiClick(TRynButton* button) {
  const auto at = std::find(OutGPI.begin(), OutGPI.end(), button);
  if (at == OutGPI.end()) return;
  // The third button gives "GPI3     Comment", an ordinary command whose text the operator can
  // edit in the list.
  AddCommand("GPI" + std::to_string(at - OutGPI.begin() + 1) + "     Comment");
  SaveCommands();
}

void RynFileManager::DeleteShoutClick() {
  const auto items = CommandListView->selectedItems();
  if (items.isEmpty()) return;
  // Deleting a QListWidgetItem also takes it out of its list, so SaveCommands below no longer sees
  // it.
  delete items.first();
  UpdateCommandButtons();
  SaveCommands();
}

void RynFileManager::StartShoutClick() {
  const auto items = CommandListView->selectedItems();
  // A wait command is not executed from here; it can only be inserted into the lists.
  if (items.isEmpty() || items.first()->data(Qt::UserRole).toInt() == kImageWait) return;
  const std::string command = items.first()->text().toLocal8Bit().toStdString();
  // Sent on the shout client's thread, as a shout item is: a program that
  // answers late holds neither the window nor the channel's ticks.
  form_.LogCommand(nullptr, ("Command [" + command + "]").c_str(), "",
                   [&] { RouteShoutText(aStrd(command.c_str()), &form_.Server().Shouts()); });
}

void RynFileManager::CommandListViewEdited() {
  // busy_ is set while LoadCommands and AddCommand fill the list, so only a change made outside
  // them is saved from here.
  if (!busy_) SaveCommands();
}

// Puts the selected command into the lists instead of running it; the item's image number decides
// between a wait item and a plain one.
void RynFileManager::CommandListViewDblClick() {
  const auto items = CommandListView->selectedItems();
  if (items.isEmpty()) return;
  const bool wait = items.first()->data(Qt::UserRole).toInt() == kImageWait;
  const std::string text = items.first()->text().toLocal8Bit().toStdString();
  if (wait)
    form_.Lists().InsertWaitShout(aStrd(text));
  else
    form_.Lists().InsertShout(aStrd(text));
}

// Only lines set up as outputs can be used for a command; button n follows element n of
// GPIActions. Call it again when those settings change.
void RynFileManager::UpdateGpiCommandButtons() {
  for (int n = 0; n < 8; ++n) OutGPI[n]->setEnabled(form_.GPIActions.GetItem(n) == gpiOutput);
}
