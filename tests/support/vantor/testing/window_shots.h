// For screenshot tests of the Win32-style windows on the Qt host: a shown
// window saved as a PNG (into VANTOR_SCREENSHOTS when set, else the test's
// folder) together with its layout problems (platform/gui LayoutProblems).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/driver.h"

namespace vantor::testing {

inline std::string ScreenshotFolder(const std::string& fallback) {
  const char* dir = std::getenv("VANTOR_SCREENSHOTS");
  const std::string folder = dir && *dir ? dir : fallback;
  std::filesystem::create_directories(folder);
  return folder;
}

struct WindowShot {
  std::string name, png;
  std::vector<std::string> problems;  // layout problems, and "not saved" when no picture was written
};

// Checks the layout of a shown window and saves it as `folder`/`name`.png.
inline WindowShot ShootWindow(HWND window, const std::string& folder, const std::string& name) {
  WindowShot shot{name, folder + "/" + name + ".png", vantor::gui::LayoutProblems(window)};
  if (!vantor::gui::SaveWindowPng(window, shot.png) || !std::filesystem::exists(shot.png) ||
      std::filesystem::file_size(shot.png) < 500)
    shot.problems.push_back("not saved");
  return shot;
}

inline std::string Describe(const WindowShot& shot) {
  std::string out = shot.name + ":";
  for (const auto& p : shot.problems) out += "\n  " + p;
  return out;
}

}  // namespace vantor::testing
