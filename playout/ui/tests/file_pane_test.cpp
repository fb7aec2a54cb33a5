// The file pane on the main window: the default pages, the icons of the
// files, the length and fade coupling, inserting by double click, the page
// commands, command mode and the command list, and that changes reach the
// registry as they are made.
#include <gmock/gmock.h>

#include <QLineEdit>
#include <QListWidget>
#include <QMenu>

#include <filesystem>
#include <fstream>

#include "framework/registry_store.h"
#include "playout/ui/file_pane.h"
#include "ui_fixture.h"

namespace vantor::testing {
namespace {

namespace fs = std::filesystem;

// Fixture that puts a RynFileManager on the main window. The pane belongs to the fixture and the
// window gets a raw pointer to it, so both the order of building and the order of tearing down
// matter.
class FilePane : public UiTest {
 protected:
  // `before` runs ahead of the pane's constructor, because the first pages take their paths and
  // view modes from the window's settings. A setting changed after this call would come too late
  // for them.
  void OpenPane(const std::function<void(TRynMainForm&)>& before = {}) {
    Open([&](TRynMainForm& m) {
      if (before) before(m);
      pane = std::make_unique<RynFileManager>(m);
      m.SetFilePane(pane.get());
    });
  }
  // The window closes while the pane still exists, since it was handed the bare pointer; then the
  // pane goes, and the base class clears up last. `main` is null when the window did not open.
  void TearDown() override {
    if (main) main->close();
    pane.reset();
    UiTest::TearDown();
  }
  std::vector<std::string> Captions(QListWidget* view) {
    std::vector<std::string> out;
    for (int i = 0; i < view->count(); ++i) out.push_back(view->item(i)->text().toStdString());
    return out;
  }
  // The icon number is read from the row's Qt::UserRole data.
  int ImageOf(QListWidget* view, const std::string& caption) {
    for (int i = 0; i < view->count(); ++i)
      if (view->item(i)->text().toStdString() == caption) return view->item(i)->data(Qt::UserRole).toInt();
    // No row has this caption. The value differs from the icon numbers the tests expect, so a
    // missing file fails the comparison.
    return -100;
  }
  // Makes the row current as a click would, without activating it. With no match the current row
  // stays as it was; with equal captions the last one wins.
  void Choose(QListWidget* view, const std::string& caption) {
    for (int i = 0; i < view->count(); ++i)
      if (view->item(i)->text().toStdString() == caption) view->setCurrentRow(i);
  }
  // Creates the folder under the test's root and returns its path with the closing slash. The
  // slash matters: a page path without it names a file, and the parent folder would be scanned
  // instead.
  std::string Folder(const std::string& name, std::initializer_list<const char*> files) {
    const std::string dir = machine->root->File(name) + "/";
    fs::create_directories(dir);
    for (const char* f : files) std::ofstream(dir + f) << "x";
    return dir;
  }
  // A value of the window's settings as the registry holds it now.
  std::string Stored(const std::string& key, const char* value) {
    // "Settings" under the program's own key (the tests' version block names it).
    const std::string path = aClApp::Instance()->SettingsRoot.node->Name().Str() + "\\Settings" +
                             (key.empty() ? "" : "\\" + key);
    HKEY k = nullptr;
    // Reading through the registry API rather than the window's own fields shows that a change was
    // really stored. The two markers tell a missing key from a missing value.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
    std::string text = "<no value>";
    // A null `value` reads the key's default value, which is where FilePages keeps its page count.
    ReadRegistryText(k, value, text);
    RegCloseKey(k);
    return text;
  }

  // The items of a list, empty rows and the list's opening wait and closing mark left out.
  std::vector<ChnItem*> Items(ChnItemList& list) {
    // Tests count only what they inserted, so the rows a list carries by itself must not shift the
    // numbers. The pointers still belong to the list.
    std::vector<ChnItem*> out;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
      ChnItem* item = list.Item(i);
      if (item && item->kind != ikEmpty && item->kind != ikWaitOperator && item->kind != ikSummary)
        out.push_back(item);
    }
    return out;
  }
  // A press as the mouse gives it: a group button toggles, then clicks.
  static void Press(TRynButton* b) {
    if (b->GroupIndex() != 0) b->SetDown(!b->Down());
    b->ClickNow();
  }

  std::unique_ptr<RynFileManager> pane;
};

TEST_F(FilePane, FirstStartMakesSevenPagesAndStartsOnScript) {
  ASSERT_NO_FATAL_FAILURE(OpenPane([](TRynMainForm& m) {
    m.Movies.SetText("/media/movies/");
    m.ViewModes.SetItems(0, 1, 0, 2, 1, 9, 0);
  }));
  ASSERT_EQ(pane->PageCount(), 7);
  const char* names[] = {"Movie", "Picture", "Sound", "Title", "Picture with Alpha", "Movie with Alpha", "Script"};
  const std::int32_t types[] = {3, 1, 5, 6, 2, 4, 7};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(pane->Page(i)->Name.Text().Str(), names[i]);
    EXPECT_EQ(pane->Page(i)->Type.GetInt(), types[i]);
    EXPECT_EQ(pane->FileTabControl->Caption(i), names[i]);
  }
  EXPECT_EQ(pane->Page(0)->Path.Text().Str(), "/media/movies/");
  EXPECT_EQ(pane->Page(0)->ViewMode.GetInt(), 1);  // element 4 of ViewModes
  EXPECT_EQ(pane->Page(1)->GetDefault(0), 1000);
  // Default 3 of an alpha page is the length given to its logo-off item, while default 0 of a
  // picture page is the picture's own length.
  EXPECT_EQ(pane->Page(4)->GetDefault(3), 1000);
  EXPECT_EQ(pane->Current(), 6);
  EXPECT_EQ(pane->FileTabControl->TabIndex(), 6);
  EXPECT_EQ(pane->Page(6)->ViewMode.GetInt(), 2);  // 9 is no view mode: the list
  EXPECT_EQ(Stored("FilePages", nullptr), "7");    // stored at once
  // Registry names count from 1, so "Page 5" is Page(4).
  EXPECT_EQ(Stored("FilePages\\Page 5", "Name"), "Picture with Alpha");
}

TEST_F(FilePane, FilesShowTheirTypeIconsAndTmlClipsTheirOwn) {
  const std::string movies = Folder("movies", {"clip.avi", "clip.tml", "notes.txt"});
  const std::string titles = Folder("titles", {"a.spt", "b.avi", "c.SPT"});
  ASSERT_NO_FATAL_FAILURE(OpenPane([&](TRynMainForm& m) {
    m.Movies.SetText(aStrd(movies));
    m.Titles.SetText(aStrd(titles));
  }));
  pane->SelectPage(0);
  EXPECT_EQ(Captions(pane->FileListView), (std::vector<std::string>{"clip.avi", "clip.tml"}));
  // Both files are on a page of type 3; the .avi gets the type's icon, 3, and the .tml gets 29
  // whatever the page.
  EXPECT_EQ(ImageOf(pane->FileListView, "clip.tml"), 29);
  EXPECT_EQ(ImageOf(pane->FileListView, "clip.avi"), 3);
  EXPECT_EQ(pane->FileListIcon->ImageIndex(), 3);
  pane->SelectPage(3);
  // b.avi is filtered out by the page's mask, and c.SPT stays because masks ignore case.
  EXPECT_EQ(Captions(pane->FileListView), (std::vector<std::string>{"a.spt", "c.SPT"}));
  EXPECT_EQ(ImageOf(pane->FileListView, "a.spt"), 2);
}

// The Folder button chooses a folder, in a dialog titled with its own text;
// "Save list" asks in a dialog titled "Save play list".
TEST_F(FilePane, TheFolderButtonChoosesAFolderAndFileDialogsCarryTheirOwnTitles) {
  const std::string movies = Folder("movies", {"clip.avi"});
  const std::string other = Folder("other clips", {"news.avi", "notes.txt"});
  ASSERT_NO_FATAL_FAILURE(OpenPane([&](TRynMainForm& m) { m.Movies.SetText(aStrd(movies)); }));
  pane->SelectPage(0);
  std::string chosen = other;
  chosen.pop_back();  // as a person types it, without the trailing "/"
  const FileDialogSeen folder = UseFileDialog([&] { pane->ButtSetFolder->ClickNow(); }, chosen);
  ASSERT_TRUE(folder.met);
  EXPECT_EQ(folder.title, "Set folder");
  EXPECT_TRUE(folder.folders) << "it offers files to open";
  EXPECT_EQ(folder.accept, "&Choose");
  EXPECT_FALSE(folder.refused) << "a folder is no answer to it";
  EXPECT_FALSE(folder.completionsLeftOpen);
  // The answer was typed without its closing slash and the page stores it with one; otherwise the
  // path would name a file "other clips" in the parent folder.
  EXPECT_EQ(pane->Page(0)->Path.Text().Str(), other);
  EXPECT_EQ(Captions(pane->FileListView), (std::vector<std::string>{"news.avi"}));

  // It opens in the folder of the last list, and cuts none of the sizes, types and dates it lists,
  // nor the names of its places.
  std::ofstream(other + "morning.ryn") << ItemLine(ikWaitOperator, 0, "");
  // news.ryn was never written, only morning.ryn beside it: the setting serves here for its
  // folder.
  main->Scripts.SetText(aStrd(other + "news.ryn"));
  const FileDialogSeen save = UseFileDialog([&] { main->SaveList->ClickNow(); }, "", true);
  ASSERT_TRUE(save.met);
  EXPECT_EQ(save.title, "Save play list");
  EXPECT_FALSE(save.folders);
  EXPECT_THAT(save.cut, ::testing::IsEmpty());
}

TEST_F(FilePane, LengthAndFadeKeepEachOtherInStepAndStayInRange) {
  ASSERT_NO_FATAL_FAILURE(OpenPane([](TRynMainForm& m) { m.DisableCrossfade.SetInt(1); }));
  pane->SelectPage(1);  // Picture: 1 s, 0.1 s
  struct Row {
    QLineEdit* RynFileManager::*edit;
    const char* text;
    std::int32_t length, fade;
  };
  // Each row starts from the state the row before left, so their order matters. The fade may not
  // exceed the length, and the field just edited wins: a fade of 2.0 s lifts the length from 1000
  // to 2000 ms, then a length of 0.5 s pulls the fade from 2000 down to 500. A fade of 25 s is cut
  // to 10000 and takes the length with it. Negative times and unreadable text become 0.
  const Row rows[] = {
      {&RynFileManager::EditLength, "0:00:01", 1000, 100},   {&RynFileManager::EditFade, "2.0", 2000, 2000},
      {&RynFileManager::EditLength, "0:00:00.50", 500, 500}, {&RynFileManager::EditFade, "25", 10000, 10000},
      {&RynFileManager::EditLength, "-0:00:05", 0, 0},       {&RynFileManager::EditFade, "rubbish", 0, 0},
  };
  for (const Row& r : rows) {
    (pane.get()->*r.edit)->setText(r.text);
    // Setting the text does not commit it; the exit handler does, as when the operator leaves the
    // field.
    if (r.edit == &RynFileManager::EditLength)
      pane->EditLengthExit();
    else
      pane->EditFadeExit();
    EXPECT_EQ(pane->GetDefault(0), r.length) << r.text;
    EXPECT_EQ(pane->GetDefault(1), r.fade) << r.text;
    // The length field is rewritten after a fade edit too, so it shows the coupled value.
    EXPECT_EQ(pane->EditLength->text().toStdString(), FormatTimeOfDay(r.length).Str()) << r.text;
  }
  // Defaults are stored as numbers separated by spaces; the first two are the length and fade,
  // both 0 after the last row.
  EXPECT_EQ(Stored("FilePages\\Page 2", "Defaults").substr(0, 3), "0 0");
  // "DisableCrossfade": Picture and Movie pages hide the fade, alpha pages keep it.
  EXPECT_TRUE(pane->EditFade->isHidden());
  pane->SelectPage(0);
  EXPECT_TRUE(pane->EditFade->isHidden());
  pane->SelectPage(4);
  EXPECT_FALSE(pane->EditFade->isHidden());
  EXPECT_FALSE(pane->PausePanel->isHidden());
  pane->SelectPage(5);
  EXPECT_FALSE(pane->EditFade->isHidden());
  // An alpha movie page offers a fade but no length.
  EXPECT_TRUE(pane->EditLength->isHidden());
}

TEST_F(FilePane, DoubleClickOnAnAlphaPictureInsertsTheLogoAndThenLogoOff) {
  const std::string logos = Folder("logos", {"logo.tga"});
  ASSERT_NO_FATAL_FAILURE(OpenPane([&](TRynMainForm& m) { m.Logotip.SetText(aStrd(logos)); }));
  pane->SelectPage(4);
  pane->Page(4)->SetDefault(3, 3000);
  pane->Page(4)->SetDefault(4, 500);
  // The button toggles: this first call makes a double click add the logo-off item, and the second
  // call further down stops it.
  pane->AddPauseClick();  // logo-off on
  EXPECT_TRUE(pane->AddPause->Down());
  Choose(pane->FileListView, "logo.tga");
  pane->FileListViewDblClick();
  auto items = Items(main->Lists().Edited());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->kind, ikLogo);
  EXPECT_EQ(items[0]->text.Strd().Str(), logos + "logo.tga");
  EXPECT_EQ(items[1]->kind, ikLogoOff);
  // Defaults 3 and 4, set above, become the logo-off item's duration and fade.
  EXPECT_EQ(items[1]->duration, 3000);
  EXPECT_EQ(items[1]->fade, 500);
  EXPECT_EQ(pane->Page(4)->Path.Text().Str(), logos + "logo.tga");  // the last file used
  pane->AddPauseClick();  // off again: a picture alone
  pane->FileListViewDblClick();
  // Two items from the first double click and one from the second.
  EXPECT_EQ(Items(main->Lists().Edited()).size(), 3u);
}

TEST_F(FilePane, ScriptDoubleClickAsksBeforeReplacingTheRunningList) {
  const std::string scripts = Folder("scripts", {});
  std::ofstream(scripts + "one.ryn", std::ios::binary) << ItemLine(ikVideo, 1, "", 1000) << ItemLine(ikVideo, 2, "", 1000);
  ASSERT_NO_FATAL_FAILURE(OpenPane([&](TRynMainForm& m) { m.Scripts.SetText(aStrd(scripts)); }));
  ASSERT_EQ(main->Lists().EditedIndex(), main->Lists().RunningIndex());
  // One item in the list lets the counts tell the answers apart: 1 if the list is kept, 2 if
  // one.ryn replaces it.
  main->Lists().InsertItem(ikSoundOff, 0, 0, 0);
  // No page is selected first, because the pane opens on the Script page.
  Choose(pane->FileListView, "one.ryn");
  answer = 0;
  pane->FileListViewDblClick();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Items(main->Lists().Edited()).size(), 1u);  // kept
  answer = 1;
  pane->FileListViewDblClick();
  EXPECT_EQ(Items(main->Lists().Edited()).size(), 2u);
  // "Insert to script" adds the list's items at the selection, clearing nothing and asking nothing.
  EXPECT_TRUE(pane->LoadFile1->isEnabled());
  pane->LoadFile1->ClickNow();
  EXPECT_EQ(Items(main->Lists().Edited()).size(), 4u);
  // Still the two questions from the double clicks.
  EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(FilePane, PageCommandsNewDeleteMoveAndTheirLimits) {
  ASSERT_NO_FATAL_FAILURE(OpenPane());
  pane->SelectPage(1);
  pane->ButtNewPage->ClickNow();
  ASSERT_EQ(pane->PageCount(), 8);
  // The new page is a copy of the current one, placed right after it and made current.
  EXPECT_EQ(pane->Current(), 2);
  EXPECT_EQ(pane->Page(2)->Name.Text().Str(), "Picture");
  EXPECT_EQ(pane->FileTabControl->TabIndex(), 2);
  EXPECT_EQ(Stored("FilePages", nullptr), "8");
  pane->PageNameEdit->setText("Stills");
  pane->PageNameEditChange();
  EXPECT_EQ(pane->FileTabControl->Caption(2), "Stills");
  EXPECT_EQ(Stored("FilePages\\Page 3", "Name"), "Stills");
  pane->ButtDeletePage->ClickNow();
  EXPECT_EQ(pane->PageCount(), 7);
  EXPECT_EQ(pane->Page(2)->Name.Text().Str(), "Sound");

  pane->SelectPage(0);
  EXPECT_FALSE(pane->ButtPageLeft->isEnabled());
  // Moving past either end changes nothing; the same holds for the move by 7 from the last page
  // below.
  pane->MovePage(-1);
  EXPECT_EQ(pane->Page(0)->Name.Text().Str(), "Movie");
  pane->MovePage(1);
  EXPECT_EQ(pane->Page(1)->Name.Text().Str(), "Movie");
  EXPECT_EQ(pane->Current(), 1);
  // Moving swaps the contents of the pages while the registry keys stay in place, so Movie is now
  // under "Page 2".
  EXPECT_EQ(Stored("FilePages\\Page 2", "Name"), "Movie");
  pane->SelectPage(6);
  pane->MovePage(7);
  EXPECT_EQ(pane->Page(6)->Name.Text().Str(), "Script");
  EXPECT_FALSE(pane->ButtPageRight->isEnabled());

  pane->FileListMenuClick(1);  // the popup's "Small icons"
  EXPECT_EQ(pane->Page(6)->ViewMode.GetInt(), 1);
  EXPECT_EQ(pane->ButtView->ImageIndex(), 1);
  pane->FileListMenuPopup();
  for (QAction* a : pane->FileListMenu->actions())
    if (a->isCheckable()) EXPECT_EQ(a->isChecked(), a->data().toInt() == 1);
  // Type buttons count from 0 and page types from 1: button 4 sets type 5.
  Press(pane->TypeButtons[4]);  // Sound
  EXPECT_EQ(pane->Page(6)->Type.GetInt(), 5);
  EXPECT_EQ(pane->PageFilterLabel->Caption(), "*.wav;*.tml");
}

TEST_F(FilePane, CommandModeShowsNoTabAndTheCommandListRoundTrips) {
  ASSERT_NO_FATAL_FAILURE(OpenPane([](TRynMainForm& m) {
    m.CustomCommands.SetText("?wait here\nGPI2     Comment\r\n!");
    m.GPIActions.SetItems(1, 100, 100, 0, 0, 0, 0, 100);
  }));
  EXPECT_TRUE(main->ShowShout->isEnabled());
  main->ShowShout->ClickNow();
  EXPECT_TRUE(pane->CommandMode());
  EXPECT_EQ(pane->FileTabControl->TabIndex(), -1);
  EXPECT_FALSE(pane->AdditionalCommandsPage->isHidden());
  EXPECT_TRUE(pane->PagesPanel->isHidden());
  // A leading "?" marks a wait command and is left out of the caption. Lines may end in \n or
  // \r\n, and the rows are sorted by caption.
  EXPECT_EQ(Captions(pane->CommandListView), (std::vector<std::string>{"!", "GPI2     Comment", "wait here"}));
  EXPECT_EQ(ImageOf(pane->CommandListView, "!"), 49);
  EXPECT_EQ(ImageOf(pane->CommandListView, "GPI2     Comment"), 49);
  EXPECT_EQ(ImageOf(pane->CommandListView, "wait here"), 50);
  // The outputs set to 100 are enabled; the 1 at output 0 does not enable it.
  for (int n = 0; n < 8; ++n) EXPECT_EQ(pane->OutGPI[n]->isEnabled(), n == 1 || n == 2 || n == 7) << n;
  EXPECT_FALSE(pane->StartShout->isEnabled());

  pane->OutGPI[2]->ClickNow();
  pane->NewWaitShout->ClickNow();
  EXPECT_EQ(main->CustomCommands.Text().Str(), "!\n??\nGPI2     Comment\nGPI3     Comment\n?wait here");
  EXPECT_EQ(Stored("", "CustomCommands"), main->CustomCommands.Text().Str());  // saved at once
  // An edit in place is kept at once.
  pane->CommandListView->item(0)->setText("hello");
  EXPECT_THAT(Stored("", "CustomCommands"), ::testing::HasSubstr("hello"));

  // A wait item is not executed; double clicks insert shouts and wait shouts.
  Choose(pane->CommandListView, "wait here");
  EXPECT_TRUE(pane->StartShout->isEnabled());
  pane->StartShoutClick();
  pane->CommandListViewDblClick();
  Choose(pane->CommandListView, "hello");
  pane->CommandListViewDblClick();
  auto items = Items(main->Lists().Edited());
  // Two double clicks gave two items; StartShoutClick added none to the list.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->kind, ikWaitShout);
  EXPECT_EQ(items[0]->text.Strd().Str(), "wait here");
  EXPECT_EQ(items[1]->kind, ikShout);
  pane->DeleteShout->ClickNow();
  // Five rows less the chosen "hello".
  EXPECT_EQ(pane->CommandListView->count(), 4);

  pane->FileTabControl->SetTabIndex(3);
  // The change handler is called directly, standing in for the operator's click on the tab.
  pane->FileTabControlChange();
  EXPECT_FALSE(pane->CommandMode());
  EXPECT_TRUE(pane->AdditionalCommandsPage->isHidden());
  EXPECT_EQ(pane->Current(), 3);
}

}  // namespace
}  // namespace vantor::testing

namespace vantor::testing {
namespace {

TEST_F(FilePane, TheKeyboardReachesThePane) {
  const std::string pictures = Folder("keys", {"k.tga"});
  ASSERT_NO_FATAL_FAILURE(OpenPane([&](TRynMainForm& m) { m.Pictures.SetText(aStrd(pictures)); }));
  // Shortcuts need an active window, and the arrow key goes to the tab control, which must have
  // the focus.
  main->activateWindow();
  pane->FileTabControl->setFocus();
  QTest::keyClick(pane->FileTabControl, Qt::Key_Left);
  // One step left of the Script page, 6, on which the pane opened.
  EXPECT_EQ(pane->Current(), 5);
  pane->SelectPage(1);
  QTest::keyClick(main.get(), Qt::Key_C, Qt::AltModifier);
  EXPECT_TRUE(pane->ButtCustom->Down());
  EXPECT_FALSE(pane->CustomPanel->isHidden());
  QTest::keyClick(main.get(), Qt::Key_N, Qt::AltModifier);
  EXPECT_EQ(pane->PageCount(), 8);
  EXPECT_EQ(pane->Current(), 2);
  // The digit is the page type, not the button's index.
  QTest::keyClick(main.get(), Qt::Key_3, Qt::AltModifier | Qt::ShiftModifier);  // Movie
  EXPECT_EQ(pane->Page(2)->Type.GetInt(), 3);
  QTest::keyClick(main.get(), Qt::Key_D, Qt::AltModifier);
  EXPECT_EQ(pane->PageCount(), 7);
  pane->SelectPage(1);
  pane->FileListView->setFocus();
  // Insert acts on the current row, so one has to be set; k.tga is the only file.
  pane->FileListView->setCurrentRow(0);
  const std::size_t before = Items(main->Lists().Edited()).size();
  QTest::keyClick(pane->FileListView, Qt::Key_Insert);  // as a double click
  EXPECT_EQ(Items(main->Lists().Edited()).size(), before + 1);
}

}  // namespace
}  // namespace vantor::testing
