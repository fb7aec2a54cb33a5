// The operator interface on the emulated board with its clocks stepped: a
// fresh machine root with the play server registered, the main window and the
// log book made as the program's entry makes them, the channel clock following
// the board's frames from 10:00:00, the forms' timers and the tick count moved
// only by the test's ticks, and message boxes answered by the test and noted.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QCompleter>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VntPlayServer/include/VntPlayServer.h"
#include "emu/board/board.h"
#include "emu/board/board_server.h"
#include "framework/app_services.h"
#include "framework/gui/application.h"
#include "framework/gui/form_timer.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/com/com_ptr.h"
#include "platform/win/registry/registry.h"
#include "playout/engine/items/item_line.h"
#include "playout/ui/list_manager.h"
#include "playout/ui/log_form.h"
#include "playout/ui/main_form.h"
#include "vantor/testing/file_dialog_texts.h"
#include "vantor/testing/temp_root.h"

namespace vantor::testing {

constexpr int kPictureWidth = 720, kPictureHeight = 576;

// The board's clock as the channel's: 10:00:00 at board frame 0, 25 frames a second.
inline void BoardClock(SYSTEMTIME& t) {
  const std::int64_t ms = 10 * 3600000LL + vantor::emu::BoardServer::Instance().BoardFrame() * 40;
  t = {};
  t.wYear = 2026, t.wMonth = 12, t.wDay = 14;
  t.wHour = static_cast<WORD>(ms / 3600000), t.wMinute = static_cast<WORD>(ms / 60000 % 60);
  t.wSecond = static_cast<WORD>(ms / 1000 % 60), t.wMilliseconds = static_cast<WORD>(ms % 1000);
}

// A ".422" picture of one grey level, through the play server's picture class.
inline std::string GreyPicture(const std::string& path, int y) {
  vantor::com::ComPtr<IVntPlayYCrCbImage> image;
  EXPECT_EQ(CoCreateInstance(CLSID_VntPlayYCrCbImage, nullptr, CLSCTX_INPROC_SERVER, IID_IVntPlayYCrCbImage,
                             image.OutVoid()),
            S_OK);
  vantor::com::ComPtr<IVntPlayYCrCbImageData> data;
  EXPECT_EQ(image.As(IID_IVntPlayYCrCbImageData, data), S_OK);
  std::vector<BYTE> bytes(static_cast<std::size_t>(kPictureWidth) * kPictureHeight * 2);
  for (std::size_t i = 0; i < bytes.size(); i += 4)
    bytes[i] = 128, bytes[i + 1] = static_cast<BYTE>(y), bytes[i + 2] = 128, bytes[i + 3] = static_cast<BYTE>(y);
  EXPECT_EQ(data->SetImageData(VntPlayYCrCb, kPictureWidth, kPictureHeight, bytes.data(),
                               static_cast<LONG>(bytes.size())),
            S_OK);
  BSTR b = vantor::com::BstrFromUtf8(path);
  EXPECT_EQ(image->SaveToFile(b, 2, FALSE), S_OK);
  SysFreeString(b);
  return path;
}

// A ".ryn" line of an item.
inline std::string ItemLine(std::int32_t kind, std::int32_t argument, const std::string& file,
                            std::int32_t duration = 0, std::int32_t start = 0) {
  ChnItem item;
  item.Init(kind, argument, aStrd(file.c_str()));
  if (duration > 0 && item.TakesDuration()) item.SetDuration(duration);
  if (kind == ikWaitTime) item.start = start;
  return FormatItemLine(item, aStrd()).Strd().Str() + "\r\n";
}

// What a person meets in the file dialog that `open` runs: its title, the text
// of its accepting button, and whether it chooses folders only.
struct FileDialogSeen {
  bool met = false;
  std::string title, accept;
  bool folders = false;
  bool refused = false;  // the typed answer did not close it
  std::vector<std::string> cut;  // what it cuts of what it lists (when asked)
  bool completionsLeftOpen = false;  // its name field's list, over the program once it closed
};
// Runs `open`, reads the file dialog it shows and answers it as a person does:
// `typed` typed into its name field and Return, or Escape when it is empty.
inline FileDialogSeen UseFileDialog(const std::function<void()>& open, const std::string& typed,
                                    bool lookForCutTexts = false) {
  FileDialogSeen seen;
  QPointer<QWidget> completions;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll.stop();
    seen.met = true;
    seen.title = dialog->windowTitle().toStdString();
    if (auto* box = dialog->findChild<QDialogButtonBox*>("buttonBox"))
      for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) seen.accept = b->text().toStdString();
    seen.folders = dialog->fileMode() == QFileDialog::Directory && dialog->testOption(QFileDialog::ShowDirsOnly);
    if (lookForCutTexts) seen.cut = FileDialogCutTexts(dialog);
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (typed.empty() || !name) return QTest::keyClick(dialog, Qt::Key_Escape);
    name->setFocus();
    name->setText(QString::fromStdString(typed));
    // Typing opens the name field's completion list.
    if (name->completer()) {
      name->completer()->complete();
      completions = name->completer()->popup();
    }
    QTest::keyClick(name, Qt::Key_Return);
    // Still open once Return was handled: the dialog did not take the answer.
    if (dialog->isVisible()) {
      seen.refused = true;
      QTest::keyClick(dialog, Qt::Key_Escape);
    }
  });
  poll.start(0);
  open();
  QApplication::processEvents();
  seen.completionsLeftOpen = completions && completions->isVisible();
  return seen;
}

// Prepares the machine: a fresh root, the play server registered, the board
// at power-on with its clock stepped; forgets the settings earlier tests left.
class UiMachine {
 public:
  UiMachine() {
    std::error_code ec;
    root = std::make_unique<TempRoot>("vntryno-ui", TempRoot::Layout::kFolder,
                                      std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "");
    const std::string lib = LibDir(".") + "/VntPlayServer.so";
    handle = ::dlopen(lib.c_str(), RTLD_NOW);
    EXPECT_NE(handle, nullptr) << ::dlerror();
    if (handle) {
      auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllRegisterServer"));
      EXPECT_EQ(reg ? reg() : E_FAIL, S_OK);
    }
    vantor::emu::Board::Instance().Reset();
    vantor::emu::Board::Instance().SetManualClock(true);
    vantor::emu::BoardServer::Instance().SetClockMode(vantor::emu::ClockMode::Stepped);
    vantor::emu::BoardServer::Instance().Reset();
  }
  ~UiMachine() {
    vantor::emu::BoardServer::Instance().Reset();
    if (handle) ::dlclose(handle);
  }
  std::unique_ptr<TempRoot> root;
  void* handle = nullptr;
};

// Waits until the engine's worker is idle and every FIFO's writer has
// delivered the board's frame, then steps the board one frame.
inline void SettleFrame(ChnServer& server) {
  // The bound only keeps a stuck worker from hanging the test: a job never
  // waits for board frames.
  for (int i = 0; i < 60000 && server.Output().IsOpen() && !server.Output().IsIdle(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string waiting;
  EXPECT_TRUE(vantor::emu::BoardServer::Instance().WaitReady(60000, &waiting)) << waiting;
  vantor::emu::BoardServer::Instance().Step(1);
}

// One tick of the main window at tick count `tick` + 100 with 100 ms of the
// forms' held clock (the log book's and the dialogs' timers move with it; a
// test that stopped Timer1 gets its tick all the same), what the event loop
// runs after it (boxes the tick raised), then one board frame.
inline void TickAndStep(TRynMainForm& main, std::uint32_t& tick) {
  tick += 100;
  const bool held = FormClockHeld();
  const bool fires = held && main.Timer1->isActive();
  if (held) StepFormClock(100);
  if (!fires) main.Timer1Timer();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  SettleFrame(main.Server());
}

// Message boxes answer OK at once; their texts are noted in `boxes`.
inline void NoteBoxes(std::vector<std::string>& boxes) {
  SetMessageBoxPresenter(
      [](void* user, aStrd text, aStrd, aStrd, aStrd) {
        static_cast<std::vector<std::string>*>(user)->push_back(text.Str());
        return 1;
      },
      &boxes);
}

// Drops what earlier tests left in the settings tree of this process.
inline void ForgetWindowSettings() {
  aAppInit init;
  aClApp* app = aClApp::Instance();
  app->Scale.SetInt(100);
  for (const char* key : {"Settings", "RynMainForm", "LogForm"}) {
    delete app->RootKey.node->FindChild(key);
    delete app->SettingsRoot.node->FindChild(key);
  }
}

// The places the program stored for its windows: each form's "Position" in the registry, by form.
inline std::map<std::string, std::string> StoredPlaces() {
  std::map<std::string, std::string> places;
  const std::string root = aClApp::Instance()->SettingsRoot.node->Name().Str();
  for (const char* form : {"RynMainForm", "SetsForm", "AppCenterForm", "LogForm"}) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, (root + "\\" + form).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    char value[256] = {};
    DWORD size = sizeof value - 1;
    if (RegQueryValueExA(key, "Position", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS)
      places[form] = value;
    RegCloseKey(key);
  }
  return places;
}

// A new start of the program after `previous` ended: a new machine (this
// process holds the instance lock of the last one until it ends) with the
// registry the last run left, and a settings tree that knows only that: the
// program's own values (its scale, language, font) read from it before any
// window is made, as a start reads them.
inline std::unique_ptr<UiMachine> Restarted(std::unique_ptr<UiMachine> previous) {
  namespace fs = std::filesystem;
  std::vector<std::pair<fs::path, std::string>> hives;
  const fs::path registry = fs::path(previous->root->Root()) / "registry";
  for (const auto& e : fs::recursive_directory_iterator(registry)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    hives.emplace_back(fs::relative(e.path(), registry), std::string(std::istreambuf_iterator<char>(in), {}));
  }
  EXPECT_FALSE(hives.empty());
  previous.reset();
  auto next = std::make_unique<UiMachine>();
  for (const auto& [file, text] : hives) {
    const fs::path to = fs::path(next->root->Root()) / "registry" / file;
    fs::create_directories(to.parent_path());
    std::ofstream(to, std::ios::binary) << text;
  }
  ForgetWindowSettings();
  aClApp::Instance()->LoadKey(aClApp::Instance()->SettingsRoot.node);
  return next;
}

// What the two play-list grids and their headers cut of the texts their
// columns show: a typical row's start (relative, and a time of day), lengths
// (a summary's, an uncounted medium's, a passed wait's), fades and states,
// measured with the font the grid paints its cells with (caught from the
// painter at a real paint) in the cell it paints them into, as the cells draw
// them (4 pixels in, or centred, left of the cell's right line); and the
// header labels' captions inside their bevels. Empty when all fit.
inline std::vector<std::string> CutListTexts(TRynMainForm& main) {
  struct Column {
    int col, margin;  // margin: the text's start inside the cell (0: centred)
    std::vector<const char*> texts;
  };
  const Column columns[] = {
      {ChnItemList::kColState, 0, {"READY", "ERROR", "LOAD"}},
      {ChnItemList::kColStart, 4, {"+0:00:00.00", "19:45:09.14"}},
      {ChnItemList::kColDuration, 4, {"=0:00:00.00", "(0:00:04.00)", "+0:00:00.00"}},
      {ChnItemList::kColFade, 0, {"2.5", "10.0"}},
  };
  std::vector<std::string> cut;
  const std::string scale = " at " + std::to_string(main.Helper().AppliedScale()) + " %";
  for (TADrawGrid* grid : {main.ListGrid, main.ListGrid1}) {
    const std::string name = grid->objectName().toStdString();
    std::map<int, std::pair<QFont, QRect>> painted;
    const auto draw = grid->OnDrawCell;
    grid->OnDrawCell = [&](TADrawGrid* g, int c, int r, const QRect& rect, TGridDrawState s) {
      if (!painted.count(c)) painted[c] = {g->Canvas()->font(), rect};
      if (draw) draw(g, c, r, rect, s);
    };
    grid->grab();
    grid->OnDrawCell = draw;
    for (const Column& column : columns) {
      if (!painted.count(column.col)) {
        cut.push_back(name + ": column " + std::to_string(column.col) + " was not painted" + scale);
        continue;
      }
      const auto& [font, rect] = painted[column.col];
      const QFontMetrics fm(font);
      const int room = rect.width() - 1;  // left of the right line
      for (const char* text : column.texts) {
        const int width = fm.horizontalAdvance(QString::fromLatin1(text));
        if (column.margin + width > room || fm.height() > rect.height())
          cut.push_back(name + ": column " + std::to_string(column.col) + " (" + std::to_string(rect.width()) + " x " +
                        std::to_string(rect.height()) + ") cuts \"" + text + "\" (" + std::to_string(width) + " x " +
                        std::to_string(fm.height()) + " in " + font.family().toStdString() + " " +
                        std::to_string(font.pointSizeF()) + " pt)" + scale);
      }
    }
  }
  for (const auto* labels : {&main.GrLabel, &main.Gr1Label})
    for (int i = 1; i <= 6; ++i) {
      const TALabel* label = (*labels)[i];
      const QFontMetrics fm(label->font());
      const QString caption = QString::fromStdString(label->Caption());
      if (fm.horizontalAdvance(caption) > label->width() - 2 || fm.height() > label->height() - 2)
        cut.push_back(label->objectName().toStdString() + " (" + std::to_string(label->width()) + " x " +
                      std::to_string(label->height()) + ") cuts \"" + caption.toStdString() + "\"" + scale);
    }
  return cut;
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine = std::make_unique<UiMachine>();
    ForgetWindowSettings();
  }
  void TearDown() override {
    Close();
    SetMessageBoxPresenter(nullptr, nullptr);
    machine.reset();
  }

  // The windows as the entry makes them; `before` runs before the first show
  // (settings as a saved tree would give them).
  void Open(const std::function<void(TRynMainForm&)>& before = {}, std::unique_ptr<ChnServer> server = nullptr) {
    SetMessageBoxPresenter(
        [](void* user, aStrd text, aStrd caption, aStrd, aStrd) {
          auto* self = static_cast<UiTest*>(user);
          self->boxes.push_back(caption.Str() + ": " + text.Str());
          if (self->onBox) self->onBox();
          return self->answer;
        },
        this);
    main = std::make_unique<TRynMainForm>(nullptr, std::move(server));
    log = std::make_unique<TLogForm>();
    log->Folder.SetText(aStrd(machine->root->File("logs/")));
    std::filesystem::create_directories(machine->root->File("logs"));
    main->Server().SetClockSource(BoardClock);
    main->TickSource = [this] {
      ++tickReads;
      return tick;
    };
    if (before) before(*main);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    timerStarted = main->Timer1->isActive();
  }
  void Close() {
    if (main) main->close();
    log.reset();
    main.reset();
  }

  void Tick() { TickAndStep(*main, tick); }
  // Ticks until `done` holds (at most `limit` ticks); false when it never did.
  bool TickUntil(const std::function<bool()>& done, int limit = 200) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      Tick();
    }
    return done();
  }
  std::string LogText() const { return log->LogMemo->toPlainText().toStdString(); }

  std::unique_ptr<UiMachine> machine;
  std::unique_ptr<TRynMainForm> main;
  std::unique_ptr<TLogForm> log;
  std::vector<std::string> boxes;
  int answer = 1;
  std::function<void()> onBox;  // runs while a box is open
  std::uint32_t tick = 1000;
  int tickReads = 0;  // one per timer run that got past its guards
  bool timerStarted = false;
};

}  // namespace vantor::testing
