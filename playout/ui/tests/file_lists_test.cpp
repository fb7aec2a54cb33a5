// File pages: scans agree with find(1) on awkward folder names, masks split
// as they should, the page operations give their results and the pages come
// back from the registry as they were saved.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/app_services.h"
#include "framework/gui/application.h"
#include "playout/ui/file_lists.h"
#include "vantor/testing/temp_root.h"

namespace vantor::testing {
namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What find(1) lists: plain files of the folder matching the mask, sorted with case folded.
std::vector<std::string> FindNames(const std::string& dir, const std::string& mask) {
  const std::string cmd =
      "LC_ALL=C find " + Quote(dir) + " -maxdepth 1 -type f -iname " + Quote(mask) + " | LC_ALL=C sort -f";
  std::vector<std::string> names;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    names.push_back(fs::path(s).filename().string());
  }
  ::pclose(p);
  return names;
}

void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

// A page type with masks, as the file pane gives them.
class MaskedPages : public aFileListManager {
 public:
  std::string PageMasks(std::int32_t type) const override {
    return type == 3 ? "*.avi;*.tml" : type == 9 ? "*.*;*.avi" : std::string();
  }
};

std::vector<std::string> Names(const aFileList& list) { return list.Names(); }

TEST(FileLists, ScansListTheFilesFindListsInAwkwardFolders) {
  TempRoot root("file-lists");
  for (const std::string folder : {"plain", "With Spaces", "UPPER", "star*", "what?", "bracket[ab]", "[a-z] *?"}) {
    const fs::path dir = fs::path(root.Dir()) / folder;
    fs::create_directories(dir / "sub.avi");  // a folder that matches is not a file
    for (const char* f : {"a.avi", "B.AVI", "_under.avi", "clip 1.avi", "c.tml", "x.avi.txt", ".hidden.avi", "Zed.Avi",
                          "aa.avi", "AA.avi"})
      Touch(dir / f);
    // A file named like the folder's pattern would match: the folder name is never a pattern.
    Touch(fs::path(root.Dir()) / "a.avi");
    for (const std::string mask : {"*.avi", "*.AVI", "?.avi", "*", "c*", "*.tml", "a*.avi"}) {
      aFileList list;
      ScanFolder(list, aStrd((dir.string() + "/anything.avi")), aStrd(mask));
      EXPECT_EQ(Names(list), FindNames(dir.string(), mask)) << folder << " " << mask;
      EXPECT_FALSE(Names(list).empty()) << folder << " " << mask;
    }
  }
}

TEST(FileLists, MasksSplitAtSemicolonsSkippingShortPiecesAndListDuplicates) {
  TempRoot root("file-masks");
  const fs::path dir = fs::path(root.Dir()) / "m";
  fs::create_directories(dir);
  for (const char* f : {"b.BMP", "a.tga", "c.tga", "clip.avi", "t.tml", "x"}) Touch(dir / f);
  const std::string path = dir.string() + "/";
  aFileList list;
  ScanFolderMasks(list, aStrd(path), "*.tga;*.bmp");
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a.tga", "b.BMP", "c.tga"}));
  list.Clear();
  ScanFolderMasks(list, aStrd(path), "*.avi;;x;*.tml");
  EXPECT_EQ(Names(list), (std::vector<std::string>{"clip.avi", "t.tml"}));
  list.Clear();
  ScanFolderMasks(list, aStrd(path), "*.*;*.avi");
  EXPECT_EQ(std::count(list.Names().begin(), list.Names().end(), "clip.avi"), 2);
  list.Clear();
  ScanFolderMasks(list, aStrd(path), "");
  EXPECT_EQ(list.Count(), 0);
  // A path without a trailing slash names a file: its folder is the parent.
  ScanFolderMasks(list, aStrd(dir.string()), "m");
  ScanFolderMasks(list, aStrd(dir.string()), "*.tga");
  EXPECT_EQ(list.Count(), 0);  // the parent holds only the folder m
  // A missing folder lists nothing.
  ScanFolderMasks(list, aStrd(path + "missing/"), "*.tga");
  EXPECT_EQ(list.Count(), 0);
}

class Pages : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::make_unique<TempRoot>("file-pages");
    aAppInit init;
    aClApp* app = aClApp::Instance();
    delete app->RootKey.node->FindChild("PagesTest");
    parent.Create(app->RootKey, "PagesTest", nullptr, clKey);
  }
  void TearDown() override { delete aClApp::Instance()->RootKey.node->FindChild("PagesTest"); }

  std::vector<std::string> PageNames(const aFileListManager& m) {
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < m.PageCount(); ++i) out.push_back(m.Page(i)->Name.Text().Str());
    return out;
  }
  void AddAbc(aFileListManager& m) {
    EXPECT_FALSE(m.LoadPages(parent, "FilePages"));
    m.AddPage("A", "/a/", 1, 0);
    m.AddPage("B", "/b/", 2, 1);
    m.AddPage("C", "/c/", 3, 2);
  }

  std::unique_ptr<TempRoot> root;
  aClEntry parent;
};

TEST_F(Pages, InsertDeleteAndSwapGiveTheirResults) {
  MaskedPages m;
  AddAbc(m);
  m.Page(1)->list->Add("b1");
  m.Page(1)->SetDefault(0, 1234);
  m.InsertPage(1);
  EXPECT_EQ(PageNames(m), (std::vector<std::string>{"A", "B", "B", "C"}));
  EXPECT_EQ(m.count.GetInt(), 4);
  EXPECT_EQ(m.Page(2)->GetDefault(0), 1234);
  EXPECT_EQ(m.Page(2)->list->Text(), "b1\n");
  EXPECT_EQ(m.Page(3)->Key.node->Name().Str(), "Page 4");

  m.DeletePage(0);
  EXPECT_EQ(PageNames(m), (std::vector<std::string>{"B", "B", "C"}));
  EXPECT_EQ(m.count.GetInt(), 3);
  m.DeletePage(7);
  EXPECT_EQ(m.PageCount(), 3);

  m.Page(0)->stale = 0;
  m.SwapPages(0, 2);
  EXPECT_EQ(PageNames(m), (std::vector<std::string>{"C", "B", "B"}));
  EXPECT_EQ(m.Page(0)->Path.Text().Str(), "/c/");
  EXPECT_EQ(m.Page(0)->Type.GetInt(), 3);
  EXPECT_EQ(m.Page(0)->ViewMode.GetInt(), 2);
  EXPECT_EQ(m.Page(2)->GetDefault(0), 1234);
  EXPECT_EQ(m.Page(2)->stale, 0);
  EXPECT_EQ(m.Page(2)->list->Text(), "b1\n");
  EXPECT_EQ(m.Page(0)->Key.node->Name().Str(), "Page 1");  // keys stay where they are
  EXPECT_EQ(m.Page(2)->Key.node->Name().Str(), "Page 3");

  m.DeletePage(0), m.DeletePage(0), m.DeletePage(0);
  EXPECT_EQ(m.PageCount(), 1);  // the last page stays
  EXPECT_EQ(m.MarkStale(-3), -3);
  EXPECT_EQ(m.MarkStale(5), 1);
}

TEST_F(Pages, RefreshScansThePageFolderWithItsTypeMasks) {
  const fs::path dir = fs::path(root->Dir()) / "clips";
  fs::create_directories(dir);
  for (const char* f : {"one.avi", "two.TML", "three.wav"}) Touch(dir / f);
  MaskedPages m;
  EXPECT_FALSE(m.LoadPages(parent, "FilePages"));
  m.AddPage("Movies", aStrd((dir / "one.avi").string()), 3, 0);
  m.AddPage("None", aStrd(dir.string() + "/"), 0, 0);
  EXPECT_EQ(m.Page(0)->stale, 1);
  m.RefreshIfStale(0);
  EXPECT_EQ(m.Page(0)->list->Text(), "one.avi\ntwo.TML\n");
  EXPECT_EQ(m.Page(0)->stale, 0);
  m.RefreshPage(1);
  EXPECT_EQ(m.Page(1)->list->Count(), 0);  // no masks, no files
  EXPECT_EQ(m.Page(1)->stale, 0);
  m.MarkTypeStale(3);
  EXPECT_EQ(m.Page(0)->stale, 1);
  EXPECT_EQ(m.Page(1)->stale, 0);
}

TEST_F(Pages, PagesRoundTripThroughTheRegistry) {
  {
    MaskedPages m;
    AddAbc(m);
    m.Page(2)->SetDefault(4, 250);
    m.Page(2)->SetDefault(15, -7);
    SaveKey(parent.node);
  }
  delete aClApp::Instance()->RootKey.node->FindChild("PagesTest");
  parent.Create(aClApp::Instance()->RootKey, "PagesTest", nullptr, clKey);
  MaskedPages again;
  ASSERT_TRUE(again.LoadPages(parent, "FilePages"));
  EXPECT_EQ(PageNames(again), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(again.Page(1)->Path.Text().Str(), "/b/");
  EXPECT_EQ(again.Page(1)->Type.GetInt(), 2);
  EXPECT_EQ(again.Page(2)->ViewMode.GetInt(), 2);
  EXPECT_EQ(again.Page(2)->GetDefault(4), 250);
  EXPECT_EQ(again.Page(2)->GetDefault(15), -7);
  EXPECT_EQ(again.Page(0)->stale, 1);

  // A page deleted and added again in the same run finds its node and keeps its defaults.
  again.DeletePage(2);
  EXPECT_FALSE(again.Page(2));
  again.AddPage("D", "/d/", 4, 0);
  EXPECT_EQ(again.Page(2)->GetDefault(4), 250);
}

}  // namespace
}  // namespace vantor::testing
