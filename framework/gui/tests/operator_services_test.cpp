// The operator interface's seams: the framework's calls reach the installed
// interface, and nothing reaches one that was taken away.
#include "framework/gui/operator_services.h"

#include <gtest/gtest.h>

#include "vantor/testing/operator_interface_double.h"

namespace {

TEST(FwGuiOperatorInterface, SeamsReachTheInstalledInterface) {
  {
    vantor::testing::OperatorInterfaceDouble ui;
    ui.enabled.insert(3);
    PulseGpiOutput(2);
    PulseGpiOutput(8);
    WriteLog(3, " List.Take:[", "line", "]");
    WriteLog(4, "category off");
    EXPECT_TRUE(LogCategoryEnabled(3));
    ui.enabled.erase(0);
    EXPECT_FALSE(LogCategoryEnabled(3)) << "category 0 is the master switch";
    EXPECT_EQ(ui.pulses, std::vector<std::int32_t>{2});
    EXPECT_EQ(ui.lines, std::vector<std::string>{" List.Take:[line]"});
    ASSERT_EQ(ImageList1(), &ui.images);
    EXPECT_GT(ImageList1()->Count(), kImageRunning);
  }
  EXPECT_EQ(ImageList1(), nullptr);
  EXPECT_FALSE(LogCategoryEnabled(0));
  PulseGpiOutput(1);  // nobody there: nothing happens
  WriteLog(0, "nobody");
}

}  // namespace
