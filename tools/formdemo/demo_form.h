// A small form built from the framework's pieces: a tool bar of state and
// menu buttons, a volume panel with track bars, a splitter, a play-list grid
// drawn by a grid helper and a status line. Used for screenshots and for the
// check that no two controls overlap and every text fits.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "framework/gui/draw_grid.h"
#include "framework/gui/form.h"
#include "framework/gui/grid_helper.h"
#include "framework/gui/label.h"
#include "framework/gui/menu_button.h"
#include "framework/gui/panel.h"
#include "framework/gui/track_bar.h"

class TDemoForm : public QWidget {
 public:
  TDemoForm();
  ~TDemoForm() override;

  aForm& Helper() { return *helper_; }
  TAStateButton* play = nullptr;
  TAStateButton* stop = nullptr;
  TADrawGrid* grid = nullptr;
  TALabel* status = nullptr;

 private:
  class ListModel;
  std::unique_ptr<TImageList> images_;
  std::unique_ptr<ListModel> model_;
  std::unique_ptr<aForm> helper_;
};

// Overlapping sibling controls, controls outside their parent, texts that do
// not fit their control (also Qt's own captioned controls and tab strips) and
// controls across their group box's frame; empty when the layout is sound.
std::vector<std::string> LayoutProblems(QWidget* form);
