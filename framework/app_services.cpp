/*
 * Forwards each framework request to a handler and user pointer kept in process-wide globals, so
 * the callers need not know the windows. A box goes from AppMessageBox to the gate, then through
 * PresentMessageBox to the presenter, and ends in UnansweredMessageBox when no presenter is set.
 * Log lines must pass the category test before they reach the sink, while KeyLoad and KeySave are
 * looked up in the settings tree at each call. Nothing here locks, so a setter must not run while
 * another thread uses its handler.
 */
#include "framework/app_services.h"

#include <cstdio>
#include <string>

#include "framework/settings_tree.h"
#include "platform/win/module.h"

namespace {
aMessageBoxPresenter gPresenter = nullptr;
void* gPresenterUser = nullptr;
aMessageBoxGate gGate = nullptr;
void* gGateUser = nullptr;
aLogSink gLog;
void (*gGpiPulse)(void*, std::int32_t) = nullptr;
void* gGpiUser = nullptr;
std::string gProgramPath;
bool gProgramPathSet = false;

aClNode* RootKeyCommand(const char* name, aClNode** rootKey) {
  aClNode* app = aClRoot::Instance().root.node->FindChild("Application");
  *rootKey = app ? app->FindChild("RootKey") : nullptr;
  return *rootKey ? (*rootKey)->FindChild(name) : nullptr;
}
}  // namespace

void SetMessageBoxPresenter(aMessageBoxPresenter presenter, void* user) {
  gPresenter = presenter;
  gPresenterUser = user;
}

int AppMessageBox(aStrd text, aStrd caption, aStrd type, aStrd buttons) {
  int answer = 0;
  // The gate's return value, not `answer`, tells whether it took the box: an answer of 0 is a
  // valid No or Cancel.
  if (gGate && gGate(gGateUser, text, caption, type, buttons, answer)) return answer;
  return PresentMessageBox(text, caption, type, buttons);
}

void SetMessageBoxGate(aMessageBoxGate gate, void* user) {
  gGate = gate;
  gGateUser = user;
}

int PresentMessageBox(aStrd text, aStrd caption, aStrd type, aStrd buttons) {
  if (gPresenter) return gPresenter(gPresenterUser, text, caption, type, buttons);
  return UnansweredMessageBox(text, caption, type, buttons);
}

bool IsOkOnlyBox(aStrd buttons) {
  // Every other button text counts as OK only, including the default aStrd() that aFile::ErrorBox
  // passes.
  return !(buttons == aStrd("Ok|Cancel") || buttons == aStrd("Retry|Cancel") || buttons == aStrd("Yes|No") ||
           buttons == aStrd("Yes|No|Cancel"));
}

int UnansweredMessageBox(aStrd text, aStrd caption, aStrd, aStrd buttons) {
  // Nobody to ask: log it and take the answer that changes nothing.
  if (gLog.write) {
    aStrd parts[3] = {caption, aStrd(": "), text};
    gLog.write(gLog.user, 0, parts, 3);
  } else {
    // A box's text may quote a name or a peer's reason: shown escaped on the terminal.
    std::fprintf(stderr, "%s: %s\n", PrintableText(caption.Str()).c_str(), PrintableText(text.Str(), true).c_str());
  }
  return IsOkOnlyBox(buttons) ? 1 : 0;
}

void SetLogSink(const aLogSink& sink) { gLog = sink; }

bool LogCategoryEnabled(std::int32_t category) {
  // Without an `enabled` callback every category is off, so WriteLog stays silent even when
  // `write` is set.
  return gLog.enabled && gLog.enabled(gLog.user, 0) && gLog.enabled(gLog.user, category);
}

void WriteLog(std::int32_t category, aStrd p1, aStrd p2, aStrd p3, aStrd p4, aStrd p5, aStrd p6, aStrd p7, aStrd p8,
              aStrd p9, aStrd p10) {
  if (!gLog.write || !LogCategoryEnabled(category)) return;
  const aStrd parts[10] = {p1, p2, p3, p4, p5, p6, p7, p8, p9, p10};
  // The sink gets all ten parts, unused ones empty, in an array that lives only for this call.
  gLog.write(gLog.user, category, parts, 10);
}

void SetGpiPulseHandler(void (*handler)(void*, std::int32_t), void* user) {
  gGpiPulse = handler;
  gGpiUser = user;
}

void PulseGpiOutput(std::int32_t line) {
  if (line >= 0 && line <= 7 && gGpiPulse) gGpiPulse(gGpiUser, line);
}

void LoadKey(aClNode* node) {
  aClNode* rootKey = nullptr;
  if (aClNode* cmd = RootKeyCommand("KeyLoad", &rootKey)) cmd->commands.Call(node);
}

void SaveKey(aClNode* node) {
  aClNode* rootKey = nullptr;
  if (aClNode* cmd = RootKeyCommand("KeySave", &rootKey)) cmd->commands.Call(node);
}

aStrd ProgramPath() {
  if (!gProgramPathSet) {
    char buf[4096];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    // GetModuleFileNameA returns the buffer size when the path was cut off, so n == 4096 is
    // treated like a failure and gives an empty path, not half a name. The flag is set either way,
    // so a failed query is not repeated.
    gProgramPath.assign(buf, n < sizeof buf ? n : 0);
    gProgramPathSet = true;
  }
  return aStrd(gProgramPath);
}

void SetProgramPath(aStrd path) {
  gProgramPath = path.Str();
  gProgramPathSet = !gProgramPath.empty();
}
