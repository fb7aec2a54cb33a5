// Typed values held by settings nodes: an integer with default and limits, a
// list of integers and a text with default. Each reads and writes itself as
// text, which is how the registry store saves it and how forms show it.
#pragma once

#include <cstdint>

#include "framework/containers.h"
#include "framework/strings.h"

// Base of the setting values. Text is the one form they share, so Assign and Reset as given here
// work through GetText, GetDefaultText and SetText; a kind that defines these three needs further
// overrides only for what text would lose.
class aClValue {
 public:
  // Makes a fresh value of the same kind with new; nothing of this one, such as limits or default,
  // is carried over.
  virtual aClValue* New() const = 0;
  virtual ~aClValue() = default;
  virtual aStrd GetText() { return aStrd(); }
  virtual aStrd GetDefaultText() { return aStrd(); }
  virtual void SetText(aStrd) {}
  virtual void Assign(aClValue* other);
  virtual void Reset();
  virtual void Copy(aClValue* other) { Assign(other); }
};

// Holds cur_ within min_ and max_ by sending texts, assignments and resets through SetValue, which
// a derived class can override to see them.
class aClInt : public aClValue {
 public:
  aClInt() = default;
  aClInt(std::int32_t value, std::int32_t minimum, std::int32_t maximum);
  aClValue* New() const override { return new aClInt(); }
  aStrd GetText() override;
  aStrd GetDefaultText() override;
  void SetText(aStrd text) override;
  void Assign(aClValue* other) override;
  void Reset() override { SetValue(def_); }
  void Copy(aClValue* other) override;
  virtual void SetValue(std::int32_t v) { cur_ = Limit(v, min_, max_); }

  std::int32_t Value() const { return cur_; }
  std::int32_t Default() const { return def_; }
  std::int32_t Minimum() const { return min_; }
  std::int32_t Maximum() const { return max_; }

 private:
  // Must stay declared before def_: the constructor starts def_ from the already limited cur_, so
  // 50 with limits 0 to 10 gives a default of 10.
  std::int32_t cur_ = 0;
  std::int32_t def_ = 0;
  std::int32_t min_ = INT32_MIN;
  std::int32_t max_ = INT32_MAX;
};

constexpr std::int32_t kNoItem = INT32_MIN;  // 0x80000000: argument not given

// A list without a default: GetDefaultText gives the current text and Reset leaves the items
// alone. The constructor and SetItems skip kNoItem wherever it stands, so 1, kNoItem, 3 makes a
// list of two.
class aClArray : public aClValue {
 public:
  aClArray() = default;
  aClArray(std::int32_t a, std::int32_t b = kNoItem, std::int32_t c = kNoItem, std::int32_t d = kNoItem,
           std::int32_t e = kNoItem, std::int32_t f = kNoItem, std::int32_t g = kNoItem, std::int32_t h = kNoItem,
           std::int32_t i = kNoItem, std::int32_t j = kNoItem, std::int32_t k = kNoItem, std::int32_t l = kNoItem,
           std::int32_t m = kNoItem, std::int32_t n = kNoItem, std::int32_t o = kNoItem, std::int32_t p = kNoItem);
  aClValue* New() const override { return new aClArray(); }
  aStrd GetText() override;
  aStrd GetDefaultText() override { return GetText(); }
  void SetText(aStrd text) override;
  void Assign(aClValue* other) override;
  void Reset() override {}
  void Copy(aClValue* other) override { Assign(other); }

  void SetCount(std::int32_t n);
  void SetItems(std::int32_t a = kNoItem, std::int32_t b = kNoItem, std::int32_t c = kNoItem,
                std::int32_t d = kNoItem, std::int32_t e = kNoItem, std::int32_t f = kNoItem,
                std::int32_t g = kNoItem, std::int32_t h = kNoItem, std::int32_t i = kNoItem,
                std::int32_t j = kNoItem, std::int32_t k = kNoItem, std::int32_t l = kNoItem,
                std::int32_t m = kNoItem, std::int32_t n = kNoItem, std::int32_t o = kNoItem,
                std::int32_t p = kNoItem);
  std::int32_t Count() const { return items_.Count(); }
  // An index outside the list reads as 0, so a caller cannot tell it from a stored 0.
  std::int32_t Item(std::int32_t i) const { return (i >= 0 && i < items_.Count()) ? items_[i] : 0; }
  bool SetItem(std::int32_t i, std::int32_t v);

 private:
  void Fill(const std::int32_t* values, int n);
  tArray<std::int32_t> items_{20};
  // GetText rebuilds this buffer on each call, which ends the view given out before.
  aString text_{0, 80};  // the last text given out; lists can outgrow the ring
};

// SetText and the inherited Assign and Reset change cur_ only; def_ is set by the constructors and
// Copy.
class aClString : public aClValue {
 public:
  aClString() = default;
  explicit aClString(aStrd text);
  aClValue* New() const override { return new aClString(); }
  aStrd GetText() override { return cur_.Strd(); }
  aStrd GetDefaultText() override { return def_.Strd(); }
  void SetText(aStrd text) override { cur_.Assign(text); }
  void Copy(aClValue* other) override;

 private:
  aString cur_{0, 20};
  aString def_{0, 20};
};
