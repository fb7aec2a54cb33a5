/*
 * Sets up the program's one application object and its companion, and ties them to Qt, settings,
 * translations, help and message boxes. The first aClApp builds a tree of named entries; its
 * companion then attaches commands, reads version texts, creates the settings and applies the
 * language. Requests such as help, exit or a box travel as calls on those entries, and a box's
 * answer comes back through fields of the application object. aApplication sits on the Qt side and
 * offers key events to the registered hooks before Qt handles them. Headless detection has to run
 * before aApplication is constructed.
 */
#include "framework/gui/application.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>

#include <cstdlib>
#include <filesystem>

#include "framework/app_services.h"
#include "framework/gui/win_help.h"
#include "framework/gui/window_stacking.h"
#include "framework/only_one.h"
#include "framework/registry_store.h"
#include "framework/translation.h"
#include "platform/win/file.h"
#include "platform/win/message.h"
#include "platform/win/registry/root.h"
#include "platform/win/system.h"
#include "platform/win/time.h"
#include "platform/win/version.h"

namespace {
aClApp* gApp = nullptr;
// Set at the start of the companion's constructor as well as by its creator, because ApplyLanguage
// already needs it while that constructor runs.
aClAppImplement* gImplement = nullptr;
void WinHelpPresenter(void*, aStrd file, std::uint32_t command, aStrd data) {
  ShowWinHelp(file.Str(), command, data.Str());
}

// Not null in practice: SetHelpPresenter puts the default back when it is given null.
aHelpPresenter gHelp = WinHelpPresenter;
void* gHelpUser = nullptr;
bool gHeadless = false;

std::string ProgramFileName() { return aPathInfo(ProgramPath()).FileName().Str(); }
std::string ProgramWithoutExt() { return aPathInfo(ProgramPath()).WithoutExt().Str(); }

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A version-block string: present when the query gives a non-empty text.
bool QueryString(const std::vector<BYTE>& block, const std::string& prefix, const char* name, std::string& out) {
  void* p = nullptr;
  UINT n = 0;
  std::string sub = prefix + name;
  // On failure `out` keeps its old text, so a caller sharing one variable between queries must
  // test the result before using it.
  if (!VerQueryValueA(block.data(), sub.c_str(), &p, &n) || !p || n == 0) return false;
  const char* s = static_cast<const char*>(p);
  // n counts the terminator; never read past it.
  std::size_t len = 0;
  while (len < n && s[len]) ++len;
  out.assign(s, len);
  return true;
}

// ---- the message box -----------------------------------------------------------------------
struct ButtonSet {
  const char* text;
  QMessageBox::StandardButtons buttons;
};
// The texts are compared whole, so order and case matter: "Cancel|Ok" matches no row and ends up
// with a lone Ok button.
constexpr ButtonSet kButtonSets[] = {
    {"Ok|Cancel", QMessageBox::Ok | QMessageBox::Cancel},
    {"Retry|Cancel", QMessageBox::Retry | QMessageBox::Cancel},
    {"Yes|No", QMessageBox::Yes | QMessageBox::No},
    {"Yes|No|Cancel", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel},
};

QMessageBox::StandardButtons ButtonsOf(const std::string& text) {
  for (const ButtonSet& b : kButtonSets)
    if (text == b.text) return b.buttons;
  return QMessageBox::Ok;
}

// Turns a Qt button into the framework's number: 1 for agreement, 0 for refusal or cancel. No
// becomes 2 when Cancel is offered too, so the caller can tell them apart: in "Yes|No|Cancel" No
// gives 2 and Cancel 0, in "Yes|No" No gives 0.
std::int32_t AnswerOf(int button, QMessageBox::StandardButtons set) {
  switch (button) {
    case QMessageBox::Ok:
    case QMessageBox::Yes:
    case QMessageBox::Retry: return 1;
    case QMessageBox::No: return set.testFlag(QMessageBox::Cancel) ? 2 : 0;
    default: return 0;
  }
}

// Any other type, such as the "@" that AboutBox passes, shows a box without an icon.
QMessageBox::Icon IconOf(const std::string& type) {
  if (type == "!") return QMessageBox::Warning;
  if (type == "?") return QMessageBox::Question;
  if (type == "i") return QMessageBox::Information;
  if (type == "x") return QMessageBox::Critical;
  return QMessageBox::NoIcon;
}

// The window a box belongs to: the one that asks (a question from inside a
// dialog, the settings, the log book), over which it opens; the main window
// when none of the program's windows is active.
QWidget* AskingWindow(aClApp* app) {
  // The modal widget comes first because it blocks input to the other windows; a box opened over
  // one of those could end up behind it.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  return app->MainForm();
}

// Command of "CallMessWait": shows the box with the node's text.
int ShowMessageBox(void* user, aClNode* node) {
  // The answer goes back through app->boxAnswer, not through the return value, which is 0 on every
  // path. Caption, type and buttons are read from the application object, where PresentThroughNode
  // puts them before calling the node.
  auto* app = static_cast<aClApp*>(user);
  aStrd text = node && node->value ? node->value->GetText() : aStrd();
  // Without a Qt application or a display nobody could press a button and exec() would wait for
  // ever, so the answer is worked out without showing a box.
  if (!qApp || aApplication::Headless()) {
    app->boxAnswer = UnansweredMessageBox(text, aStrd(app->boxCaption), aStrd(app->boxType), aStrd(app->boxButtons));
    return 0;
  }
  QMessageBox box(IconOf(app->boxType), QString::fromLocal8Bit(app->boxCaption.data(),
                                                               static_cast<int>(app->boxCaption.size())),
                  QString::fromLocal8Bit(text.p, text.Length()), ButtonsOf(app->boxButtons), AskingWindow(app));
  int result = box.exec();
  app->boxAnswer = AnswerOf(result, ButtonsOf(app->boxButtons));
  return 0;
}

// The presenter seam of the framework's message boxes: every box goes through "CallMessWait".
int PresentThroughNode(void* user, aStrd text, aStrd caption, aStrd type, aStrd buttons) {
  auto* app = static_cast<aClApp*>(user);
  app->boxCaption = caption.Str();
  app->boxType = type.Str();
  app->boxButtons = buttons.Str();
  // Cleared before the call, so the caller gets 0 if the node's command sets no answer.
  app->boxAnswer = 0;
  app->CallMessWait.Call(aStrd(text.Str()));
  return app->boxAnswer;
}

// ---- commands ------------------------------------------------------------------------------
int AboutBox(void* user, aClNode*) {
  auto* app = static_cast<aClApp*>(user);
  std::string text = MessageText(app->DescriptionMessage()).Str() + "\n" + app->Version().Str() + " " +
                     app->Build().Str() + "\n" + MessageText(app->InformationMessage()).Str();
  AppMessageBox(aStrd(text), "About", "@", aStrd());
  return 0;
}

int DebugBox(void*, aClNode* node) {
  std::string text = node && node->value ? node->value->GetText().Str() : std::string();
  AppMessageBox(aStrd(text), "Debug", aStrd(), aStrd());
  return 0;
}

int HelpCommand(void* user, aClNode* node) {
  auto* app = static_cast<aClApp*>(user);
  std::string topic = node && node->value ? node->value->GetText().Str() : std::string();
  if (!gHelp) return 0;
  // With no topic the help file's finder opens; otherwise the topic is wrapped into a macro that
  // the presenter is asked to run.
  if (topic.empty())
    gHelp(gHelpUser, app->HelpFile(), HELP_FINDER, aStrd());
  else
    gHelp(gHelpUser, app->HelpFile(), HELP_COMMAND, aStrd(HelpMacro(aStrd(topic))));
  return 0;
}

int ExitCommand(void* user, aClNode*) {
  static_cast<aClApp*>(user)->Terminate();
  return 0;
}

int CaptionCommand(void* user, aClNode* node) {
  QWidget* main = static_cast<aClApp*>(user)->MainForm();
  aStrd text = node && node->value ? node->value->GetText() : aStrd();
  if (main) main->setWindowTitle(QString::fromLocal8Bit(text.p, text.Length()));
  return 0;
}

int LanguageCommand(void* user, aClNode*) {
  static_cast<aClApp*>(user)->ApplyLanguage();
  return 0;
}

// ---- bringing a running instance forward ----------------------------------------------------
std::string ActivationPath(aStrd className) {
  // An empty result means activation is not available, and both the asking and the listening side
  // give up on it. Both build the path here, so they meet at the same socket: root "/r" and class
  // "TMain" give "/r/run/TMain.activate".
  std::string root = vantor::MachineRoot();
  if (root.empty() || !IsPlainFileName(className)) return std::string();
  return root + "/run/" + className.Str() + ".activate";
}

// TOnlyOne's activator: asks the instance listening for that class to come forward.
bool ActivateRunningInstance(void*, aStrd className) {
  // The asking half of a one-line exchange: it sends "activate" and expects "ok" or "no" from the
  // server set up in ListenForActivation. A failed connection, a timeout and "no" all count as not
  // activated.
  std::string path = ActivationPath(className);
  if (path.empty()) return false;
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(path));
  if (!socket.waitForConnected(2000)) return false;
  socket.write("activate\n");
  if (!socket.waitForBytesWritten(2000)) return false;
  // The reply may arrive in pieces, so this waits for a whole line; the two seconds start afresh
  // with each piece.
  while (socket.canReadLine() == false)
    if (!socket.waitForReadyRead(2000)) return false;
  return socket.readLine().trimmed() == "ok";
}

// The constructor of this static object registers the activator during static initialisation, so
// no aClApp needs to exist for it to be in place.
struct InstallActivator {
  InstallActivator() { SetInstanceActivator(ActivateRunningInstance, nullptr); }
} gInstallActivator;
}  // namespace

// ---- version texts -------------------------------------------------------------------------------
bool ReadVersionTexts(aStrd file, aVersionTexts& texts) {
  // Cleared first, so a caller that ignores a false result finds empty texts and no root key
  // rather than old values.
  texts = aVersionTexts{};
  std::string name = file.Str();
  DWORD size = GetFileVersionInfoSizeA(name.c_str(), nullptr);
  if (size == 0) return false;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoA(name.c_str(), 0, size, block.data())) return false;
  void* p = nullptr;
  UINT n = 0;
  // The first translation entry is two 16-bit words, hence at least 4 bytes; further entries are
  // not looked at.
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &p, &n) || !p || n < 4) return false;
  const auto* tr = static_cast<const WORD*>(p);
  static const char kHex[] = "0123456789ABCDEF";
  std::string prefix = "\\StringFileInfo\\";
  // Each word becomes four upper-case hex digits, highest first, as the string table is named:
  // 0x0409 and 0x04E4 give "\StringFileInfo\040904E4\".
  for (WORD w : {tr[0], tr[1]})
    for (int shift = 12; shift >= 0; shift -= 4) prefix += kHex[(w >> shift) & 15];
  prefix += "\\";

  std::string value;
  if (QueryString(block, prefix, "FileDescription", value)) texts.description = value;
  if (QueryString(block, prefix, "FileVersion", value)) {
    std::size_t dot = std::string::npos, at = 0;
    for (int dots = 0; dots < 3; ++dots) {
      dot = value.find('.', at);
      if (dot == std::string::npos) break;
      at = dot + 1;
    }
    if (dot == std::string::npos) {
      texts.version = value;  // fewer than three dots: no build
    } else {
      texts.version = value.substr(0, dot);
      texts.build = value.substr(dot + 1);
    }
  }
  if (QueryString(block, prefix, "CompanyName", value)) texts.information = value;
  // Each further text that is present goes on a line of its own.
  for (const char* more : {"LegalCopyright", "Comments"})
    if (QueryString(block, prefix, more, value)) texts.information += "\n" + value;
  if (QueryString(block, prefix, "RootKey", value)) {
    texts.rootKey = value;
    texts.hasRootKey = true;
  }
  return true;
}

// Quotes and backslashes in the topic are escaped so that they cannot end the quoted argument
// early: a"b becomes AL("a\"b",1).
std::string HelpMacro(aStrd topic) {
  std::string macro = "AL(\"";
  for (std::int32_t i = 0; i < topic.Length(); ++i) {
    char c = topic[i];
    if (c == '"' || c == '\\') macro += '\\';
    macro += c;
  }
  return macro + "\",1)";
}

void SetHelpPresenter(aHelpPresenter presenter, void* user) {
  // Null restores the default presenter, and the user pointer is dropped with it so that it is not
  // handed to a function it was not meant for.
  gHelp = presenter ? presenter : WinHelpPresenter;
  gHelpUser = presenter ? user : nullptr;
}

void PresentBoxesThroughTheApplication() {
  // Does nothing while there is no application object, so call it after aAppInit has made one.
  if (aClApp* app = aClApp::Instance()) SetMessageBoxPresenter(PresentThroughNode, app);
}

void AppHelp(aStrd topic) {
  // Goes through the CallHelp entry, so whatever command is attached there decides how the topic
  // is shown.
  if (aClApp* app = aClApp::Instance()) app->CallHelp.Call(aStrd(topic.Str()));
}

// Calls the presenter directly instead of the CallHelp entry, since that entry carries a topic
// text and has no place for a command number. The context travels as decimal text: 12 becomes
// "12".
void AppHelpContext(std::uint32_t command, std::int32_t context) {
  aClApp* app = aClApp::Instance();
  if (!app || !gHelp) return;
  const std::string number = std::to_string(context);
  gHelp(gHelpUser, app->HelpFile(), command, aStrd(number.c_str()));
}

void aClApp::SetHint(aStrd hint) {
  // An unchanged hint ends here, so OnHint fires on real changes and not on every repeated call.
  if (hint.Str() == hint_) return;
  hint_ = hint.Str();
  if (OnHint) OnHint(onHintUser);
}

// ---- the application object ------------------------------------------------------------------------
aClApp* aClApp::Instance() { return gApp; }

aClApp::aClApp() {
  aClRoot& root = aClRoot::Instance();
  // A further object would stay without entries; the first one remains the instance.
  if (gApp) return;
  gApp = this;
  RegisterMessage(description_, "ProgramDescription", "Test application");
  RegisterMessage(information_, "ProgramInformation", aStrd());

  aClEntry app;
  // Parents are created before their children, because each Create takes the parent entry it hangs
  // under.
  app.Create(root.root, "Application", nullptr, clNotify);
  RootKey.Create(app, "RootKey", nullptr, clKey | clNotify);
  KeyLoad.Create(RootKey, "KeyLoad", nullptr, 0);
  KeySave.Create(RootKey, "KeySave", nullptr, 0);
  CallHelp.Create(app, "CallHelp", new aClString(), 0);
  CallAbout.Create(app, "CallAbout", nullptr, 0);
  CallExit.Create(app, "CallExit", nullptr, 0);
  CallMess.Create(app, "CallMess", new aClString(), 0);
  CallMessWait.Create(app, "CallMessWait", new aClString(), 0);
  CallDMess.Create(app, "CallDMess", new aClString(), 0);
  CallDWait.Create(app, "CallDWait", new aClString(), 0);
  CallDlog.Create(app, "CallDlog", new aClString(), 0);
  CallAbout.SetCommand(AboutBox, this);
  CallDWait.SetCommand(DebugBox, this);
  // Comes last: the companion's constructor attaches commands to the entries created above and
  // hangs the settings below RootKey.
  if (!gImplement) gImplement = new aClAppImplement(this);
}

// Holds until the next ApplyLanguage, which sets the help file again on every path.
void aClApp::SetHelpFile(aStrd file) { helpFile_ = file.Str(); }

void aClApp::ReadVersion() {
  aVersionTexts texts;
  // The result is not needed: after a failed read the texts are empty, so the description set
  // beforehand stays and no settings root is created here.
  ReadVersionTexts(aStrd(programPath_), texts);
  if (!texts.description.empty()) {
    descriptionDefault_ = texts.description;
    aTransTable::Instance().SetTexts(description_, aStrd(descriptionDefault_), aStrd());
  }
  version_ = texts.version;
  build_ = texts.build;
  // If the version block names no root key, the companion creates SettingsRoot under a default
  // name after this returns.
  if (texts.hasRootKey)
    SettingsRoot.Create(RootKey, aStrd("Software\\" + texts.rootKey), nullptr, clKey | clNotify);
  if (!texts.information.empty()) {
    informationDefault_ = texts.information;
    aTransTable::Instance().SetTexts(information_, aStrd(informationDefault_), aStrd());
  }
}

void aClApp::ApplyLanguage() {
  // The old translations go first, so texts the new language does not cover return to their
  // defaults instead of staying in the previous language.
  aTransTable::Instance().ClearTranslations();
  if (gImplement) gImplement->Forget();
  std::string base = ProgramWithoutExt();
  std::string language = Language.Text().Str();
  // The language names a file beside the program; anything that could name
  // another folder counts as no language.
  if (!language.empty() && language[0] != '-' && IsPlainFileName(aStrd(language))) {
    // The language is appended to the program's name: for "app" and "Russian" the name loaded is
    // "appRussian". A leading '-', as in "-- Default --", skips this branch.
    if (gImplement) gImplement->Load(aStrd(aPathInfo(ProgramPath()).name.Str() + language));
    std::string help = base + language + ".hlp";
    helpFile_ = help;
    // If the language has no help file of its own, the code falls through to the program's plain
    // one, while the translation loaded above stays in force.
    if (FileExists(help)) return;
  }
  helpFile_ = base + ".hlp";
}

// Runs the commands attached to KeyLoad but hands them the node to be loaded, so one command
// serves any part of the tree. SaveKey does the same with KeySave.
void aClApp::LoadKey(aClNode* node) { KeyLoad.node->commands.Call(node); }
void aClApp::SaveKey(aClNode* node) { KeySave.node->commands.Call(node); }

void aClApp::StartSettings() {
  aClRoot& root = aClRoot::Instance();
  if (root.Started()) return;
  // The stored values are loaded before the root is started; once it has started, further calls do
  // nothing.
  LoadKey(RootKey.node);
  root.Start();
}

void aClApp::About() { CallAbout.Call(); }

void aClApp::SetMainForm(QWidget* form) { mainForm_ = form; }

// Hooks run in the order they were added. Adding the same pair twice is not prevented, and such a
// hook is then called twice per message.
void aClApp::AddMessageHook(aMessageHook hook, void* user) { hooks_.push_back(Hook{hook, user}); }

void aClApp::RemoveMessageHooks(void* user) {
  // Drops every hook of that user at once, so an object can withdraw all of them with one call
  // before it is destroyed.
  std::erase_if(hooks_, [user](const Hook& h) { return h.user == user; });
}

bool aClApp::DispatchMessage(aAppMessage& msg) {
  // A copy: a hook may add or remove hooks; removed ones are not called.
  std::vector<Hook> hooks = hooks_;
  for (const Hook& h : hooks) {
    // Hook and user together identify an entry in the live list. A hook added during the dispatch
    // is not in the copy and first sees the next message.
    bool still = false;
    for (const Hook& live : hooks_)
      if (live.hook == h.hook && live.user == h.user) still = true;
    if (!still) continue;
    bool handled = false;
    h.hook(h.user, msg, handled);
    // The first hook that reports the message handled ends the round; later ones do not see it.
    if (handled) return true;
  }
  return false;
}

void aClApp::AddTerminateProc(bool (*proc)(void*), void* user) { terminateProcs_.push_back({proc, user}); }

void aClApp::RemoveTerminateProc(bool (*proc)(void*), void* user) {
  // Both the function and the user must match the pair given to AddTerminateProc.
  std::erase_if(terminateProcs_, [&](const TerminateProc& t) { return t.proc == proc && t.user == user; });
}

bool aClApp::Terminate() {
  // Every procedure can refuse: the first false stops the shutdown, though those before it have
  // already run. The loop walks a copy so that a procedure may change the list.
  for (const TerminateProc& t : std::vector<TerminateProc>(terminateProcs_))
    if (!t.proc(t.user)) return false;
  terminated_ = true;
  // quit() only asks the event loop to end, so control still returns to the caller.
  if (qApp) QCoreApplication::quit();
  return true;
}

// Milliseconds in 32 bits, which wrap to 0 after about 49.7 days; measure spans by unsigned
// subtraction, which stays right across one wrap.
std::uint32_t aClApp::Tick() { return GetTickCount(); }

bool aClApp::ListenForActivation(aStrd className) {
  std::string path = ActivationPath(className);
  if (path.empty() || !qApp) return false;
  std::error_code ec;
  // Errors from creating the folder or setting its permissions are not checked here; a folder that
  // cannot be used shows up as a failed listen() below.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::filesystem::permissions(std::filesystem::path(path).parent_path(), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  // A second call replaces the earlier server; sockets it accepted are its children in Qt and go
  // with it.
  delete activation_;
  activation_ = new QLocalServer();
  // Has to be set before listen(), because the access rights are applied when the socket is
  // created.
  activation_->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(QString::fromStdString(path));  // left by an instance that crashed
  if (!activation_->listen(QString::fromStdString(path))) return false;
  QObject::connect(activation_, &QLocalServer::newConnection, activation_, [this] {
    while (QLocalSocket* s = activation_->nextPendingConnection()) {
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      QObject::connect(s, &QLocalSocket::readyRead, s, [this, s] {
        // A readyRead may bring only part of the line; the rest raises the signal again.
        if (!s->canReadLine()) return;
        bool ask = s->readLine().trimmed() == "activate";
        if (ask && mainForm_) {
          if (mainForm_->isMinimized()) mainForm_->showNormal();
          mainForm_->show();
          mainForm_->raise();
          mainForm_->activateWindow();
        }
        // Without a main form the answer is "no", which the asking instance treats as not
        // activated.
        s->write(ask && mainForm_ ? "ok\n" : "no\n");
        s->flush();
        // Called after the reply has been flushed, so a slow handler does not use up the two
        // seconds the other instance waits.
        if (ask && mainForm_ && OnActivated) OnActivated(onActivatedUser);
      });
    }
  });
  return true;
}

// ---- the companion -----------------------------------------------------------------------------------
aClAppImplement* aClAppImplement::Instance() { return gImplement; }

// The order matters. Commands are attached first because LoadKey below runs the one on KeyLoad.
// The program path comes before ReadVersion, which reads that file, and the settings entries must
// exist before their stored values are loaded. ApplyLanguage is last, as it reads the loaded
// Language.
aClAppImplement::aClAppImplement(aClApp* app) {
  gImplement = this;
  app->CallHelp.SetCommand(HelpCommand, app);
  app->CallExit.SetCommand(ExitCommand, app);
  app->CallMessWait.SetCommand(ShowMessageBox, app);
  app->CallDMess.SetCommand(CaptionCommand, app);
  app->KeyLoad.SetCommand(LoadKeyTree, nullptr);
  app->KeySave.SetCommand(SaveKeyTree, nullptr);
  SetMessageBoxPresenter(PresentThroughNode, app);

  app->programPath_ = ProgramPath().Str();
  app->parts_.Parse(aStrd(app->programPath_));
  app->helpFile_ = ProgramWithoutExt() + ".hlp";
  // The program's file name serves as description until ReadVersion finds a better one in the
  // version block.
  app->descriptionDefault_ = ProgramFileName();
  aTransTable::Instance().SetTexts(app->description_, aStrd(app->descriptionDefault_), aStrd());
  app->ReadVersion();
  app->title_ = MessageText(app->description_).Str() + " " + app->version_;
  if (qApp) QApplication::setApplicationDisplayName(QString::fromLocal8Bit(app->title_.c_str()));
  // Filled already if ReadVersion found a root key; otherwise the settings go under a key named
  // after the program.
  if (!app->SettingsRoot.node)
    app->SettingsRoot.Create(app->RootKey, aStrd("Software\\Korvane\\" + aPathInfo(ProgramPath()).name.Str()),
                             nullptr, clKey | clNotify);

  const char* language = "-- Default --";
  char country[10] = {};
  // Russian becomes the initial choice only when the user's country code is 7 and the language
  // file lies beside the program. Otherwise the default text stays, whose leading '-' makes
  // ApplyLanguage load nothing.
  if (GetLocaleInfoA(GetUserDefaultLCID(), LOCALE_ICOUNTRY, country, sizeof country) > 0 &&
      std::string(country) == "7" && FileExists(ProgramWithoutExt() + "Russian.lng"))
    language = "Russian";
  app->Language.Create(app->SettingsRoot, "Language", new aClString(language), clSaveUser | clNotify);
  // Below 80 %: the scale a screen too small for 80 % shows the windows at, when the operator chose it.
  app->Scale.Create(app->SettingsRoot, "Scale", new aClInt(100, 20, 200), clSaveUser | clNotify);
  app->Font.Create(app->SettingsRoot, "Font", new aClString("-- Default --"), clSaveUser | clNotify);
  app->Language.SetCommand(LanguageCommand, app);
  app->LoadKey(app->SettingsRoot.node);
  // Called directly, so the language is applied even when loading changed nothing.
  app->ApplyLanguage();
}

aAppInit::aAppInit() {
  // The pointer need not be kept, as the constructor stores it in gApp. The test lets several
  // aAppInit objects share one application.
  if (!aClApp::Instance()) new aClApp();  // lives until the program ends
}

// ---- Qt ------------------------------------------------------------------------------------------
void aApplication::PrepareHeadless() {
  // Must run before the QApplication is constructed, since Qt chooses its platform plugin then. A
  // variable that is set but empty counts as missing.
  auto set = [](const char* v) { return v && *v; };
  if (set(std::getenv("QT_QPA_PLATFORM")) || set(std::getenv("DISPLAY")) || set(std::getenv("WAYLAND_DISPLAY")))
    return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // A second call returns early because QT_QPA_PLATFORM is set by now, and the flag stays true. A
  // platform chosen by the user beforehand leaves it false.
  gHeadless = true;
}

aApplication::aApplication(int& argc, char** argv) : QApplication(argc, argv) { KeepQuestionsOnTop(*this); }

bool aApplication::Headless() { return gHeadless; }

bool aApplication::NoDisplayToShow() {
  PrepareHeadless();
  const char* choice = std::getenv("VANTOR_GUI");
  // True when there is no display and VANTOR_GUI does not ask for "headless" in exactly that
  // spelling.
  return gHeadless && !(choice && std::string(choice) == "headless");
}

// Translates a Qt key event into a Windows-style message and offers it to the hooks; true means
// one of them handled it. The event must be a QKeyEvent, which holds for the three event types
// notify passes in.
bool aApplication::Route(QObject* receiver, QEvent* event, bool down) {
  aClApp* app = aClApp::Instance();
  if (!app) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  aAppMessage msg;
  unsigned mods = key->modifiers().toInt();
  msg.key = VirtualKeyFromQt(key->key(), mods);
  // Keys without a virtual key code are not offered to the hooks and go on to Qt.
  if (msg.key == vkNone) return false;
  msg.modifiers = ModifierMaskFromQt(mods);
  // Alt combinations and F10 are system keys, as the program was written to expect.
  bool system = (msg.modifiers & 4) != 0 || msg.key == vkF10;
  // Alt+X pressed gives WM_SYSKEYDOWN, F10 released WM_SYSKEYUP, and a plain letter pressed
  // WM_KEYDOWN.
  msg.message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  msg.target = receiver;
  return app->DispatchMessage(msg);
}

// Qt checks a key for shortcuts before delivering its press, so one keystroke arrives here twice.
// The first pass routes it and notes key, time and result in the pending fields; the press then
// takes up that result, so a handled key does not run its command again.
bool aApplication::notify(QObject* receiver, QEvent* event) {
  // An open menu tracks its keys itself, as a menu loop does: the program's
  // key routing does not see them (F1 there is the item's help).
  if (qobject_cast<QMenu*>(receiver)) return QApplication::notify(receiver, event);
  switch (event->type()) {
    case QEvent::ShortcutOverride: {
      // Qt looks for shortcuts before it delivers the press: the program
      // sees the key first, and a key it handles is no shortcut of Qt's.
      auto* key = static_cast<QKeyEvent*>(event);
      // A repeat that comes while the press of the same key is still awaited is not routed, and
      // the noted result stays as it is.
      if (key->isAutoRepeat() && pendingKey_ == key->key()) break;
      const int code = key->key();
      const auto time = key->timestamp();
      const bool handled = Route(receiver, event, true);
      // Noted after the command ran: a box it showed ran a loop whose keys
      // (the Enter that closed it) came through here too, and the press that
      // follows must still find its own key handled, not run the command again.
      pendingKey_ = code;
      pendingTime_ = time;
      pendingHandled_ = handled;
      if (pendingHandled_) {
        // Accepting the override tells Qt not to use the key as a shortcut; the press still
        // follows and is swallowed below.
        event->accept();
        return true;
      }
      break;
    }
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      // The press that follows its shortcut check carries the same time.
      if (pendingKey_ != 0 && pendingKey_ == key->key() && pendingTime_ == key->timestamp()) {
        bool handled = pendingHandled_;
        // The note serves one press; 0 means that none is awaited.
        pendingKey_ = 0;
        pendingHandled_ = false;
        if (handled) return true;
        break;
      }
      // No matching check came before this press, for instance because key or time differ, so any
      // old note is dropped and the key is routed now.
      pendingKey_ = 0;
      if (Route(receiver, event, true)) return true;
      break;
    }
    case QEvent::KeyRelease:
      // Releases have no shortcut check before them, so they are routed without the pending
      // fields.
      if (Route(receiver, event, false)) return true;
      break;
    default: break;
  }
  return QApplication::notify(receiver, event);
}

#if defined(__SANITIZE_ADDRESS__)
// The font configuration library under Qt keeps its caches for the life of
// the process and does not free them at exit; they are not our leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
