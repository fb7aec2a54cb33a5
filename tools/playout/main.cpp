// vntryno-headless: plays a ".ryn" play list through the playout engine on
// the emulated board and records the program output.
//
//   vntryno-headless [--realtime] [--out FILE.y4m] [--log DIR] [--crossfade-off]
//                    [--default1 FILE] [--default2 FILE] [--start HH:MM:SS]
//                    [--max-seconds N] [--quiet] LIST.ryn
//   vntryno-headless --demo DIR [options]   makes demo media and a demo list in
//                                           DIR with the system's own classes, then plays it
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "VntPlayServer/include/VntPlayServer.h"
#include "framework/strings.h"
#include "emu/titleserver/title_server.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/module.h"
#include "platform/com/guid.h"
#include "platform/win/process.h"
#include "platform/win/registry/registry.h"
#include "platform/win/registry/root.h"
#include "playout/engine/items/play_item.h"
#include "tools/playout/demo_media.h"
#include "tools/playout/headless.h"

namespace {

int Usage(std::FILE* to = stderr) {
  std::fprintf(to,
               "usage: vntryno-headless [--realtime] [--out FILE.y4m] [--log DIR] [--crossfade-off]\n"
               "                        [--default1 FILE] [--default2 FILE] [--start HH:MM:SS]\n"
               "                        [--max-seconds N] [--quiet] (LIST.ryn | --demo DIR)\n");
  return to == stderr ? 2 : 0;
}

// The value is shown as other outside text is: it cannot drive the terminal.
int BadValue(const std::string& option, const char* value, const std::string& want) {
  std::fprintf(stderr, "vntryno-headless: bad value for %s: \"%s\" (%s)\n", option.c_str(),
               PrintableText(value).c_str(), PrintableText(want).c_str());
  return Usage();
}

// The start's time of day, read by the reader of the list's times: why it is
// none, empty when it is one of today's. All of HH:MM:SS is written: the
// leading parts a list line may leave out would make "10:00" ten past
// midnight, not ten o'clock.
std::string ReadStart(const char* text, std::int64_t& ms) {
  aScanString scan{aStrd(text)};
  const TimeOfDayReading start = ReadTimeOfDay(scan);
  if (!start.problem.empty()) return start.problem;
  scan.SkipSpaces();
  if (scan.Remaining() > 0) return "it is not a time";
  if (start.ms >= 24 * 3600000) return "the start is a time of today";
  if (start.parts < 3)
    return std::string(start.parts == 1 ? "it gives the seconds alone" : "the hours are missing") +
           ": read as a list's time it would be " + FormatTimeOfDay(start.ms).Str();
  ms = start.ms;
  return {};
}

// The end of the program. A title load its title server let go may still
// run: the program ends without waiting for it, and without the static
// destructors it may still use (everything of the run is written by now).
int End(int rc) {
  if (vantor::titleserver::TitleServer::LoadsLetGo() > 0) {
    std::fflush(nullptr);
    std::_Exit(rc);
  }
  return rc;
}

// Why the machine's root holds no registered machine (empty when it does):
// the play-out would make an empty machine of it and play nothing there. Looked
// at before anything opens the registry, which would make the folders.
std::string UnregisteredRoot(const std::string& root) {
  struct stat st;
  if (root.empty()) return "no folder is named (VANTOR_ROOT, XDG_DATA_HOME and HOME are all unset)";
  if (stat(root.c_str(), &st) != 0) return "there is no such folder";
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (stat((root + "/registry").c_str(), &st) != 0) return "nothing is registered in it";
  return {};
}

// Says why and how to register one: the registration tool lies beside this program.
int RefuseRoot(const std::string& root, const std::string& why) {
  char self[4096] = {};
  const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  std::string folder(self, n);
  folder = folder.substr(0, folder.find_last_of('/') + 1);
  std::fprintf(stderr,
               "vntryno-headless: no machine is registered in %s (%s); register one first (as `make run` does):\n"
               "  %svantor-register --root %s\n",
               PrintableText(root).c_str(), PrintableText(why).c_str(), PrintableText(folder).c_str(),
               PrintableText(root).c_str());
  return 2;
}

bool ParseSeconds(const char* text, double& seconds) {
  char* end = nullptr;
  seconds = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(seconds) && seconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
  // SIGTERM and SIGINT are requests from the first moment on: one that comes
  // while the demo media are made stops the making, one while the run starts
  // is answered at the run's first frame, so the program ends as the list's
  // end does, never cut off.
  const vantor::win::EndRequests endRequests;
  HeadlessOptions o;
  // Out of room (a file-size limit too) is a failed write that is reported, not the end.
  vantor::win::KeepRunningPastFileSizeLimit();
  std::string demoDir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") return Usage(stdout);
    else if (a == "--realtime") o.realTime = true;
    else if (a == "--crossfade-off") o.crossfadeOff = true;
    else if (a == "--quiet") o.progress = false;
    else if (a == "--out" && (v = value())) o.output = v;
    else if (a == "--log" && (v = value())) o.logDir = v;
    else if (a == "--default1" && (v = value())) o.default1 = v;
    else if (a == "--default2" && (v = value())) o.default2 = v;
    else if (a == "--start" && (v = value())) {
      if (const std::string why = ReadStart(v, o.startMs); !why.empty())
        return BadValue(a, v, "a time of day, HH:MM:SS: " + why);
    } else if (a == "--max-seconds" && (v = value())) {
      if (!ParseSeconds(v, o.maxSeconds)) return BadValue(a, v, "a number of seconds above 0");
    }
    else if (a == "--demo" && (v = value())) demoDir = v;
    else if (!a.empty() && a[0] != '-' && o.list.empty()) o.list = a;
    else {
      std::fprintf(stderr, "vntryno-headless: %s: %s\n", PrintableText(a).c_str(),
                   a[0] == '-' ? "unknown option, or its value is missing" : "only one list can be played");
      return Usage();
    }
  }
  // The machine's recording setting names where the output goes, as --out does. The board would
  // start its own recording when it opens, and the play-out's start on a board just powered on ends
  // that one: the run records it itself, from its first frame, under that name.
  if (const char* env = std::getenv("VANTOR_BOARD_OUTPUT"); env != nullptr) {
    if (o.output.empty()) o.output = env;
    unsetenv("VANTOR_BOARD_OUTPUT");
  }
  if (o.list.empty() && demoDir.empty()) return Usage();
  const std::string root = vantor::MachineRootPath();
  if (const std::string why = UnregisteredRoot(root); !why.empty()) return RefuseRoot(root, why);
  // A damaged or unreadable registry hive stops the play-out before anything
  // runs: played without it, the list would run without the settings and
  // servers it names. The registry has named the file and keeps it as it is.
  for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY key = nullptr;
    const LONG r = RegOpenKeyExA(root, nullptr, 0, KEY_READ, &key);
    if (r == ERROR_SUCCESS) RegCloseKey(key);
    if (r == ERROR_BADDB) {
      std::fprintf(stderr, "vntryno-headless: the registry is damaged; stopped without changing it\n");
      return 1;
    }
    if (r == ERROR_CANTREAD) {
      std::fprintf(stderr, "vntryno-headless: the registry cannot be read; stopped without changing it\n");
      return 1;
    }
  }
  // The play server is what every list plays through.
  const std::string playServer = "CLSID\\" + vantor::com::GuidToString(CLSID_VntPlayServer) + "\\InprocServer32";
  if (HKEY key = nullptr; RegOpenKeyExA(HKEY_CLASSES_ROOT, playServer.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS)
    RegCloseKey(key);
  else
    return RefuseRoot(root, "the play server VntPlayServer is not registered in it");
  if (!demoDir.empty()) {
    DemoMedia demo;
    std::string error;
    if (!MakeDemoMedia(demoDir, demo, error, [&endRequests] { return endRequests.Asked() != 0; })) {
      if (endRequests.Asked() != 0 && error.empty()) {
        // Asked to end while they were made: nothing plays, and the end says so as a run's does.
        std::printf("Stopped: the program was asked to end (%s) while the demo media were made: the list "
                    "was not played\nProgram finished\n\nSummary: 0 items played, 0 errors, 0 notices, the list "
                    "did NOT play to its end.\n",
                    endRequests.Asked() == SIGINT ? "SIGINT" : "SIGTERM");
        return End(1);
      }
      std::fprintf(stderr, "vntryno-headless: demo media: %s\n", error.empty() ? "they could not be made" : error.c_str());
      return 1;
    }
    std::printf("Demo media made in %s; list %s\n", demoDir.c_str(), demo.list.c_str());
    o.list = demo.list;
    if (o.default1.empty()) o.default1 = demo.default1;
    if (o.default2.empty()) o.default2 = demo.default2;
    if (o.output.empty()) o.output = demoDir + "/program.y4m";
    if (o.logDir.empty()) o.logDir = demoDir;
  }
  // A log book that has no folder to go to is said before anything runs, not
  // found missing afterwards.
  if (!o.logDir.empty()) {
    const DWORD attributes = GetFileAttributesA(o.logDir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      std::fprintf(stderr, "vntryno-headless: cannot write the log book in %s: %s\n", o.logDir.c_str(),
                   attributes == INVALID_FILE_ATTRIBUTES ? "there is no such folder" : "it is not a folder");
      return 2;
    }
  }

  HeadlessSummary s;
  const int rc = RunHeadless(o, s);
  // A run that never started (the list cannot be read, nothing can be
  // recorded) has said why; there is nothing to sum up or to watch.
  if (rc == 2) return End(rc);
  std::printf("\nSummary: %d items played, %d errors, %d notices, %s.\n", s.played, s.errors, s.notices,
              s.finished ? "the list played to its end" : "the list did NOT play to its end");
  std::printf("Program output: %.2f s (%lld frames) in %.2f s of wall time (%.1fx real time).\n", s.seconds,
              static_cast<long long>(s.frames), s.wallSeconds, s.wallSeconds > 0 ? s.seconds / s.wallSeconds : 0.0);
  // What came late is known from the log book and the answers of every call to another program:
  // without either, the run cannot say it kept to its clock.
  std::string unknown;
  if (!s.logBookError.empty()) unknown = "the log book was NOT written whole";
  if (!s.titleServerProblem.empty()) unknown += (unknown.empty() ? "" : "; ") + s.titleServerProblem;
  if (!s.callsProblem.empty()) unknown += (unknown.empty() ? "" : "; ") + s.callsProblem;
  if (o.realTime && s.lateTakes == 0 && s.lateFrames == 0 && s.clockLateFrames == 0 && unknown.empty()) {
    std::printf("Kept to its clock: no take and no frame came late.\n");
  } else if (o.realTime && s.lateTakes == 0 && s.lateFrames == 0 && s.clockLateFrames == 0) {
    std::printf("NOT known to have kept to its clock: no take or frame was seen late, but %s.\n",
                PrintableText(unknown).c_str());
  } else if (o.realTime) {
    std::printf("FELL BEHIND its clock: %d take%s came late (%lld frame%s in all, at most %lld), %lld frame%s shown "
                "before %s ready, %lld went out after %s time on the clock; the log book names each.\n",
                s.lateTakes, s.lateTakes == 1 ? "" : "s", static_cast<long long>(s.lateTakeFrames),
                s.lateTakeFrames == 1 ? "" : "s", static_cast<long long>(s.mostLateFrames),
                static_cast<long long>(s.lateFrames), s.lateFrames == 1 ? " was" : "s were",
                s.lateFrames == 1 ? "it was" : "they were", static_cast<long long>(s.clockLateFrames),
                s.clockLateFrames == 1 ? "its" : "their");
    if (!unknown.empty()) std::printf("More may have come late unseen: %s.\n", PrintableText(unknown).c_str());
  }
  if (!s.recordingError.empty()) {
    std::printf("Recording FAILED: %s; what was recorded is in %s.part.\n", s.recordingError.c_str(),
                o.output.c_str());
  } else if (s.recorded) {
    std::string wav = o.output;
    const std::size_t dot = wav.rfind('.');
    wav = (dot == std::string::npos ? wav : wav.substr(0, dot)) + ".wav";
    std::printf("Recording: %s (video), %s (audio).\n", o.output.c_str(), wav.c_str());
    std::printf("Watch it:  ffplay %s   or   mpv %s --audio-file=%s\n", o.output.c_str(), o.output.c_str(),
                wav.c_str());
  }
  if (!s.recordingNote.empty()) std::printf("NOTE on the recording: %s.\n", PrintableText(s.recordingNote).c_str());
  if (!s.logBookError.empty())
    std::printf("Log book: NOT written whole (%s).\n", PrintableText(s.logBookError).c_str());
  else if (!o.logDir.empty())
    std::printf("Log book: %s/vntryno-*.log\n", o.logDir.c_str());
  return End(rc);
}
