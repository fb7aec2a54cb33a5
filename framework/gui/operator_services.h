// What the framework and the playout engine call in the operator interface,
// as one interface the operator interface fills in (its windows and log
// book): the GPI output pulse, the log book, loading a settings subtree and
// the main window's image list with the pictures the play-list grids draw by
// index. Installing an implementation routes the framework's seams
// (app_services.h) to it; tests install a double.
#pragma once

#include <cstdint>

#include "framework/app_services.h"
#include "framework/gui/image_list.h"

class aClNode;

// Pictures of ImageList1 the play-list model draws by index.
enum : std::int32_t {
  kImageRunning = 38,       // the running item's marker
  kImageSelected = 36,      // selection markers
  kImageSelected2 = 37,
  kImageWaitOperator = 19,  // the three waits
  kImageWaitTime = 1,
  kImageWaitFollow = 16,
};

class aOperatorInterface {
 public:
  virtual ~aOperatorInterface() = default;
  // Lines 0 to 7 of the main window's GPI outputs; other lines do nothing.
  virtual void PulseGpiOutput(std::int32_t line) = 0;
  // True when the log book exists and category 0 and this category are on.
  virtual bool LogCategoryEnabled(std::int32_t category) = 0;
  // Appends one line of up to ten parts.
  virtual void WriteLog(std::int32_t category, const aStrd* parts, std::int32_t count) = 0;
  // The main window's image list; null before the main window exists.
  virtual TImageList* ImageList1() = 0;
};

// Routes PulseGpiOutput, LogCategoryEnabled and WriteLog of app_services.h to
// the implementation (null: back to doing nothing). LoadKey needs no routing:
// it always runs the application's "KeyLoad" command.
void SetOperatorInterface(aOperatorInterface* ui);
aOperatorInterface* OperatorInterface();
// ImageList1 of the installed interface, or null.
TImageList* ImageList1();
