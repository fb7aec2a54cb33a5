/*
 * Ties a component's texts to message numbers so that they can be set again in another language.
 * BindFormText reads the texts once and stores their numbers in the entry; ApplyFormText turns the
 * numbers back into current texts. Number 0 means nothing to apply. An entry holds a bare pointer,
 * so the component must live as long as the entry is used.
 */
#include "framework/form_text.h"

#include "framework/translation.h"

namespace {
std::int32_t Register(const std::string& text) { return text.empty() ? 0 : RegisterFormText(aStrd(text)); }
}  // namespace

bool BindFormText(aCtlEntry& entry, aFormTextTarget* component) {
  // Reset first, so a failed bind leaves kind -1 and ApplyFormText skips the entry.
  entry = aCtlEntry{};
  if (!component) return false;
  entry.component = component;
  entry.kind = component->FormTextKind();
  if (entry.kind < aFormTextTarget::kControl || entry.kind > aFormTextTarget::kOpenDialog) {
    entry.kind = -1;
    return false;
  }
  entry.text = Register(component->GetFormText());
  // An open dialog never gets a hint, so its GetHint is not even called.
  entry.hint = entry.kind == aFormTextTarget::kOpenDialog ? 0 : Register(component->GetHint());
  return entry.text != 0 || entry.hint != 0;
}

void ApplyFormText(const aCtlEntry& entry) {
  if (!entry.component || entry.kind < aFormTextTarget::kControl || entry.kind > aFormTextTarget::kOpenDialog)
    return;
  // Copies: the component may keep the view, and message texts can change with the language.
  if (entry.text) entry.component->SetFormText(aStrd(MessageText(entry.text).Str()));
  if (entry.hint && entry.kind != aFormTextTarget::kOpenDialog)
    entry.component->SetHint(aStrd(MessageText(entry.hint).Str()));
}

void EnableControls(bool enabled, aFormTextTarget* c1, aFormTextTarget* c2, aFormTextTarget* c3,
                    aFormTextTarget* c4, aFormTextTarget* c5, aFormTextTarget* c6, aFormTextTarget* c7,
                    aFormTextTarget* c8, aFormTextTarget* c9, aFormTextTarget* c10, aFormTextTarget* c11,
                    aFormTextTarget* c12, aFormTextTarget* c13, aFormTextTarget* c14, aFormTextTarget* c15,
                    aFormTextTarget* c16) {
  aFormTextTarget* all[16] = {c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16};
  for (aFormTextTarget* c : all)
    if (c) c->SetEnabled(enabled);
}
