// Texts of form components in the form-text convention ("#key;default"):
// bound once when a form is built, applied again whenever the language
// changes. The form components implement aFormTextTarget.
#pragma once

#include <cstdint>
#include <string>

#include "framework/strings.h"

class aFormTextTarget {
 public:
  enum Kind { kControl = 0, kMenuItem = 1, kOpenDialog = 2 };
  virtual ~aFormTextTarget() = default;
  virtual Kind FormTextKind() const = 0;
  // A control's caption or contents, a menu item's caption, a dialog's filter.
  virtual std::string GetFormText() const = 0;
  virtual void SetFormText(aStrd text) = 0;
  virtual std::string GetHint() const { return std::string(); }
  virtual void SetHint(aStrd) {}
  virtual void SetEnabled(bool) {}
};

struct aCtlEntry {
  std::int32_t kind = -1;
  aFormTextTarget* component = nullptr;
  std::int32_t text = 0;
  std::int32_t hint = 0;
};

// True when the component's text or hint is a translatable form text.
bool BindFormText(aCtlEntry& entry, aFormTextTarget* component);
void ApplyFormText(const aCtlEntry& entry);

// Enables or disables up to 16 components; null ones are skipped.
void EnableControls(bool enabled, aFormTextTarget* c1, aFormTextTarget* c2 = nullptr,
                    aFormTextTarget* c3 = nullptr, aFormTextTarget* c4 = nullptr, aFormTextTarget* c5 = nullptr,
                    aFormTextTarget* c6 = nullptr, aFormTextTarget* c7 = nullptr, aFormTextTarget* c8 = nullptr,
                    aFormTextTarget* c9 = nullptr, aFormTextTarget* c10 = nullptr, aFormTextTarget* c11 = nullptr,
                    aFormTextTarget* c12 = nullptr, aFormTextTarget* c13 = nullptr, aFormTextTarget* c14 = nullptr,
                    aFormTextTarget* c15 = nullptr, aFormTextTarget* c16 = nullptr);
