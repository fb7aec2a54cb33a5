// The two play lists: which list runs and which is edited, the pause and
// unpause rules of switching, the grid's click rules, the item buttons'
// arguments, and that erasing or replacing the running list asks first.
#include <gmock/gmock.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QListView>

#include <fstream>

#include "ui_fixture.h"

namespace vantor::testing {
namespace {

using Lists = UiTest;

// A list starting on a wait time at 10:00:05.
std::string WaitTimeList(const TempRoot& root) {
  const std::string path = root.File("timed.ryn");
  std::ofstream(path, std::ios::binary) << ItemLine(ikWaitTime, 0, "", 0, 10 * 3600000 + 5000)
                                        << ItemLine(ikVideo, 1, "", 1000);
  return path;
}

TEST_F(Lists, SwitchingAlwaysPausesAndUnpausesOnlyOnAWaitTimeWithTheSwitchOn) {
  for (int unpause : {0, 1}) {
    ASSERT_NO_FATAL_FAILURE(Open([unpause](TRynMainForm& m) { m.UnpauseWaitTime.SetInt(unpause); }));
    RynListManager& lists = main->Lists();
    ChnServer& s = main->Server();
    main->Lists().GridCellClick(0, ChnItemList::kColSelect, 0);  // edit the upper list
    ASSERT_EQ(lists.EditedIndex(), 0);
    ASSERT_TRUE(lists.LoadEditList(aStrd(WaitTimeList(*machine->root))));
    EXPECT_TRUE(boxes.empty());  // not the running list: nothing asked
    s.SetHold(false);
    main->SwitchScript->ClickNow();
    EXPECT_EQ(lists.RunningIndex(), 0);
    EXPECT_EQ(s.IsHeld(), unpause == 0) << "UnpauseWaitTime " << unpause;
    EXPECT_EQ(main->Pause->Down(), s.IsHeld());
    EXPECT_FALSE(main->GrLabel[0]->Grayed());
    EXPECT_TRUE(main->Gr1Label[0]->Grayed());
    s.SetHold(false);
    main->SwitchScript->ClickNow();  // back to the lower list: no wait time there
    EXPECT_EQ(lists.RunningIndex(), 1);
    EXPECT_TRUE(s.IsHeld());
    EXPECT_THAT(LogText(), ::testing::HasSubstr("Button Switch script  ("));
    Close();
    machine = std::make_unique<UiMachine>();
    ForgetWindowSettings();
  }
}

TEST_F(Lists, GridClicksChooseTheEditedListAndDoubleClicksTheRunningOneWhenAllowed) {
  ASSERT_NO_FATAL_FAILURE(Open());
  RynListManager& lists = main->Lists();
  lists.GridCellClick(1, ChnItemList::kColSelect, 0);  // already edited: only the list's own click
  EXPECT_EQ(lists.EditedIndex(), 1);
  EXPECT_FALSE(main->Gr1Label[7]->isEnabled());
  lists.GridCellClick(0, ChnItemList::kColName, 0);  // another column: no change
  EXPECT_EQ(lists.EditedIndex(), 1);
  lists.GridCellClick(0, ChnItemList::kColSelect, 0);
  EXPECT_EQ(lists.EditedIndex(), 0);
  EXPECT_TRUE(main->Gr1Label[7]->isEnabled());
  EXPECT_FALSE(main->GrLabel[7]->isEnabled());

  lists.GridCellDblClick(0, ChnItemList::kColRunning, 0);  // "ActiveByDblClick" off
  EXPECT_EQ(lists.RunningIndex(), 1);
  main->ActiveByDblClick.SetInt(1);
  lists.GridCellDblClick(1, ChnItemList::kColRunning, 0);  // the running list: nothing switches
  EXPECT_EQ(lists.RunningIndex(), 1);
  lists.GridCellDblClick(0, ChnItemList::kColRunning, 0);
  EXPECT_EQ(lists.RunningIndex(), 0);
  main->MoveEditToActive.SetInt(1);
  lists.SwitchRunningList();
  EXPECT_EQ(lists.RunningIndex(), 1);
  EXPECT_EQ(lists.EditedIndex(), 1);
}

TEST_F(Lists, ItemButtonsInsertTheirKindArgumentDurationAndFade) {
  ASSERT_NO_FATAL_FAILURE(Open([](TRynMainForm& m) { m.LogoFadeDuration.SetInt(300); }));
  struct Row {
    TRynButton* TRynMainForm::*button;
    std::int32_t kind, argument, duration, fade;
  } rows[] = {
      {&TRynMainForm::ItemPause, ikPause, 0, 1000, 0},
      {&TRynMainForm::ItemVideo1, ikVideo, 1, 1000, 100},
      {&TRynMainForm::ItemVideo2, ikVideo, 2, 1000, 100},
      {&TRynMainForm::ItemDef1, ikDefault, 1, 1000, 100},
      {&TRynMainForm::ItemDef2, ikDefault, 2, 1000, 100},
      {&TRynMainForm::ItemLogoOn, ikLogoOn, 0, 1000, 300},
      {&TRynMainForm::ItemLogoOff, ikLogoOff, 0, 1000, 300},
      {&TRynMainForm::ItemSoundOff, ikSoundOff, 0, 0, 0},
      {&TRynMainForm::ItemTitleOff, ikTitleOff, 0, 0, 0},
      {&TRynMainForm::ItemAuxOn, ikAuxOn, 0, 0, 0},
      {&TRynMainForm::ItemAuxOff, ikAuxOff, 0, 0, 0},
      {&TRynMainForm::ItemWaitFinish, ikPauseAllFinish, 0, 0, 0},
  };
  ChnItemList& edited = main->Lists().Edited();
  main->Input2.SetItem(0, 1);
  main->InputSettingsChanged();
  for (const Row& r : rows) {
    (main.get()->*r.button)->ClickNow();
    const ChnItem* item = edited.Selected();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->kind, r.kind) << (main.get()->*r.button)->objectName().toStdString();
    EXPECT_EQ(item->argument, r.argument) << item->kind;
    if (item->TakesDuration()) EXPECT_EQ(item->duration, r.duration) << item->kind;
    if (item->TakesFade()) EXPECT_EQ(item->fade, r.fade) << item->kind;
  }
  // Replace mode puts the next item in place of the selected one.
  const std::int32_t count = edited.Count();
  main->SetReplace->ClickNow();
  EXPECT_EQ(main->InsertMode.GetInt(), 0);
  main->ItemPause->ClickNow();
  EXPECT_EQ(edited.Count(), count);
  main->SetInsert->ClickNow();
  EXPECT_EQ(main->InsertMode.GetInt(), 1);
  main->ItemWaitOperator->ClickNow();
  EXPECT_EQ(edited.Selected()->kind, ikWaitOperator);
}

TEST_F(Lists, ErasingOrReplacingTheRunningListAsksFirst) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ChnItemList& running = main->Lists().Running();
  main->ItemPause->ClickNow();
  const std::int32_t count = running.Count();
  answer = 0;  // No
  main->EraseList->ClickNow();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(running.Count(), count);
  EXPECT_FALSE(main->Lists().LoadEditList(aStrd(WaitTimeList(*machine->root))));
  EXPECT_EQ(running.Count(), count);
  answer = 1;
  main->EraseList->ClickNow();
  EXPECT_EQ(running.Count(), 2);  // a wait operator and a summary line remain
  // The other list is erased without a question.
  boxes.clear();
  main->Lists().SetEditList(0);
  main->EraseList->ClickNow();
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Lists, NamesWithLineBreaksOrControlCharactersAreRefused) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ChnItemList& edited = main->Lists().Edited();
  const std::int32_t count = edited.Count();
  for (const char* name : {"/media/a\nb.422", "/media/a\rb.422", "/media/\x1b[2Jx.422", "/media/tab\t.422"}) {
    boxes.clear();
    EXPECT_FALSE(main->Lists().InsertFile(ChnItemList::kPagePicture, aStrd(name), 0, 0)) << name;
    EXPECT_EQ(boxes.size(), 1u);
  }
  EXPECT_FALSE(main->Lists().LoadEditList("/media/x\n.ryn"));
  // A list file whose lines carry a control character is not loaded.
  const std::string hostile = machine->root->File("hostile.ryn");
  std::ofstream(hostile, std::ios::binary) << ItemLine(ikWaitOperator, 0, "")
                                           << ItemLine(ikPicture, 0, "/media/a\x1b[2Jb.422", 1000);
  boxes.clear();
  main->Lists().SetEditList(0);
  EXPECT_FALSE(main->Lists().LoadEditList(aStrd(hostile)));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0], ::testing::HasSubstr("Line 2 of the play list"));
  main->Lists().SetEditList(1);
  EXPECT_EQ(edited.Count(), count);
  const std::string safe = GreyPicture(machine->root->File("safe.422"), 90);
  EXPECT_TRUE(main->Lists().InsertFile(ChnItemList::kPagePicture, aStrd(safe), 1000, 0));
  EXPECT_EQ(edited.Count(), count + 1);
  EXPECT_EQ(edited.Selected()->text.Strd().Str(), safe);
  EXPECT_TRUE(IsSafeFileName("/media/Ünïcode name.422"));
}

// A list file is read once: the list that loads is the file as it was
// checked, even when it is rewritten while the operator is asked whether to
// replace the running list.
TEST_F(Lists, AListFileRewrittenWhileTheOperatorIsAskedLoadsAsItWasChecked) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::string path = WaitTimeList(*machine->root);
  onBox = [&path] {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << ItemLine(ikPicture, 0, "/media/a\x1b[2Jb.422", 1000);
  };
  answer = 1;
  ASSERT_TRUE(main->Lists().LoadEditList(aStrd(path)));
  ASSERT_EQ(boxes.size(), 1u) << "the question alone";
  EXPECT_THAT(boxes[0], ::testing::HasSubstr("This list is the running list."));
  const ChnItemList& edited = main->Lists().Edited();
  ASSERT_GE(edited.Count(), 2);
  EXPECT_EQ(edited.Item(0)->kind, ikWaitTime);
  EXPECT_EQ(edited.Item(1)->kind, ikVideo);
  for (std::int32_t row = 0; row < edited.Count(); ++row)
    EXPECT_EQ(edited.Item(row)->text.Strd().Str().find('\x1b'), std::string::npos) << "row " << row;
}

// "Open list" through its file dialog: each refusal gives its one box and
// nothing more; only a list that cannot be read says so.
TEST_F(Lists, OpeningAListGivesOneBoxForOneRefusal) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::string good = WaitTimeList(*machine->root), hostile = machine->root->File("hostile.ryn");
  std::ofstream(hostile, std::ios::binary) << ItemLine(ikPicture, 0, "/media/a\x1b[2Jb.422", 1000);
  struct Case {
    const char* what;
    std::string file;
    int answer;
    std::vector<std::string> boxes;
  } cases[] = {
      {"No to replacing the running list", good, 0,
       {"Play list: The list is replaced by the play list file.\nThis list is the running list.\nGo on?"}},
      {"a control character", hostile, 1,
       {"Play list: Line 1 of the play list holds a control character:\n" + hostile + "\nThe list is not loaded."}},
  };
  for (const Case& c : cases) {
    boxes.clear();
    answer = c.answer;
    // The operator types the name into the dialog once it is open.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&poll, file = c.file] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      poll.stop();
      if (auto* list = dialog->findChild<QListView*>("listView")) list->selectionModel()->clear();
      dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(file));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    poll.start(0);
    main->LoadList->ClickNow();
    EXPECT_EQ(boxes, c.boxes) << c.what;
  }
}

// A list that cannot be saved (its folder gone) gives one box, saying which
// file and why.
TEST_F(Lists, AListThatCannotBeSavedGivesOneBoxSayingWhichFileAndWhy) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::string path = machine->root->File("gone/evening.ryn");
  boxes.clear();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    poll.stop();
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(path));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  poll.start(0);
  main->SaveList->ClickNow();
  ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_EQ(boxes[0].rfind("Play list: The play list could not be saved:\n" + path + "\nAPI error 3", 0), 0u)
      << boxes[0];
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace vantor::testing
