// A stand-in for the operator interface (framework/gui/operator_services.h):
// records GPI pulses and log lines, switches log categories on and off and
// holds an image list with the indexes the play-list grids draw.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "framework/gui/operator_services.h"

namespace vantor::testing {

class OperatorInterfaceDouble : public aOperatorInterface {
 public:
  OperatorInterfaceDouble() : images(16, 16) {
    QImage blank(16, 16, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    for (int i = 0; i <= kImageRunning; ++i) images.Add(blank);
    SetOperatorInterface(this);
  }
  ~OperatorInterfaceDouble() override {
    if (OperatorInterface() == this) SetOperatorInterface(nullptr);
  }

  void PulseGpiOutput(std::int32_t line) override {
    if (line >= 0 && line <= 7) pulses.push_back(line);
  }
  bool LogCategoryEnabled(std::int32_t category) override {
    return enabled.count(0) != 0 && enabled.count(category) != 0;
  }
  void WriteLog(std::int32_t category, const aStrd* parts, std::int32_t count) override {
    if (!LogCategoryEnabled(category)) return;
    std::string line;
    for (std::int32_t i = 0; i < count; ++i) line += parts[i].Str();
    lines.push_back(line);
  }
  TImageList* ImageList1() override { return &images; }

  std::set<std::int32_t> enabled{0};
  std::vector<std::int32_t> pulses;
  std::vector<std::string> lines;
  TImageList images;
};

}  // namespace vantor::testing
