// The operator-interface seams: default box answers, the log book's switches,
// the GPI pulse range and loading or saving through the KeyLoad/KeySave commands.
#include "framework/app_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/settings_tree.h"

namespace {

// With no presenter the answer comes from the button list alone. A lone Ok gives 1, while each
// list here that offers Cancel or No gives 0, so unattended code never takes a question as agreed.
TEST(FwAppServices, WithoutPresenterBoxesTakeTheSafeAnswer) {
  SetMessageBoxPresenter(nullptr, nullptr);
  struct Case {
    const char* buttons;
    int answer;
  } cases[] = {{"", 1}, {"Ok", 1}, {"Ok|Cancel", 0}, {"Retry|Cancel", 0}, {"Yes|No", 0}, {"Yes|No|Cancel", 0}};
  for (const Case& c : cases) EXPECT_EQ(AppMessageBox("text", "caption", "!", c.buttons), c.answer) << c.buttons;
}

struct Book {
  bool master = true;
  bool cat3 = true;
  std::vector<std::string> lines;
};

// Category 0 stands for the master switch. Categories other than 0 and 3 are off, which is why the
// line for category 4 is dropped.
bool Enabled(void* user, std::int32_t category) {
  auto* b = static_cast<Book*>(user);
  return category == 0 ? b->master : category == 3 ? b->cat3 : false;
}

void Write(void* user, std::int32_t, const aStrd* parts, std::int32_t count) {
  std::string line;
  for (std::int32_t i = 0; i < count; ++i) line += parts[i].Str();
  static_cast<Book*>(user)->lines.push_back(line);
}

// The sink keeps a bare pointer to the local book, so it must be replaced before the test returns.
// The last WriteLog then shows that logging without a sink does nothing.
TEST(FwAppServices, LogNeedsMasterAndCategory) {
  Book book;
  SetLogSink(aLogSink{Enabled, Write, &book});
  WriteLog(3, " List.Take:[", "line", "]");
  WriteLog(4, "never");
  book.master = false;
  WriteLog(3, "not while the master switch is off");
  EXPECT_FALSE(LogCategoryEnabled(3));
  EXPECT_EQ(book.lines, std::vector<std::string>{" List.Take:[line]"});
  SetLogSink(aLogSink{});
  EXPECT_FALSE(LogCategoryEnabled(0));
  WriteLog(3, "no book");
}

// The values -1 and 8 lie just outside the range and 0 and 7 on its edges, so an off-by-one at
// either end shows up in the list.
TEST(FwAppServices, GpiPulseOnlyForLinesZeroToSeven) {
  std::vector<int> pulsed;
  SetGpiPulseHandler([](void* u, std::int32_t line) { static_cast<std::vector<int>*>(u)->push_back(line); },
                     &pulsed);
  for (int line : {-1, 0, 7, 8}) PulseGpiOutput(line);
  EXPECT_EQ(pulsed, (std::vector<int>{0, 7}));
  SetGpiPulseHandler(nullptr, nullptr);
  PulseGpiOutput(1);
}

int Remember(void* user, aClNode* node) {
  *static_cast<aClNode**>(user) = node;
  return 0;
}

// The first LoadKey runs before Application, RootKey and KeyLoad exist and must return quietly.
// Later calls find the commands by those names and hand them the node to load or save, not the
// command's own node.
TEST(FwAppServices, LoadKeyAndSaveKeyRunTheirCommands) {
  aClEntry node;
  node.CreateAtRoot("SomeForm", nullptr, clKey);
  LoadKey(node.node);  // nothing attached yet: nothing happens
  aClEntry app, rootKey, load, save;
  app.CreateAtRoot("Application", nullptr, clNotify);
  rootKey.Create(app, "RootKey", nullptr, clKey | clNotify);
  load.Create(rootKey, "KeyLoad", nullptr, 0);
  save.Create(rootKey, "KeySave", nullptr, 0);
  aClNode* loaded = nullptr;
  aClNode* saved = nullptr;
  load.SetCommand(Remember, &loaded);
  save.SetCommand(Remember, &saved);
  LoadKey(node.node);
  SaveKey(rootKey.node);
  EXPECT_EQ(loaded, node.node);
  EXPECT_EQ(saved, rootKey.node);
}

// The first check looks for the test program's own name, so renaming that build target breaks it.
TEST(FwAppServices, ProgramPathDefaultsToTheExecutable) {
  SetProgramPath("");
  std::string path = ProgramPath().Str();
  EXPECT_NE(path.find("framework_core_tests"), std::string::npos) << path;
  SetProgramPath("/opt/vantor/vntryno");
  EXPECT_EQ(ProgramPath().Str(), "/opt/vantor/vntryno");
}

}  // namespace
