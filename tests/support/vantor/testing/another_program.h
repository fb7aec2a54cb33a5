// Another program's window on a test's screen (see x_server.h) that writes down every key it gets
// (xev, of Debian's x11-utils): a program the person turns to while the program under test works.
// Ended with the object.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "vantor/testing/run_program.h"
#include "vantor/testing/x_input.h"

extern char** environ;

namespace vantor::testing {

struct AnotherProgram {
  pid_t pid = 0;
  unsigned long window = 0;  // 0: it never showed its window
  std::string said;
  static bool Available() { return ::access("/usr/bin/xev", X_OK) == 0; }
  // Its window (300 x 150) at `x`, `y`; what it gets goes to the file `keys`.
  AnotherProgram(std::string keys, int x, int y) : said(std::move(keys)) {
    const std::string geometry = "300x150+" + std::to_string(x) + "+" + std::to_string(y);
    const char* argv[] = {"/usr/bin/xev", "-geometry", geometry.c_str(), "-name", "another program",
                          "-event", "keyboard", nullptr};
    posix_spawn_file_actions_t out;
    posix_spawn_file_actions_init(&out);
    posix_spawn_file_actions_addopen(&out, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid, argv[0], &out, nullptr, const_cast<char**>(argv), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&out);
    // Until the window manager manages its window (the bound only ends a hang).
    for (int i = 0; i < 600 && pid > 0; ++i) {
      std::istringstream ids(xinput::Xdo({"search", "--all", "--onlyvisible", "--name", "^another program$"}));
      ids >> window;
      if (window != 0 && xinput::StackingPlace(window) >= 0) break;
      window = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~AnotherProgram() { EndChild(pid); }
  AnotherProgram(const AnotherProgram&) = delete;
  AnotherProgram& operator=(const AnotherProgram&) = delete;

  // The keys it got, pressed in turn ("a b Return").
  std::string Keys() const {
    std::ifstream in(said);
    std::string all((std::istreambuf_iterator<char>(in)), {}), keys;
    for (std::size_t at = all.find("KeyPress event"); at != std::string::npos; at = all.find("KeyPress event", at + 1)) {
      const std::size_t sym = all.find("keysym 0x", at), comma = all.find(", ", sym), end = all.find(')', comma);
      if (sym == std::string::npos || comma == std::string::npos || end == std::string::npos) break;
      keys += (keys.empty() ? "" : " ") + all.substr(comma + 2, end - comma - 2);
    }
    return keys;
  }
  // A point of its window, for a person's click.
  std::pair<int, int> Inside() const {
    const std::string info = XTool("/usr/bin/xwininfo", {"-id", std::to_string(window)});
    auto field = [&](const std::string& name) {
      const auto at = info.find(name + ":");
      return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size() + 1);
    };
    return {field("Absolute upper-left X") + 20, field("Absolute upper-left Y") + 20};
  }
  // The person turns to it: a click on its window.
  void Click() const { xinput::Click(Inside().first, Inside().second); }
  // Whether the window manager has made it the active window.
  bool Active() const { return xinput::ActiveWindow() == window; }
};

}  // namespace vantor::testing
