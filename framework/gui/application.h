// The application object: the program's own texts from its version block,
// the application's branch of the settings tree (root key, Language, Scale,
// Font) and the command nodes through which the program asks for help, the
// About box, the end of the program and message boxes. One instance, made by
// the first form helper and never destroyed; GUI thread only.
//
// Also the Qt side of the application: aApplication routes every key press
// through the OnMessage hook chain before Qt's own handling (so F1, F10 and
// Ctrl+Tab reach the program), and starts headless when there is no display.
#pragma once

#include <QApplication>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/gui/virtual_keys.h"
#include "framework/language_files.h"
#include "framework/settings_tree.h"
#include "framework/strings.h"
#include "platform/gui/help_commands.h"

class QWidget;
class QLocalServer;

// The part every form helper's application object shares: the program's path.
class aClInit {
 public:
  virtual ~aClInit() = default;
  aStrd ProgramPathText() const { return aStrd(programPath_); }

 protected:
  std::string programPath_;
};

// The texts of a program file's version block.
struct aVersionTexts {
  std::string description;  // "FileDescription"
  std::string version;      // "FileVersion" before its third dot (all of it with fewer dots)
  std::string build;        // after the third dot; empty with fewer dots
  std::string information;  // "CompanyName", "LegalCopyright", "Comments" joined by "\n"
  std::string rootKey;      // "RootKey"
  bool hasRootKey = false;
};
// False when the file has no readable block with a translation entry.
bool ReadVersionTexts(aStrd file, aVersionTexts& texts);

// One key message as the application's handler sees it.
struct aAppMessage {
  std::uint32_t message = 0;  // WM_KEYDOWN, WM_SYSKEYDOWN, WM_KEYUP, WM_SYSKEYUP
  TVirtualKey key = vkNone;
  std::uint8_t modifiers = 0;  // 1 Shift, 2 Ctrl, 4 Alt
  QObject* target = nullptr;   // the widget the key was sent to
};
// A handler of the OnMessage chain; setting handled stops the chain and Qt's own handling.
using aMessageHook = void (*)(void* user, aAppMessage& msg, bool& handled);

// The help viewer: file, WinHelp command (HELP_COMMAND 0x102 with a macro,
// HELP_FINDER 11 without data, HELP_CONTEXT 1 and HELP_CONTEXTPOPUP 8 with the
// context number in decimal) and the data. By default the platform's WinHelp
// (the desktop's viewer opens the file); null puts that one back.
using aHelpPresenter = void (*)(void* user, aStrd helpFile, std::uint32_t command, aStrd data);
void SetHelpPresenter(aHelpPresenter presenter, void* user);
// Message boxes go through the "CallMessWait" node again, the application's
// own boxes on the screen (after a presenter set with SetMessageBoxPresenter).
void PresentBoxesThroughTheApplication();

class aClApp : public aClInit {
 public:
  aClApp();
  aClApp(const aClApp&) = delete;
  aClApp& operator=(const aClApp&) = delete;

  static aClApp* Instance();

  aStrd Version() const { return aStrd(version_); }
  aStrd Build() const { return aStrd(build_); }
  const aPathInfo& PathParts() const { return parts_; }
  std::int32_t DescriptionMessage() const { return description_; }
  std::int32_t InformationMessage() const { return information_; }
  aStrd HelpFile() const { return aStrd(helpFile_); }
  void SetHelpFile(aStrd file);
  aStrd Title() const { return aStrd(title_); }

  void LoadKey(aClNode* node);
  void SaveKey(aClNode* node);
  void StartSettings();
  void About();
  // Loads the language file of "Language" and picks the help file (its command).
  void ApplyLanguage();

  // The program's main form: the first form given a helper unless set.
  QWidget* MainForm() const { return mainForm_; }
  void SetMainForm(QWidget* form);

  // The OnMessage chain: hooks run in the order they were added; the first
  // that sets handled ends the message. RemoveMessageHooks drops every hook
  // of that user, so that no message reaches an object that is gone.
  void AddMessageHook(aMessageHook hook, void* user);
  void RemoveMessageHooks(void* user);
  bool DispatchMessage(aAppMessage& msg);

  // Procedures asked before the application ends; one answering false keeps it running.
  void AddTerminateProc(bool (*proc)(void* user), void* user);
  void RemoveTerminateProc(bool (*proc)(void* user), void* user);
  bool Terminate();
  bool Terminated() const { return terminated_; }

  // Milliseconds since the system started (wraps like GetTickCount).
  static std::uint32_t Tick();

  // Brings this instance's main form forward when a later start of the same
  // program asks (TOnlyOne's activator on the other side).
  bool ListenForActivation(aStrd className);
  // Runs after the main form was brought forward at another start's request.
  void (*OnActivated)(void* user) = nullptr;
  void* onActivatedUser = nullptr;

  // The application hint (a menu item's hint while it is selected); OnHint
  // runs when it changes, for a status line to show it.
  void SetHint(aStrd hint);
  aStrd Hint() const { return aStrd(hint_); }
  void (*OnHint)(void* user) = nullptr;
  void* onHintUser = nullptr;

  aClEntry RootKey, SettingsRoot, KeyLoad, KeySave;
  aClEntry Language, Scale, Font;
  aClEntry CallHelp, CallAbout, CallExit, CallMess, CallMessWait;
  aClEntry CallDMess, CallDWait, CallDlog;

  // Arguments of the message box in progress and the last answer.
  std::string boxCaption, boxType, boxButtons;
  std::int32_t boxAnswer = 0;

 private:
  friend class aClAppImplement;
  void ReadVersion();

  std::string version_, build_, helpFile_, title_;
  aPathInfo parts_;
  std::int32_t description_ = 0;
  std::int32_t information_ = 0;
  std::string descriptionDefault_, informationDefault_;
  QWidget* mainForm_ = nullptr;
  struct Hook {
    aMessageHook hook;
    void* user;
  };
  std::vector<Hook> hooks_;
  struct TerminateProc {
    bool (*proc)(void*);
    void* user;
  };
  std::vector<TerminateProc> terminateProcs_;
  bool terminated_ = false;
  std::string hint_;
  QLocalServer* activation_ = nullptr;
};

// Gives every form helper its application object.
class aAppInit {
 public:
  aAppInit();
};

// The application object's companion: loads the language files and wires the commands.
class aClAppImplement : public aTransLoader {
 public:
  explicit aClAppImplement(aClApp* app);
  static aClAppImplement* Instance();
};

// Shows help for a topic (empty: the help contents).
void AppHelp(aStrd topic);
// Shows the help of a context number (HELP_CONTEXT, or HELP_CONTEXTPOPUP for
// a pop-up) from the application's help file.
void AppHelpContext(std::uint32_t command, std::int32_t context);
// The help macro for a topic: AL("topic",1) with quotes and backslashes in
// the topic escaped, never cut.
std::string HelpMacro(aStrd topic);

// The QApplication of the playout program; see the file's head.
class aApplication : public QApplication {
 public:
  // Without a display (no DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM)
  // Qt is started offscreen and the application counts as headless: message
  // boxes are then logged and answered with their safe button.
  static void PrepareHeadless();
  aApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
  static bool Headless();
  // For a program whose windows are its work: true when there is no display
  // and running unseen was not asked for (VANTOR_GUI=headless or a
  // QT_QPA_PLATFORM); it then says so and ends instead of running invisibly.
  static bool NoDisplayToShow();

 private:
  bool Route(QObject* receiver, QEvent* event, bool down);
  int pendingKey_ = 0;      // key routed at its shortcut check, waiting for its press
  std::uint64_t pendingTime_ = 0;
  bool pendingHandled_ = false;
};
