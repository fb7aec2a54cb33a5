// The application centre: the font texts, the message dump read back through
// the language-file reader, the language list beside the program, and scale
// changes.
#include <gmock/gmock.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QSpinBox>

#include <filesystem>
#include <fstream>
#include <map>

#include "framework/app_services.h"
#include "framework/gui/application.h"
#include "framework/translation.h"
#include "playout/ui/app_centre.h"
#include "vantor/testing/temp_root.h"

namespace vantor::testing {
namespace {

// Drives the application centre form through its controls and handlers, and checks the result in
// the process-wide application object, the translation table and the form's own texts. Each test
// gets a fresh form and a temporary folder that poses as the program's folder, so the language
// files a test writes there are the ones found. Language, scale, font and program path outlive a
// test, so they are put back around each one. Where a test only sets a control's state, it calls
// the matching handler itself afterwards.
class AppCentre : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::make_unique<TempRoot>("app-centre");
    aAppInit init;
    SetProgramPath(aStrd(root->File("vntryno")));
    app()->Language.Call("-- Default --");
    app()->Scale.Call(100);
    centre = std::make_unique<TAppCenterForm>();
  }
  void TearDown() override {
    // The form goes first, so the resets below no longer reach a live window; the folder stays
    // until the fixture itself is destroyed.
    centre.reset();
    app()->Language.Call("-- Default --");
    app()->Scale.Call(100);
    app()->Font.CallDefault();
    SetProgramPath(aStrd());
  }
  static aClApp* app() { return aClApp::Instance(); }
  std::map<std::string, std::string> Translations() {
    std::map<std::string, std::string> out;
    const aTransTable& t = aTransTable::Instance();
    // Starts at 1, so entry 0 is left out, and entries without a translation are skipped: with no
    // language loaded the map is empty.
    for (std::int32_t i = 1; i < t.Count(); ++i)
      if (!t.Entry(i).translation.Empty()) out[t.Entry(i).key.name.Str()] = t.Entry(i).translation.Str();
    return out;
  }
  std::unique_ptr<TempRoot> root;
  std::unique_ptr<TAppCenterForm> centre;
};

TEST_F(AppCentre, FontDescriptionsAndTheFontLine) {
  struct Row {
    bool bold, italic;
    const char* ending;
  } rows[] = {{false, true, ", ch0, Italic"}, {true, true, ", ch0, Bold Italic"}, {true, false, ", ch0, Bold"},
              {false, false, ", ch0"}};
  // The plain row comes last, so the style words must also disappear again after bold and italic
  // were stored.
  for (const Row& r : rows) {
    QFont f("DejaVu Sans", 10);
    f.setBold(r.bold);
    f.setItalic(r.italic);
    centre->ChooseFont(f);
    const std::string stored = app()->Font.Text().Str();
    EXPECT_EQ(stored, std::string("\"DejaVu Sans\", 10") + r.ending) << stored;
  }
  // The shown line follows the form's own font and gives the family without the quotes that the
  // stored text has.
  QFont f = centre->font();
  f.setBold(true);
  f.setItalic(true);
  centre->setFont(f);
  centre->ShowFont();
  EXPECT_THAT(centre->FontMess->text().toStdString(), ::testing::EndsWith(", ch0, Bold Italic"));
  EXPECT_THAT(centre->FontMess->text().toStdString(), ::testing::StartsWith(f.family().toStdString() + ", "));
  // setChecked does not emit clicked, hence the direct call of the handler.
  centre->UseFont->setChecked(false);
  centre->UseFontClick();
  EXPECT_EQ(app()->Font.Text().Str(), "-- Default --");
  EXPECT_FALSE(centre->FontButton->isEnabled());
}

TEST_F(AppCentre, TheMessageDumpReloadsWithTheSameTranslations) {
  // The language name is the part between the program name and .lng, so this file is "First".
  // Binary mode keeps the CRLF endings as written.
  std::ofstream(root->File("vntrynoFirst.lng"), std::ios::binary)
      << "#FullVersion\r\nFassung %1 (Bau %2)\r\n;Version\r\n\r\n#Bold\r\nFett\r\n";
  app()->Language.Call("First");
  const auto first = Translations();
  ASSERT_EQ(first.at("FullVersion"), "Fassung %1 (Bau %2)");
  ASSERT_EQ(first.at("Bold"), "Fett");
  centre->RadioAll->click();
  const std::string dump = centre->ShowMemo->toPlainText().toStdString();
  // An entry is its key after #, the translation, the source text after ; and a blank line. The
  // source text is the program's own, not the shorter ";Version" of the file.
  EXPECT_THAT(dump, ::testing::HasSubstr("#FullVersion\nFassung %1 (Bau %2)\n;Version %1 (Build %2)\n\n"));
  std::ofstream(root->File("vntrynoSecond.lng"), std::ios::binary) << dump;
  // Clearing the table in between means the later match can come only from the second file, whose
  // line ends are plain LF.
  app()->Language.Call("-- Default --");
  EXPECT_TRUE(Translations().empty());
  app()->Language.Call("Second");
  EXPECT_EQ(Translations(), first);

  // With no language and only the untranslated asked for, the list is empty.
  app()->Language.Call("-- Default --");
  centre->LangBox->setCurrentIndex(0);
  centre->RadioUn->click();
  EXPECT_TRUE(centre->ShowMemo->toPlainText().isEmpty());
  centre->RadioAll->click();
  EXPECT_THAT(centre->ShowMemo->toPlainText().toStdString(), ::testing::HasSubstr("#FullVersion\n;Version"));
}

TEST_F(AppCentre, TheLanguageListShowsTheFilesBesideTheProgram) {
  for (const char* f : {"vntrynoRussian.lng", "vntrynoGerman.lng", "vntryno.lng", "other.lng"})
    std::ofstream(root->File(f)) << "#Bold\nFett\n";
  // A folder with a fitting name must not be listed as a language.
  std::filesystem::create_directories(root->File("vntrynoFolder.lng"));
  // Stored in lower case, yet the list must select "Russian", spelt as in the file name.
  app()->Language.SetText("russian");
  centre->LangBoxDropDown();
  std::vector<std::string> items;
  for (int i = 0; i < centre->LangBox->count(); ++i) items.push_back(centre->LangBox->itemText(i).toStdString());
  // The default entry leads and the names follow sorted, although the Russian file was written
  // first.
  EXPECT_EQ(items, (std::vector<std::string>{"-- Default --", "German", "Russian"}));
  EXPECT_EQ(centre->LangBox->currentText().toStdString(), "Russian");
  centre->LangBox->setCurrentIndex(1);
  centre->LangBoxChange();
  EXPECT_EQ(app()->Language.Text().Str(), "German");
  EXPECT_EQ(Translations().at("Bold"), "Fett");
}

TEST_F(AppCentre, ScaleChangesTakeEffectAndUncheckingReturnsTo100) {
  centre->UseScale->setChecked(true);
  centre->UseScaleClick();
  EXPECT_TRUE(centre->UpDownScale->isEnabled());
  centre->UpDownScale->setValue(120);
  centre->UpDownScaleClick();
  EXPECT_EQ(app()->Scale.GetInt(), 120);
  centre->ShowScale();
  // The main window does not fit this screen at 120 %: the centre says at what it is shown.
  EXPECT_EQ(centre->ScaleMess->text().toStdString(), "Scale 120%, shown at 100% to fit the screen");
  centre->UseScale->setChecked(false);
  centre->UseScaleClick();
  EXPECT_EQ(app()->Scale.GetInt(), 100);
  EXPECT_EQ(centre->UpDownScale->value(), 100);
  EXPECT_FALSE(centre->UpDownScale->isEnabled());
}

TEST_F(AppCentre, TheAboutCommandShowsTheCentre) {
  EXPECT_FALSE(centre->isVisible());
  app()->About();
  EXPECT_TRUE(centre->isVisible());
  EXPECT_THAT(centre->Info->text().toStdString(), ::testing::HasSubstr(root->File("vntryno")));
  centre->ButtonCloseClick();
  EXPECT_FALSE(centre->isVisible());
  // Works on the closed form too: the double click turns to the debug page.
  centre->Image1DblClick();
  EXPECT_EQ(centre->Pages->currentWidget(), centre->DebugPage);
}

}  // namespace
}  // namespace vantor::testing
