// The file pane of the main window: one tab per file page, the files of the
// current page with their icons, the page's default length and fade (and the
// logo-off values of alpha pages), buttons that use the selected file, the
// page customisation panel and, in place of the file list, the operator's
// command list ("CustomCommands"). Double-clicking a file inserts it into the
// edited play list.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "playout/ui/file_lists.h"
#include "playout/ui/main_form.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;

// Page types of the file pane.
enum : std::int32_t {
  ptPicture = 1,
  ptAlphaPicture = 2,
  ptMovie = 3,
  ptAlphaMovie = 4,
  ptSound = 5,
  ptTitle = 6,
  ptScript = 7,
};
std::string PageTypeMasks(std::int32_t type);
std::int32_t PageTypeImage(std::int32_t type);
void RegisterFilePaneMessages();

// A strip of tabs that can also show none selected (the command list).
class TFileTabs : public QWidget {
 public:
  explicit TFileTabs(QWidget* parent = nullptr);
  void SetTabs(const std::vector<std::string>& captions);
  int TabIndex() const { return index_; }
  // -1: no tab selected. Does not fire OnChange.
  void SetTabIndex(int index);
  int Count() const { return static_cast<int>(captions_.size()); }
  const std::string& Caption(int i) const { return captions_[static_cast<std::size_t>(i)]; }
  // The operator chose a tab.
  std::function<void()> OnChange;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Layout();
  void Choose(int index);
  std::vector<std::string> captions_;
  std::vector<QRect> rects_;
  int index_ = -1;
};

class RynFileManager : public aFileListManager, public aFilePane {
 public:
  explicit RynFileManager(TRynMainForm& form);
  ~RynFileManager() override;

  std::string PageMasks(std::int32_t type) const override { return PageTypeMasks(type); }

  // ---- aFilePane ----
  void Init() override;
  void SaveCommands() override;
  void ScriptsChanged() override;
  void SetCommandMode(bool on) override;
  void UpdateGpiCommandButtons() override;

  // ---- page view ----
  void SelectPage(std::int32_t index);
  void UpdateTabs();
  void UpdatePageOptions();
  void ShowClipDefaults();
  void ShowPauseDefaults();
  void UpdateLoadButtons();
  void MovePage(std::int32_t index);
  std::int32_t GetDefault(std::int32_t i) const;
  void SetDefault(std::int32_t i, std::int32_t value);
  std::string ResolveFile(const std::string& name);
  std::int32_t Current() const { return current_; }
  bool CommandMode() const { return commandMode_; }
  aFileListNode* CurrentPage() const { return Page(current_); }

  // ---- command list ----
  void LoadCommands();
  void AddCommand(const std::string& text);
  void UpdateCommandButtons();

  // ---- handlers ----
  void FileListMenuPopup();
  // Popup items: -2 set folder, -1 refresh, 0-2 the view modes.
  void FileListMenuClick(int item);
  void FileListViewDblClick();
  void FileTabControlChange();
  void AddPauseClick();
  void EditLengthExit();
  void EditFadeExit();
  void EditPauseLengthExit();
  void EditPauseFadeExit();
  void LoadFile1Click();
  void LoadFile2Click();
  void ButtSetFolderClick();
  void ButtRefreshClick();
  void ButtViewClick();
  void ButtCustomClick();
  void ButtNewPageClick();
  void ButtDeletePageClick();
  void PageTypeClick(TRynButton* button);
  void PageNameEditChange();
  void CommandListViewDblClick();
  // An in-place edit of a command is kept at once, not only when the window closes.
  void CommandListViewEdited();
  void StartShoutClick();
  void DeleteShoutClick();
  void NewShoutClick();
  void NewWaitShoutClick();
  void OutGpiClick(TRynButton* button);

  // ---- controls ----
  TAPanel *FilePanel = nullptr, *FileOptionsPanel = nullptr, *PausePanel = nullptr, *CustomPanel = nullptr,
          *AdditionalCommandsPage = nullptr, *ShoutOptionsPanel = nullptr, *PagesPanel = nullptr;
  TFileTabs* FileTabControl = nullptr;
  TRynButton *LoadFile1 = nullptr, *LoadFile2 = nullptr, *ButtSetFolder = nullptr, *ButtRefresh = nullptr,
             *ButtView = nullptr, *ButtCustom = nullptr, *AddPause = nullptr, *ButtPageLeft = nullptr,
             *ButtPageRight = nullptr, *ButtNewPage = nullptr, *ButtDeletePage = nullptr, *StartShout = nullptr,
             *NewShout = nullptr, *NewWaitShout = nullptr, *DeleteShout = nullptr;
  std::array<TRynButton*, 7> TypeButtons{};  // Tag = type (index + 1)
  std::array<TRynButton*, 8> OutGPI{};        // Tag = line (index + 1)
  TALabel *FileListIcon = nullptr, *IcoEditFade = nullptr, *IcoEditPauseFade = nullptr, *PageFolderLabel = nullptr,
          *PageFilterLabel = nullptr;
  QLineEdit *EditLength = nullptr, *EditFade = nullptr, *EditPauseLength = nullptr, *EditPauseFade = nullptr,
            *PageNameEdit = nullptr;
  QListWidget *FileListView = nullptr, *CommandListView = nullptr;
  QMenu *FileListMenu = nullptr, *FileViewMenu = nullptr;
  // The open-file dialog of the folder command (tests answer it).
  QFileDialog* OpenFile = nullptr;

 private:
  void BuildControls();
  void BindKeys();
  void Bind();
  void SetViewStyle(int mode);
  void SaveSettingsNow();
  void EditExit(QLineEdit* edit, std::int32_t index, bool fade, bool pause);

  TRynMainForm& form_;
  bool commandMode_ = false;
  std::int32_t current_ = 0;
  bool busy_ = false;
};
