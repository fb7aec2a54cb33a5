// A person's input on a test's own X server (see x_server.h), given through
// XTest by xdotool, and what the window manager says about the windows: which
// one is active and their stacking order, read from the root window. Needs
// xdotool and xprop (Debian's xdotool and x11-utils).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "vantor/testing/x_server.h"

namespace vantor::testing::xinput {

inline bool Available() { return ::access("/usr/bin/xdotool", X_OK) == 0 && ::access("/usr/bin/xprop", X_OK) == 0; }

inline std::string Xdo(const std::vector<std::string>& args) { return XTool("/usr/bin/xdotool", args); }

// The windows an xdotool search finds (its arguments after "search"), as their ids. A window that
// goes while the search looks at it is said in an X error line among them, which is no id.
inline std::vector<std::string> SearchWindows(const std::vector<std::string>& args) {
  std::vector<std::string> search{"search"};
  search.insert(search.end(), args.begin(), args.end());
  std::istringstream lines(Xdo(search));
  std::vector<std::string> ids;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) ids.push_back(line);
  return ids;
}

// A left click at a point of the screen.
inline void Click(int x, int y) {
  Xdo({"mousemove", std::to_string(x), std::to_string(y)});
  Xdo({"click", "1"});
}

// Keys pressed on whatever window has the focus ("Return", "alt+F4", "Up").
inline void Keys(const std::string& keys) { Xdo({"key", keys}); }

// The windows of a root property that lists them (0 when none).
inline std::vector<unsigned long> RootWindows(const std::string& property) {
  const std::string out = XTool("/usr/bin/xprop", {"-root", property});
  std::vector<unsigned long> ids;
  const auto hash = out.find('#');
  if (hash == std::string::npos) return ids;
  std::istringstream in(out.substr(hash + 1));
  std::string item;
  while (std::getline(in, item, ',')) ids.push_back(std::strtoul(item.c_str(), nullptr, 0));
  return ids;
}

// The window the window manager has made the active one (0: none).
inline unsigned long ActiveWindow() {
  const auto ids = RootWindows("_NET_ACTIVE_WINDOW");
  return ids.empty() ? 0 : ids.front();
}

// The managed windows, bottom first.
inline std::vector<unsigned long> Stacking() { return RootWindows("_NET_CLIENT_LIST_STACKING"); }

// Where a window lies in the stacking order (-1: not managed).
inline int StackingPlace(unsigned long window) {
  const auto order = Stacking();
  for (std::size_t i = 0; i < order.size(); ++i)
    if (order[i] == window) return static_cast<int>(i);
  return -1;
}

}  // namespace vantor::testing::xinput
