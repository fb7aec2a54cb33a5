// The form helper: placement clamps, splitters in percent and re-docking,
// header widths, font texts, scale, translated texts, key routing to
// windowless controls, the settings' start and save, and the file dialogs.
#include "framework/gui/form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/gui/draw_grid.h"
#include "framework/registry_store.h"
#include "framework/translation.h"
#include "platform/win/message.h"
#include "vantor/testing/temp_root.h"

namespace {

using vantor::testing::TempRootTest;

const char kRoot[] = "Software\\Velmora\\Vantor\\GuiTests";

void WriteSetting(const std::string& form, const char* name, const char* value) {
  HKEY key = nullptr;
  std::string path = std::string(kRoot) + "\\" + form;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(strlen(value) + 1));
  RegCloseKey(key);
}

std::string ReadSetting(const std::string& form, const char* name) {
  HKEY key = nullptr;
  std::string path = std::string(kRoot) + (form.empty() ? "" : "\\" + form);
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  std::string text;
  if (!ReadRegistryText(key, name, text)) text = "<no value>";
  RegCloseKey(key);
  return text;
}

aClApp& App() {
  aAppInit init;
  return *aClApp::Instance();
}

class FwGuiForm : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    App();
  }
};

TEST(FwGuiPercent, RoundsAndLimits) {
  EXPECT_EQ(PercentOf(50, 200), 25);
  EXPECT_EQ(PercentOf(1, 3), 33);
  EXPECT_EQ(PercentOf(2, 3), 67);
  EXPECT_EQ(PercentOf(500, 200), 100);
  EXPECT_EQ(PercentOf(0, 0), 0);
  EXPECT_EQ(PercentOf(5, 0), 100) << "a width below 1 counts as 1";
  EXPECT_EQ(FromPercent(33, 300), 99);
  EXPECT_EQ(FromPercent(50, 301), 151);
  EXPECT_EQ(FromPercent(0, 300), 0);
  EXPECT_EQ(FromPercent(100, 300), 300);
}

TEST(FwGuiFontText, ParsesEveryPart) {
  struct Case {
    const char* text;
    const char* name;
    int size, charset;
    bool bold, italic;
  } cases[] = {
      {"\"Arial\", 10, ch204, Bold Italic", "Arial", 10, 204, true, true},
      {"\"Say \"\"Hi\"\"\", 9", "Say \"Hi\"", 9, 1, false, false},
      {"\"Tahoma\", 12, ch0, Italic", "Tahoma", 12, 0, false, true},
      {"\"Tahoma\"", "Tahoma", 8, 1, false, false},
      {"\"Tahoma\",", "Tahoma", 8, 1, false, false},
      {"\"X\", 2", "X", 4, 1, false, false},
      {"\"X\", 500, ch999", "X", 100, 255, false, false},
      {"Arial, 14, bold", "", 14, 1, true, false},
      {"\"X\", 10, ch, BOLD", "X", 10, 1, true, false},
  };
  for (const Case& c : cases) {
    aFontSpec s = ParseFontText(c.text);
    EXPECT_EQ(s.name, c.name) << c.text;
    EXPECT_EQ(s.size, c.size) << c.text;
    EXPECT_EQ(s.charset, c.charset) << c.text;
    EXPECT_EQ(s.bold, c.bold) << c.text;
    EXPECT_EQ(s.italic, c.italic) << c.text;
  }
  aFontSpec spec{"Say \"Hi\"", 11, 204, true, true};
  EXPECT_EQ(FontText(spec), "\"Say \"\"Hi\"\"\", 11, ch204, Bold Italic");
  aFontSpec back = ParseFontText(aStrd(FontText(spec)));
  EXPECT_EQ(back.name, spec.name);
  EXPECT_EQ(back.size, 11);
  EXPECT_TRUE(back.bold && back.italic);
  EXPECT_EQ(FontText(aFontSpec{"A", 8, 1, false, true}), "\"A\", 8, ch1, Italic");
}

// A place is kept with the whole window on the screen; a size the person made (the record's seventh
// number: the scale it was made at) is kept, within the screen; any other size in a record (an
// earlier version's, one below 20 pixels, a fixed form's) gives way to the form's own.
TEST_F(FwGuiForm, PlacementIsKeptWholeOnTheScreen) {
  const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* name;
    std::string position;
    bool fixed;
    QRect expected;
  } cases[] = {
      {"Inside", "30 40 330 240 0 1 100", false, QRect(30, 40, 300, 200)},
      {"OffRight", "5000 10 5300 210 0 1 100", false, QRect(room.right() + 1 - 300, 10, 300, 200)},
      {"OffBottom", "10 5000 110 5100 0 1 100", false, QRect(10, room.bottom() + 1 - 100, 100, 100)},
      {"OffLeftTop", "-500 -400 -400 -300 0 1 100", false, QRect(room.left(), room.top(), 100, 100)},
      {"TitleAbove", "10 -20 310 180 0 1 100", false, QRect(10, room.top(), 300, 200)},
      {"Huge", "40 50 9040 9050 0 1 100", false, room},
      {"Tiny", "10 10 15 12 0 1 100", false, QRect(10, 10, 200, 100)},
      {"Fixed", "10 10 500 500 0 1 100", true, QRect(10, 10, 200, 100)},
      {"Earlier", "30 40 330 240 0 1", false, QRect(30, 40, 200, 100)},
  };
  for (const Case& c : cases) {
    WriteSetting(c.name, "Position", c.position.c_str());
    QWidget form;
    form.setObjectName(c.name);
    form.resize(200, 100);
    if (c.fixed) form.setFixedSize(200, 100);
    aForm helper(&form);
    EXPECT_EQ(form.geometry(), c.expected) << c.name;
  }
}

// Every scale path gives the template's size times the scale, computed from the template each time;
// a start at another scale never takes the size of the last one; the person's size is stored with
// the scale it was made at and shown in proportion at every other, with no rounding carried along.
TEST_F(FwGuiForm, ItsSizeIsTheTemplatesTimesTheScaleAndThePersonsKeepsItsScale) {
  aAppInit init;
  aClApp& app = *aClApp::Instance();
  auto start = [](const char* name) {
    auto form = std::make_unique<QWidget>();
    form->setObjectName(name);
    form->resize(680, 441);
    return form;
  };
  auto run = [&](const char* name, const std::vector<int>& scales, const std::function<void(QWidget&)>& also = {}) {
    auto form = start(name);
    auto helper = std::make_unique<aForm>(form.get());
    form->show();
    std::vector<QSize> sizes;
    for (int scale : scales) {
      app.Scale.Call(scale);
      sizes.push_back(form->size());
    }
    if (also) also(*form);
    helper.reset();  // stores, as the program's end does
    return sizes;
  };
  const auto at = [](int scale) { return QSize((680 * scale + 50) / 100, (441 * scale + 50) / 100); };
  app.Scale.SetInt(100);
  EXPECT_EQ(run("Path", {80}), std::vector<QSize>{at(80)});
  // The next start, at 80 %: the size at 80 %, then back at 100 %.
  EXPECT_EQ(run("Path", {80, 110, 90, 100, 110, 100}),
            (std::vector<QSize>{at(80), at(110), at(90), at(100), at(110), at(100)}));
  app.Scale.SetInt(100);
  EXPECT_EQ(run("Path", {100}), std::vector<QSize>{at(100)});
  // Set to 80 % while the window was closed (in another window): the next start shows it at 80 %.
  app.Scale.SetInt(80);
  EXPECT_EQ(run("Path", {80, 100}), (std::vector<QSize>{at(80), at(100)}));
  // The person sizes it at 90 %: kept at 90 %, in proportion at others, and after a start.
  app.Scale.SetInt(90);
  run("Person", {90}, [](QWidget& w) { w.resize(600, 400); });
  EXPECT_THAT(ReadSetting("Person", "Position"), ::testing::EndsWith(" 0 1 90"));
  EXPECT_EQ(run("Person", {90, 110, 90}), (std::vector<QSize>{{600, 400}, {733, 489}, {600, 400}}));
  app.Scale.SetInt(100);
}

TEST_F(FwGuiForm, AShownWindowComesBackWhereAndAsLargeAsItWasLeft) {
  QRect left, inside;
  for (int run = 0; run < 3; ++run) {
    QWidget form;
    form.setObjectName("Again");
    form.resize(200, 100);
    aForm helper(&form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    if (run == 0) {
      form.setGeometry(70, 80, 320, 180);
      left = form.frameGeometry();
      inside = form.geometry();
    } else {
      EXPECT_EQ(form.frameGeometry(), left) << "run " << run;
      EXPECT_EQ(form.geometry(), inside) << "run " << run;
    }
  }
}

TEST_F(FwGuiForm, MaximizedOnlyWithAMaximizeIcon) {
  WriteSetting("Plain", "Position", "10 10 210 110 2 1 100");
  WriteSetting("Dialog", "Position", "10 10 210 110 2 1 100");
  QWidget plain;
  plain.setObjectName("Plain");
  aForm a(&plain);
  EXPECT_TRUE(plain.windowState() & Qt::WindowMaximized);
  QWidget dialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  dialog.setObjectName("Dialog");
  aForm b(&dialog);
  EXPECT_EQ(dialog.windowState(), Qt::WindowNoState);
  EXPECT_EQ(dialog.geometry(), QRect(10, 10, 200, 100));
}

// A form with a left panel, a splitter and a client area.
struct SplitForm {
  QWidget form;
  QWidget* left;
  TSplitter* splitter;
  QWidget* client;
  explicit SplitForm(const char* name) {
    form.setObjectName(name);
    form.resize(404, 300);
    left = new QWidget(&form);
    left->setObjectName("Left");
    left->setGeometry(0, 0, 100, 300);
    SetAlign(left, alLeft);
    splitter = new TSplitter(&form, alLeft);
    splitter->setObjectName("Split");
    splitter->move(100, 0);
    client = new QWidget(&form);
    SetAlign(client, alClient);
    RealignChildren(&form);
  }
};

TEST_F(FwGuiForm, SplittersRestoreFromZeroToHundredPercent) {
  struct Case {
    const char* stored;
    int width;
  } cases[] = {{"1 0", 0}, {"1 100", 404}, {"1 50", 202}, {"1 25", 101}};
  for (const Case& c : cases) {
    WriteSetting("Split", "Split", c.stored);
    SplitForm f("Split");
    aForm helper(&f.form);
    helper.ApplySplitters();
    EXPECT_EQ(f.left->width(), c.width) << c.stored;
    EXPECT_EQ(f.left->height(), 300);
  }
}

TEST_F(FwGuiForm, MovingASplitterStoresItsPercentAndASideChangeRedocks) {
  SplitForm f("Move");
  aForm helper(&f.form);
  f.form.show();
  EXPECT_EQ(helper.FormKey().node->FindChild("Split") != nullptr, true);
  aClEntry node(helper.FormKey().node->FindChild("Split"));
  EXPECT_EQ(node.GetItem(0), 1);
  EXPECT_EQ(node.GetItem(1), PercentOf(100, 404));
  int before = f.left->width();  // restored from 25 % at the first show
  EXPECT_EQ(before, FromPercent(25, 404));
  QTest::mousePress(f.splitter, Qt::LeftButton, {}, QPoint(2, 50));
  QTest::mouseMove(f.splitter, QPoint(102, 50));
  QTest::mouseRelease(f.splitter, Qt::LeftButton, {}, QPoint(102, 50));
  EXPECT_EQ(f.left->width(), before + 100);
  EXPECT_EQ(node.GetItem(1), PercentOf(before + 100, 404));

  // Stored as a top splitter: the panel and the splitter move to the top.
  node.SetItems(2, 50);
  helper.ApplySplitters();
  EXPECT_EQ(AlignOf(f.splitter), alTop);
  EXPECT_EQ(AlignOf(f.left), alTop);
  EXPECT_EQ(f.left->geometry(), QRect(0, 0, 404, 150));
  EXPECT_EQ(f.splitter->y(), 150);
  EXPECT_EQ(f.client->y(), 150 + f.splitter->height());
}

TEST_F(FwGuiForm, HeaderWidthsKeepExtraSections) {
  WriteSetting("Heads", "Head", "40 50");
  QWidget form;
  form.setObjectName("Heads");
  auto* header = new THeaderControl(&form);
  header->setObjectName("Head");
  header->SetSections({"a", "b", "c"}, {10, 20, 30});
  int restored = 0, userResized = 0;
  header->OnSectionResize = [&](THeaderControl*, int section) { (section < 0 ? restored : userResized)++; };
  aForm helper(&form);
  EXPECT_EQ(header->SectionWidth(0), 40);
  EXPECT_EQ(header->SectionWidth(1), 50);
  EXPECT_EQ(header->SectionWidth(2), 30);
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(userResized, 0) << "widths set by code fire no user event";
}

TEST_F(FwGuiForm, ScaleKeepsProportionsAndFont) {
  QWidget form;
  form.setObjectName("Scaled");
  form.resize(400, 200);
  auto* a = new QWidget(&form);
  a->setGeometry(10, 20, 100, 50);
  auto* b = new QWidget(a);
  b->setGeometry(5, 5, 40, 20);
  int fontSize = form.font().pointSize();
  aForm helper(&form);
  aClApp& app = App();
  app.StartSettings();
  for (int scale : {200, 80, 100}) {
    app.Scale.Call(scale);
    EXPECT_EQ(helper.AppliedScale(), scale);
    EXPECT_EQ(form.size(), QSize(400 * scale / 100, 200 * scale / 100)) << scale;
    EXPECT_EQ(a->geometry(), QRect(10 * scale / 100, 20 * scale / 100, 100 * scale / 100, 50 * scale / 100)) << scale;
    EXPECT_EQ(b->geometry(), QRect(5 * scale / 100, 5 * scale / 100, 40 * scale / 100, 20 * scale / 100)) << scale;
    EXPECT_EQ(form.font().pointSize(), fontSize);
  }
}

// What a form looks like at one scale: every size the scale moves.
struct ScaledLook {
  QSize form;
  QRect child, grandchild;
  int fontSize;
  std::vector<int> columns, rows;
  int defaultRow;
  bool operator==(const ScaledLook&) const = default;
};
std::ostream& operator<<(std::ostream& o, const ScaledLook& s) {
  o << "form " << s.form.width() << "x" << s.form.height() << " child " << s.child.x() << "," << s.child.y() << " "
    << s.child.width() << "x" << s.child.height() << " grandchild " << s.grandchild.width() << "x"
    << s.grandchild.height() << " font " << s.fontSize << " columns";
  for (int c : s.columns) o << " " << c;
  o << " rows";
  for (int r : s.rows) o << " " << r;
  return o << " default row " << s.defaultRow;
}

TEST_F(FwGuiForm, AnySequenceOfScalesGivesTheSameSizesForTheSameScale) {
  // Odd sizes, which no scale divides evenly: each change rounds.
  QWidget form;
  form.setObjectName("ScaledTwice");
  form.resize(397, 283);
  auto* child = new QWidget(&form);
  child->setGeometry(13, 17, 83, 37);
  QFont own = child->font();
  own.setPointSize(7);
  child->setFont(own);
  auto* grandchild = new QWidget(child);
  grandchild->setGeometry(3, 3, 67, 21);
  auto* grid = new TADrawGrid(&form);
  grid->setGeometry(0, 100, 341, 167);
  grid->SetColCount(4);
  grid->SetRowCount(3);
  grid->SetDefaultRowHeight(21);
  const int widths[] = {22, 51, 83, 317};
  for (int c = 0; c < 4; ++c) grid->SetColWidth(c, widths[c]);
  grid->SetRowHeight(2, 33);
  auto look = [&] {
    ScaledLook s{form.size(), child->geometry(), grandchild->geometry(), child->font().pointSize(), {}, {},
                 grid->RowHeight(0)};
    for (int c = 0; c < grid->ColCount(); ++c) s.columns.push_back(grid->ColWidth(c));
    for (int r = 0; r < grid->RowCount(); ++r) s.rows.push_back(grid->RowHeight(r));
    return s;
  };
  aForm helper(&form);
  aClApp& app = App();
  app.StartSettings();
  std::map<int, ScaledLook> seen{{100, look()}};
  for (int scale : {80, 100, 200, 80, 110, 90, 200, 100, 130, 80, 100}) {
    app.Scale.Call(scale);
    ASSERT_EQ(helper.AppliedScale(), scale);
    auto [first, fresh] = seen.emplace(scale, look());
    if (!fresh) {
      EXPECT_EQ(look(), first->second) << "back at " << scale << " %";
    }
  }
  EXPECT_EQ(seen.at(200).columns, (std::vector<int>{44, 102, 166, 634}));
  EXPECT_EQ(seen.at(200).fontSize, 14);

  // A size someone sets between two changes is the size that scales from then on.
  app.Scale.Call(80);
  child->resize(120, 40);
  grid->SetColWidth(3, 200);
  app.Scale.Call(100);
  EXPECT_EQ(child->size(), QSize(150, 50));
  EXPECT_EQ(grid->ColWidth(3), 250);
  app.Scale.Call(80);
  EXPECT_EQ(child->size(), QSize(120, 40));
  EXPECT_EQ(grid->ColWidth(3), 200);
  app.Scale.Call(100);
}

// The tests' screen is 800 x 800 (offscreen, no window frames). A scale at
// which a form would not fit it gives way to the largest that does, on offer
// (a multiple of 10); a form too large even at 80 % is shown smaller, its font
// with it. Going back gives the same sizes as before.
TEST_F(FwGuiForm, AScaleAFormWouldNotFitItsScreenAtGivesWayToOneItFits) {
  const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(room.size(), QSize(800, 800));
  QWidget wide;
  wide.setObjectName("FitsTo130");
  wide.resize(600, 500);  // fits at 133 %
  auto* child = new QWidget(&wide);
  child->setGeometry(10, 20, 100, 50);
  aForm helper(&wide);
  aClApp& app = App();
  app.StartSettings();
  EXPECT_EQ(helper.FittingScale(), 133);
  EXPECT_EQ(aForm::FittingScaleOfAll(), 133);
  const int font = wide.font().pointSize();
  const struct {
    int asked, applied;
  } steps[] = {{200, 130}, {120, 120}, {130, 130}, {140, 130}, {80, 80}, {100, 100}};
  for (const auto& step : steps) {
    app.Scale.Call(step.asked);
    EXPECT_EQ(helper.AppliedScale(), step.applied) << step.asked;
    EXPECT_EQ(wide.size(), QSize(600 * step.applied / 100, 500 * step.applied / 100)) << step.asked;
    EXPECT_EQ(child->geometry(), QRect(10 * step.applied / 100, 20 * step.applied / 100, 100 * step.applied / 100,
                                       50 * step.applied / 100))
        << step.asked;
    EXPECT_EQ(wide.font().pointSize(), font);
  }

  // Larger than the screen at 80 %: shown at the scale that fits, the font as much smaller as the
  // controls are than at 80 %.
  QWidget large;
  large.setObjectName("TooLarge");
  large.resize(1264, 940);  // fits at 63 %
  aForm big(&large);
  EXPECT_EQ(aForm::FittingScaleOfAll(), 63);
  EXPECT_EQ(big.AppliedScale(), 63);
  EXPECT_TRUE(room.contains(QRect(QPoint(0, 0), large.size()))) << large.width() << "x" << large.height();
  EXPECT_NEAR(large.font().pointSizeF(), QFont().pointSizeF() * 63 / 80, 0.6);
  // The program's windows are shown at one scale: the one at which every one of them fits.
  app.Scale.Call(200);
  EXPECT_EQ(big.AppliedScale(), 63);
  EXPECT_EQ(helper.AppliedScale(), 63);
  EXPECT_EQ(wide.size(), QSize(600 * 63 / 100, 500 * 63 / 100));
  app.Scale.Call(100);
}

TEST_F(FwGuiForm, FontTextsReachEveryForm) {
  QWidget mainForm, other;
  mainForm.setObjectName("MainFont");
  other.setObjectName("OtherFont");
  QFont designed = mainForm.font();
  aForm first(&mainForm);
  aForm second(&other);
  aClApp& app = App();
  app.StartSettings();
  app.Font.Call("\"DejaVu Serif\", 14, ch204, Bold");
  EXPECT_EQ(mainForm.font().family().toStdString(), "DejaVu Serif");
  EXPECT_EQ(mainForm.font().pointSize(), 14);
  EXPECT_TRUE(mainForm.font().bold());
  EXPECT_EQ(other.font(), mainForm.font()) << "other forms take the main form's font";
  app.Font.Call(", 11, ch1, Italic");  // no name: size and style only
  EXPECT_EQ(mainForm.font().family().toStdString(), "DejaVu Serif");
  EXPECT_EQ(mainForm.font().pointSize(), 11);
  EXPECT_TRUE(mainForm.font().italic());
  EXPECT_FALSE(mainForm.font().bold());
  app.Font.Call("-- Default --");
  EXPECT_EQ(mainForm.font(), designed);
  EXPECT_EQ(other.font(), designed);
}

TEST_F(FwGuiForm, TextsAreTranslatedAndFollowTheLanguage) {
  QWidget form;
  form.setObjectName("Texts");
  form.setWindowTitle("#GuiFormTitle;Main window");
  auto* label = new QLabel("#GuiFormLabel;Start", &form);
  label->setToolTip("#GuiFormHint;Starts the list");
  auto* plain = new QLabel("plain", &form);
  int changes = 0;
  aForm helper(&form);
  helper.OnLanguageChange = {[](void* u) { ++*static_cast<int*>(u); }, &changes};
  EXPECT_EQ(form.windowTitle().toStdString(), "Main window");
  EXPECT_EQ(label->text().toStdString(), "Start");
  EXPECT_EQ(label->toolTip().toStdString(), "Starts the list");
  EXPECT_EQ(plain->text().toStdString(), "plain");
  aClApp& app = App();
  app.StartSettings();
  aTransTable& table = aTransTable::Instance();
  table.SetTexts(table.Find("GuiFormLabel"), aStrd(), "Begin");
  app.Language.SetText("-- Default --");  // a change pass without a language file
  app.Language.node->MarkChanged();
  aClNode::Notify(aClRoot::Instance().root.node);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(label->text().toStdString(), "Begin");
}

// A windowless control that answers Ctrl+F5.
class FakeButton : public QWidget, public aGraphicControl {
 public:
  using QWidget::QWidget;
  std::intptr_t WindowlessMessage(std::uint32_t message, std::intptr_t key, std::intptr_t mods) override {
    if (message != WM_KEYDOWN || key != vkF5 || mods != vkmCtrl) return 0;
    ++clicks;
    return 1;
  }
  int clicks = 0;
};

TEST_F(FwGuiForm, KeysReachWindowlessControlsAndLeaveWithTheHelper) {
  aClApp& app = App();
  int earlierSaw = 0;
  // An earlier handler that leaves its flag clear passes the key on.
  app.AddMessageHook([](void* u, aAppMessage&, bool& handled) {
    ++*static_cast<int*>(u);
    handled = false;
  }, &earlierSaw);
  QWidget form;
  form.setObjectName("Keys");
  auto* inner = new QWidget(&form);
  auto* button = new FakeButton(inner);
  button->setFocusPolicy(Qt::NoFocus);
  auto* edit = new QLabel(&form);
  edit->setFocusPolicy(Qt::StrongFocus);
  auto helper = std::make_unique<aForm>(&form);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(edit, Qt::Key_F5, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_F5);
  EXPECT_EQ(button->clicks, 1);
  EXPECT_GE(earlierSaw, 2);
  helper.reset();
  QTest::keyClick(edit, Qt::Key_F5, Qt::ControlModifier);
  EXPECT_EQ(button->clicks, 1) << "no key goes through a helper that is gone";
  app.RemoveMessageHooks(&earlierSaw);
}

TEST_F(FwGuiForm, FirstShowStartsTheSettingsAndTheLastHelperSavesThem) {
  int firstShows = 0, stores = 0;
  QPoint outer;
  {
    QWidget form;
    form.setObjectName("Life");
    form.setGeometry(30, 40, 200, 100);
    aForm helper(&form);
    helper.OnFirstShow = {[](void* u) { ++*static_cast<int*>(u); }, &firstShows};
    helper.OnStore = {[](void* u) { ++*static_cast<int*>(u); }, &stores};
    EXPECT_FALSE(aClRoot::Instance().Started());
    form.show();
    form.hide();
    form.show();
    EXPECT_TRUE(aClRoot::Instance().Started());
    EXPECT_TRUE(helper.Shown());
    EXPECT_EQ(firstShows, 1);
    form.setGeometry(50, 60, 300, 150);
    outer = form.frameGeometry().topLeft();
  }
  EXPECT_EQ(stores, 1);
  EXPECT_FALSE(aClRoot::Instance().Started());
  // The frame's top-left (where a window manager puts the window) and the inside's size, which the
  // person made at 100 %.
  const std::string left = std::to_string(outer.x()), top = std::to_string(outer.y());
  EXPECT_EQ(ReadSetting("Life", "Position"), left + " " + top + " " + std::to_string(outer.x() + 300) + " " +
                                                 std::to_string(outer.y() + 150) + " 0 1 100");
  EXPECT_EQ(ReadSetting("", "Scale"), "100");
}

TEST_F(FwGuiForm, FileDialogsStoreTheChosenPath) {
  aClEntry node;
  node.CreateString(aClEntry(), "GuiTestFile", 0);
  node.SetText(aStrd(File("old.txt")));
  vantor::testing::WriteText(File("clip.avi"), "x");
  QFileDialog dialog;
  // Answers once the dialog runs, as the operator does: the name typed into its name field.
  auto answer = [&dialog](bool accept, const std::string& file) {
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, [poll, &dialog, accept, file] {
      if (QApplication::activeModalWidget() != &dialog) return;
      poll->stop();
      poll->deleteLater();
      if (!accept) return dialog.reject();
      // The name field has the focus, so typing is what counts; nothing picked in the list.
      if (auto* list = dialog.findChild<QListView*>("listView")) list->selectionModel()->clear();
      dialog.findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(file));
      QMetaObject::invokeMethod(&dialog, "accept");
    });
    poll->start(10);
  };
  answer(false, "");
  EXPECT_EQ(SetupFileDialog(&dialog, node, "*.avi;*.mov", "Open a clip"), 0);
  EXPECT_EQ(node.Text().Str(), File("old.txt"));
  EXPECT_EQ(dialog.defaultSuffix().toStdString(), "avi");
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Open a clip");
  EXPECT_EQ(dialog.nameFilters(), (QStringList{"*.avi;*.mov (*.avi *.mov)", "*.* (*)"}));
  answer(true, File("clip.avi"));
  EXPECT_EQ(SetupFileDialog(&dialog, node, "*", ""), 1);
  EXPECT_EQ(node.Text().Str(), File("clip.avi"));
  EXPECT_EQ(dialog.defaultSuffix().toStdString(), "") << "no dot in the first mask";
}

}  // namespace
