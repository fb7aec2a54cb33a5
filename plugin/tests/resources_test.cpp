// The plug-in's resource records as the editor reads them from the file, and
// the reader's checks on records that lie out of bounds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "emu/hosts/plugin_resources.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/headless.h"
#include "platform/win/elf_section.h"
#include "formats/plugin/resource_image.h"
#include "plugin/tests/effect_fixture.h"

namespace {

using vantor::emu::DialogResource;
using vantor::emu::PluginResources;

// Two zero bytes, the text, then `zeros` zero bytes.
std::vector<BYTE> Bytes(const std::string& s, std::size_t zeros) {
  // The vector starts out all zero, so only the text needs copying, from index 2 on. Bytes("WI09",
  // 1) is 7 bytes: 00 00, the four characters, 00.
  std::vector<BYTE> v(2 + s.size() + zeros, 0);
  std::copy(s.begin(), s.end(), v.begin() + 2);
  return v;
}

TEST(FxResources, TheEditorFindsTheEffectsRecordsInTheFile) {
  PluginResources r;
  std::string error;
  ASSERT_TRUE(vantor::emu::ReadPluginResources(fxtest::PluginPath(), r, error)) << error;
  // Text returns the bare string. The raw TEXT record 1000 below also holds two zero bytes in
  // front and three behind, so both views of it are checked.
  EXPECT_EQ(r.Text(1000), "Alpha Replace");
  EXPECT_EQ(r.Text(1001), "Component of Image B replaces/adds alpha component of Image A.");
  struct Expected {
    const char* type;
    std::uint32_t id;
    std::vector<BYTE> data;
  };
  const Expected expected[] = {
      {"TYPE", 1000, Bytes("XFPS", 0)},
      {"TEXT", 1000, Bytes("Alpha Replace", 3)},
      {"TEXT", 1001, Bytes("Component of Image B replaces/adds alpha component of Image A.", 1)},
      {"FOPT", 1000, {0x00, 0x00, 0xFF, 0x08, 0x0B, 0x01, 0x01, 0x01, 0x00, 0x00}},
      {"FXVS", 1000, {0x00, 0x00, 0x02, 0x00}},
      {"FXDF", 5, Bytes("WI09", 1)},
      {"FXDF", 10, Bytes("WI08", 1)},
  };
  for (const Expected& e : expected) {
    // Type and id together make the key: TYPE, TEXT, FOPT and FXVS each have a record 1000. The
    // assertion below ends the test before a null result is dereferenced.
    const auto* rec = r.Find(e.type, e.id);
    ASSERT_NE(rec, nullptr) << e.type << " " << e.id;
    EXPECT_EQ(rec->data, e.data) << e.type << " " << e.id;
  }
  // The loop cannot notice a surplus record, so the total is checked too: the seven rows plus
  // DIALOG 1000 make 8. A record added to the plug-in needs a row here.
  EXPECT_EQ(r.records.size(), std::size(expected) + 1) << "and the dialog";
}

// The DIALOG record describes the dialog the effect shows.
TEST(FxResources, TheDialogRecordIsTheDialogShown) {
  PluginResources r;
  std::string error;
  ASSERT_TRUE(vantor::emu::ReadPluginResources(fxtest::PluginPath(), r, error)) << error;
  const auto* rec = r.Find("DIALOG", 1000);
  ASSERT_NE(rec, nullptr);
  DialogResource d;
  ASSERT_TRUE(vantor::emu::DecodeDialog(rec->data, d, error)) << error;
  EXPECT_EQ(d.caption, "Alpha Replace");
  EXPECT_EQ(d.font, "Helv");
  EXPECT_EQ(d.points, 8);
  EXPECT_EQ(d.cx, 132);
  EXPECT_EQ(d.cy, 94);
  std::vector<std::pair<int, std::string>> controls;
  for (const auto& it : d.items) {
    controls.emplace_back(it.id, it.text);
    // Id -1 marks the static text; the other items, radios and push buttons alike, are of class
    // BUTTON.
    EXPECT_EQ(it.className, it.id == -1 ? "STATIC" : "BUTTON") << it.id;
    // The button kind is only part of the style word, so the other style bits are masked off
    // before comparing.
    if (it.id >= 1001 && it.id <= 1006) {
      EXPECT_EQ(it.style & BS_TYPEMASK, BS_AUTORADIOBUTTON) << it.id;
    }
  }
  // Compared as a whole list, so the order of the items in the record counts as well as their ids
  // and texts.
  const std::vector<std::pair<int, std::string>> expected = {
      {-1, "Select Image B component which will be Alpha component of Image A."},
      {1001, "Blue"},
      {1002, "Green"},
      {1003, "Red"},
      {1004, "Alpha"},
      {1005, "Not Alpha"},
      {1006, "Luminance (Y)"},
      {IDOK, "OK"},
      {IDCANCEL, "Cancel"}};
  EXPECT_EQ(controls, expected);

  // The dialog the effect shows has the same caption and control texts.
  std::string plugError;
  auto plugin = vantor::emu::EffectPlugin::Open(fxtest::PluginPath(), plugError);
  ASSERT_NE(plugin, nullptr) << plugError;
  // Counts the comparisons made inside the driver. If the driver never ran, its expectations would
  // pass unnoticed, but this would stay 0.
  int checked = 0;
  vantor::gui::SetDialogDriver([&](HWND dlg, int id) {
    EXPECT_EQ(id, 1000);
    EXPECT_EQ(vantor::gui::Caption(dlg), d.caption);
    for (const auto& [control, text] : expected) {
      // The static text has no id of its own to look up, which leaves eight of the nine entries to
      // compare.
      if (control < 0) continue;
      EXPECT_EQ(vantor::gui::Text(dlg, control), text);
      ++checked;
    }
    // The dialog is modal, so the setup call below returns only once a button ends it. Cancel also
    // gives the result 1.
    vantor::gui::Click(dlg, IDCANCEL);
  });
  vantor::emu::EffectInstance effect;
  EXPECT_EQ(plugin->Call(kSelectorSetup, effect.effect()), 1);
  vantor::gui::ResetHeadless();
  EXPECT_EQ(checked, 8);
}

TEST(FxResources, RecordsOutOfBoundsAreRefused) {
  std::string image;
  ASSERT_TRUE(vantor::win::ReadFileSection(fxtest::PluginPath(), kResourceSection, 1 << 20, image));
  // Takes the image by value, so each case damages its own copy. The value goes in low byte first:
  // 0x10000000 is written as 00 00 00 10.
  auto put32 = [](std::string s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  // The record entries follow the header. The cases below damage the first one, with its data
  // offset at byte 12 and its data size at byte 16.
  const std::size_t firstEntry = kResourceHeaderSize;
  struct Case {
    const char* what;
    std::string image;
  };
  // The values sit on the edges: a section size one byte too large, and a data offset equal to the
  // image length. The size 0xFFFFFFF0 would wrap in a 32-bit sum: 0x40 + 0xFFFFFFF0 gives 0x30,
  // which looks in range.
  const Case cases[] = {
      {"cut inside the header", image.substr(0, 10)},
      {"wrong magic", "X" + image.substr(1)},
      {"more records than fit", put32(image, 8, 0x10000000)},
      {"size beyond the section", put32(image, 12, static_cast<std::uint32_t>(image.size() + 1))},
      {"record data past the end", put32(image, firstEntry + 12, static_cast<std::uint32_t>(image.size()))},
      {"record size past the end", put32(image, firstEntry + 16, 0xFFFFFFF0u)},
      {"cut before the last record's data", image.substr(0, image.size() - 8)},
  };
  for (const Case& c : cases) {
    PluginResources r;
    std::string error;
    EXPECT_FALSE(vantor::emu::ParseResourceImage(c.image, r, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }

  // The dialog record cut anywhere is refused.
  PluginResources whole;
  std::string error;
  ASSERT_TRUE(vantor::emu::ParseResourceImage(image, whole, error));
  const auto dialog = whole.Find("DIALOG", 1000)->data;
  // The prefixes run from empty up to two bytes short of the whole record.
  for (std::size_t n = 0; n < dialog.size() - 1; ++n) {
    DialogResource d;
    EXPECT_FALSE(vantor::emu::DecodeDialog(std::vector<BYTE>(dialog.begin(), dialog.begin() + n), d, error)) << n;
  }

  // Random damage never reads out of bounds (the sanitizer build watches).
  std::mt19937 rng(23);
  // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
  for (int round = 0; round < 2000; ++round) {
    // A fresh copy each round keeps damage from piling up until no image parses.
    std::string damaged = image;
    for (int k = 0; k < 4; ++k) damaged[rng() % damaged.size()] = static_cast<char>(rng());
    // Every third round also cuts the image, to anything from 0 bytes to one less than its length.
    if (round % 3 == 0) damaged.resize(rng() % damaged.size());
    PluginResources r;
    // Either outcome is fine here; a refused image just has no records to go on with.
    if (!vantor::emu::ParseResourceImage(damaged, r, error)) continue;
    // Records of all types go through the dialog decoder, so it also meets data that was never a
    // dialog. Its result is ignored, since only the memory accesses matter.
    for (const auto& rec : r.records) {
      DialogResource d;
      vantor::emu::DecodeDialog(rec.data, d, error);
      r.Text(rec.id);
    }
  }
}

// A library without the records is not loaded as a plug-in.
TEST(FxResources, FilesWithoutRecordsAreNotPlugins) {
  const std::string lib = vantor::testing::LibDir();
  struct Case {
    std::string path, reason;
  };
  // One case for each stage of opening: a library without records, a file that is no library, and
  // a path that does not exist. The second needs the library folder to lie directly below the
  // build folder.
  const Case cases[] = {
      {lib + "/PREMINFO.so", "no plug-in resources"},
      {lib + "/../CMakeCache.txt", "not a plug-in library"},
      {lib + "/no-such-plugin.so", "cannot be read"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(vantor::emu::EffectPlugin::Open(c.path, error), nullptr) << c.path;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
