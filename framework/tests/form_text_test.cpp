// Form texts bound to components and re-applied when translations change.
#include "framework/form_text.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/translation.h"

namespace {

// Stands in for a form component: the setters store what they are given, so a test can read back
// what ApplyFormText and EnableControls did.
class FakeComponent : public aFormTextTarget {
 public:
  FakeComponent(Kind kind, std::string text, std::string hint) : kind_(kind), text_(text), hint_(hint) {}
  Kind FormTextKind() const override { return kind_; }
  std::string GetFormText() const override { return text_; }
  void SetFormText(aStrd t) override { text_ = t.Str(); }
  std::string GetHint() const override { return hint_; }
  void SetHint(aStrd h) override { hint_ = h.Str(); }
  void SetEnabled(bool on) override { enabled_ = on; }

  Kind kind_;
  std::string text_, hint_;
  bool enabled_ = true;
};

// A text of the form "#key;default" is bound under its key, and the part after the semicolon is
// shown until a translation exists. A text without that form makes BindFormText return false. An
// open dialog has its filter bound but not its hint, so d.hint stays 0.
TEST(FwFormText, BindsAndAppliesTranslations) {
  FakeComponent button(aFormTextTarget::kControl, "#FtPlay;Start!", "#FtPlayHint;Starts the list");
  FakeComponent plain(aFormTextTarget::kControl, "Plain", "");
  FakeComponent dialog(aFormTextTarget::kOpenDialog, "#FtFilter;Lists|*.ryn", "#FtNeverHint;x");
  aCtlEntry b, p, d;
  EXPECT_TRUE(BindFormText(b, &button));
  EXPECT_FALSE(BindFormText(p, &plain));
  EXPECT_TRUE(BindFormText(d, &dialog));
  EXPECT_EQ(d.hint, 0);
  ApplyFormText(b);
  ApplyFormText(d);
  EXPECT_EQ(button.text_, "Start!");
  EXPECT_EQ(button.hint_, "Starts the list");
  EXPECT_EQ(dialog.text_, "Lists|*.ryn");
  // Changing the table does not touch the component. The new text shows only after ApplyFormText
  // runs again, and the same holds when translations are cleared.
  aTransTable::Instance().SetTexts(b.text, aStrd(), "Los!");
  ApplyFormText(b);
  EXPECT_EQ(button.text_, "Los!");
  aTransTable::Instance().ClearTranslations();
  ApplyFormText(b);
  EXPECT_EQ(button.text_, "Start!");
  EXPECT_FALSE(BindFormText(p, nullptr));
}

// A null among the components is skipped, and those after it are still handled.
TEST(FwFormText, EnableControlsSkipsMissingOnes) {
  FakeComponent a(aFormTextTarget::kControl, "", ""), b(aFormTextTarget::kMenuItem, "", "");
  EnableControls(false, &a, nullptr, &b);
  EXPECT_FALSE(a.enabled_);
  EXPECT_FALSE(b.enabled_);
  EnableControls(true, &b);
  EXPECT_TRUE(b.enabled_);
  EXPECT_FALSE(a.enabled_);
}

}  // namespace
