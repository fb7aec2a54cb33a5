/*
 * Moves setting values between text and their typed form, and from one value to another. Text is
 * the common ground: values of different kinds exchange contents through GetText and SetText,
 * while two integers or two lists copy their fields directly. Assign takes over the current value
 * only, whereas Copy also takes the default where the kind keeps one.
 */
#include "framework/settings_values.h"

#include <string>

void aClValue::Assign(aClValue* other) {
  if (!other || other == this) return;
  std::string text = other->GetText().Str();  // the other's view may live in the ring
  SetText(aStrd(text));
}

void aClValue::Reset() {
  std::string text = GetDefaultText().Str();
  SetText(aStrd(text));
}

// ---- integer ----------------------------------------------------------------------
aClInt::aClInt(std::int32_t value, std::int32_t minimum, std::int32_t maximum)
    : cur_(Limit(value, minimum, maximum)), def_(cur_), min_(minimum), max_(maximum) {}

aStrd aClInt::GetText() { return IntText(cur_, 0); }
aStrd aClInt::GetDefaultText() { return IntText(def_, 0); }

// The words are tried first, then a leading number; a text that starts with neither, even one with
// a blank before its digits, keeps the current value. Each result passes SetValue, so "on" with
// limits 5 to 9 gives 5.
void aClInt::SetText(aStrd text) {
  if (SameText(text, "off") || SameText(text, "false")) {
    SetValue(0);
    return;
  }
  if (SameText(text, "on") || SameText(text, "true")) {
    SetValue(1);
    return;
  }
  aScanString scan(text);
  SetValue(scan.ReadInt(cur_));
}

// Takes only the number and applies this value's own limits; a null pointer fails the cast and is
// dropped by the base.
void aClInt::Assign(aClValue* other) {
  if (auto* i = dynamic_cast<aClInt*>(other)) {
    SetValue(i->cur_);
    return;
  }
  aClValue::Assign(other);
}

void aClInt::Copy(aClValue* other) {
  if (!other || other == this) return;
  if (auto* i = dynamic_cast<aClInt*>(other)) {
    cur_ = i->cur_;
    def_ = i->def_;
    min_ = i->min_;
    max_ = i->max_;
    return;
  }
  // The limits are opened first so that the foreign texts are not held to the old range. The
  // default text is set before the current one because def_ is picked up from cur_.
  min_ = INT32_MIN;
  max_ = INT32_MAX;
  std::string defText = other->GetDefaultText().Str();
  std::string text = other->GetText().Str();
  SetText(aStrd(defText));
  def_ = cur_;
  SetText(aStrd(text));
}

// ---- list of integers --------------------------------------------------------------------
aClArray::aClArray(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e, std::int32_t f,
                   std::int32_t g, std::int32_t h, std::int32_t i, std::int32_t j, std::int32_t k, std::int32_t l,
                   std::int32_t m, std::int32_t n, std::int32_t o, std::int32_t p) {
  const std::int32_t v[16] = {a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p};
  Fill(v, 16);
}

void aClArray::SetItems(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e,
                        std::int32_t f, std::int32_t g, std::int32_t h, std::int32_t i, std::int32_t j,
                        std::int32_t k, std::int32_t l, std::int32_t m, std::int32_t n, std::int32_t o,
                        std::int32_t p) {
  const std::int32_t v[16] = {a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p};
  items_.SetCountLower(0);
  Fill(v, 16);
}

void aClArray::Fill(const std::int32_t* values, int n) {
  for (int i = 0; i < n; ++i)
    if (values[i] != kNoItem) items_.Add(values[i]);
}

aStrd aClArray::GetText() {
  text_.Clear();
  for (std::int32_t i = 0; i < items_.Count(); ++i) {
    if (i) text_.AppendChar(' ');
    text_.Append(IntText(items_[i], 0));
  }
  return text_.ZStrd();  // NUL-terminated like the other number texts
}

// Only the blank separates numbers. Any other control byte or a byte above 127
// ends the list: such a text was not written by us.
void aClArray::SetText(aStrd text) {
  std::string copy = text.Str();  // the text may be our own cached text
  aScanString scan{aStrd(copy)};
  // Items are overwritten in place, so "7 8" over 1 2 3 leaves 7 8 3.
  for (std::int32_t i = 0;; ++i) {
    scan.SkipSpaces();
    if (scan.Remaining() <= 0) break;
    unsigned char c = static_cast<unsigned char>(scan.Peek());
    if (c < 33 || c > 127) break;
    if (i < items_.Count())
      items_[i] = scan.ReadInt(items_[i]);
    else
      items_.Add(scan.ReadInt(0));
    // Moves past the rest of the word: without it "x" would never be consumed and the loop would
    // not end. "12ab 5" gives 12 and 5.
    scan.SkipWord();
  }
}

void aClArray::Assign(aClValue* other) {
  // The list is emptied before the copy, so assigning it to itself must stop here.
  if (!other || other == this) return;
  if (auto* a = dynamic_cast<aClArray*>(other)) {
    items_.SetCountLower(0);
    for (std::int32_t i = 0; i < a->items_.Count(); ++i) items_.Add(a->items_[i]);
    return;
  }
  aClValue::Assign(other);
}

void aClArray::SetCount(std::int32_t n) {
  if (n < 0) n = 0;
  if (items_.Count() >= n) {
    items_.SetCountLower(n);
    return;
  }
  // A failed Add ends the loop, which would otherwise never reach n.
  while (items_.Count() < n)
    if (!items_.Add(0)) break;
}

bool aClArray::SetItem(std::int32_t i, std::int32_t v) {
  if (i < 0 || i >= items_.Count()) return false;
  items_[i] = v;
  return true;
}

// ---- text ---------------------------------------------------------------------------------
aClString::aClString(aStrd text) {
  cur_.Assign(text);
  def_.Assign(text);
}

void aClString::Copy(aClValue* other) {
  if (!other || other == this) return;
  std::string text = other->GetText().Str();
  std::string defText = other->GetDefaultText().Str();
  cur_.Assign(aStrd(text));
  def_.Assign(aStrd(defText));
}
