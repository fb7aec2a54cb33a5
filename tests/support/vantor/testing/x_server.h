// An X server of the test's own (Xvfb, with a screen of the given size) and a
// window manager on it (openbox, which frames windows with title bars), for
// tests of how windows sit on a real screen. The test's process gets DISPLAY
// and QT_QPA_PLATFORM=xcb, so that its Qt application, made afterwards, shows
// its windows there. Both programs end with the object.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vantor/testing/run_program.h"

extern char** environ;

namespace vantor::testing {

// Runs an X tool (xdotool, xprop, xwininfo) on the test's screen and gives what it printed. Its
// time limit is one only a hang reaches: a tool that hangs is ended and fails the test, naming
// the call, instead of holding the whole run.
inline std::string XTool(const std::string& program, const std::vector<std::string>& args) {
  RunResult r = RunProgram(program, args, {}, {}, 60000);
  if (r.exitCode == -1 && r.output.find("it hangs") != std::string::npos) {
    std::string call = program;
    for (const std::string& a : args) call += " " + a;
    ADD_FAILURE() << call << ": " << r.output;
  }
  return r.output;
}

// The machine's openbox configuration with `rules` (<application> elements) for the windows it
// manages, written to `file`, which it names: a window manager that treats some windows its own way
// (one that places them itself, say). Empty when the machine's configuration cannot be read.
inline std::string ManagerConfigWithRules(const std::string& file, const std::string& rules) {
  std::ifstream in("/etc/xdg/openbox/rc.xml");
  std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string applications = "<applications>";
  const auto at = config.find(applications);
  if (at == std::string::npos) return {};
  config.insert(at + applications.size(), rules);
  std::ofstream(file) << config;
  return file;
}

class XServer {
 public:
  static bool Available() {
    namespace fs = std::filesystem;
    return fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/openbox") && fs::exists("/usr/bin/xprop");
  }

  // `managerConfig`: an openbox configuration file of the test's (empty: the machine's).
  XServer(int width, int height, const std::string& managerConfig = {}) {
    // Xvfb picks a free display and writes its number once it takes clients.
    int ready[2];
    if (::pipe(ready) != 0) return;
    const std::string fd = std::to_string(ready[1]), screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_ = Spawn({"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
    ::close(ready[1]);
    std::string number;
    pollfd p{ready[0], POLLIN, 0};
    char c = 0;
    // The time limit only keeps a broken server from hanging the test.
    while (::poll(&p, 1, 60000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::vector<std::string> manager{"/usr/bin/openbox", "--sm-disable"};
    if (!managerConfig.empty()) manager.insert(manager.end(), {"--config-file", managerConfig});
    manager_ = Spawn(manager);
    // Ready when the manager has announced itself on the root window.
    for (int i = 0; i < 600 && !managed_; ++i) {
      managed_ = XTool("/usr/bin/xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                 std::string::npos;
      if (!managed_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~XServer() {
    if (manager_ > 0) ::kill(manager_, SIGCONT);
    // Said, not failed: the screen's own programs are not under test, but one that needs killing is
    // worth knowing of.
    if (!EndChild(manager_)) std::fprintf(stderr, "openbox did not end on SIGTERM: killed\n");
    if (!EndChild(server_)) std::fprintf(stderr, "Xvfb did not end on SIGTERM: killed\n");
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // The display's name (":N"); empty when the server did not start.
  const std::string& Display() const { return display_; }
  // Whether the window manager runs.
  bool Managed() const { return managed_; }
  // The window manager held (stopped, as a busy machine holds it: what programs ask of it waits)
  // and let go again.
  void HoldManager(bool hold) const {
    if (manager_ > 0) ::kill(manager_, hold ? SIGSTOP : SIGCONT);
  }

 private:
  static pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Their chatter stays out of the test's output.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool ok = ::posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&quiet);
    return ok ? pid : -1;
  }

  pid_t server_ = -1, manager_ = -1;
  std::string display_;
  bool managed_ = false;
};

}  // namespace vantor::testing
