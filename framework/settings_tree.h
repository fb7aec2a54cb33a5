// The settings tree: one process-wide tree of named nodes, each optionally
// holding a typed value, with command observers (run when the node is called)
// and change observers (run by the change pass). GUI thread only.
#pragma once

#include <cstdint>

#include "framework/containers.h"
#include "framework/settings_values.h"
#include "framework/strings.h"

// Node flag masks.
enum : std::uint32_t {
  clNotify = 1u << 0,
  clChanged = 1u << 1,
  clChildChanged = 1u << 3,
  clSaveUser = 1u << 6,
  clKey = 1u << 8,
  clAllFlags = clNotify | clChanged | clChildChanged | clSaveUser | clKey,
};

class aClNode;
using aClCallback = int (*)(void* user, aClNode* node);

// Closure flag bit 0: stop after this observer.
struct aClClosure {
  aClCallback callback = nullptr;
  void* user = nullptr;
  aFlags flags;
  aClClosure* next = nullptr;
};

class aClClosureList {
 public:
  aClClosureList() = default;
  ~aClClosureList() { Clear(); }
  aClClosureList(const aClClosureList&) = delete;
  aClClosureList& operator=(const aClClosureList&) = delete;

  void Add(aClCallback cb, void* user, std::uint32_t flags = 0);
  void AddStop(aClCallback cb, void* user, std::uint32_t flags = 0) { Add(cb, user, flags | 1u); }
  void Append(aClCallback cb, void* user, std::uint32_t flags = 0);
  void Remove(aClCallback cb, void* user);
  void Call(aClNode* arg);
  void Clear();
  bool Empty() const { return first_ == nullptr; }
  std::int32_t Count() const;

 private:
  bool Contains(const aClClosure* c) const;
  aClClosure* first_ = nullptr;
  std::uint32_t version_ = 0;  // changes with every add and removal
};

// Number of closure blocks of 40 allocated so far (they are never freed).
std::int32_t ClosurePoolBlocks();

class aClNode {
 public:
  aClNode(aClNode* parent, aStrd name, aClValue* value, std::uint32_t flags);
  ~aClNode();
  aClNode(const aClNode&) = delete;
  aClNode& operator=(const aClNode&) = delete;

  aClNode* FindChild(aStrd name) const;
  aClNode* FindOrCreate(aStrd name);
  void SetValue(aClValue* value, std::uint32_t flags);
  void MarkChanged();
  void Call();
  static void Notify(aClNode* node);
  void Detach();

  bool Has(std::uint32_t mask) const { return (flags.Word() & mask) != 0; }
  aStrd Name() const { return name.name; }
  aClNode* Parent() const { return parent; }
  aClNode* Next() const { return next; }
  aClNode* FirstChild() const { return firstChild; }
  aClValue* Value() const { return value; }

  aHashString name;  // over nameCopy: names handed in by components need not outlive the node
  aClNode* parent = nullptr;
  aClNode* next = nullptr;
  aClNode* prev = nullptr;
  aClNode* firstChild = nullptr;
  aClClosureList commands;
  aClClosureList changes;
  aClValue* value = nullptr;
  aFlags flags;

 private:
  char* nameCopy_ = nullptr;
};

class aClEntry {
 public:
  aClEntry() = default;
  explicit aClEntry(aClNode* n) : node(n) {}

  aClEntry& Create(const aClEntry& parent, aStrd name, aClValue* value, std::uint32_t flags);
  aClEntry& CreateString(const aClEntry& parent, aStrd name, std::uint32_t flags);
  aClEntry& CreateArray(const aClEntry& parent, aStrd name, std::uint32_t flags);
  aClEntry& CreateAtRoot(aStrd name, aClValue* value, std::uint32_t flags);
  aClEntry& Find(const aClEntry& parent, aStrd name);

  aStrd Text() const;
  aStrd GetText() const { return Text(); }
  std::int32_t GetInt() const;
  operator std::int32_t() const { return GetInt(); }  // NOLINT: reads as the setting's number
  std::int32_t GetItem(std::int32_t i) const;
  std::int32_t GetCount() const;
  void SetText(aStrd text);
  void SetInt(std::int32_t v);
  void SetItem(std::int32_t i, std::int32_t v);
  void SetItems(std::int32_t a = kNoItem, std::int32_t b = kNoItem, std::int32_t c = kNoItem,
                std::int32_t d = kNoItem, std::int32_t e = kNoItem, std::int32_t f = kNoItem,
                std::int32_t g = kNoItem, std::int32_t h = kNoItem, std::int32_t i = kNoItem,
                std::int32_t j = kNoItem, std::int32_t k = kNoItem, std::int32_t l = kNoItem,
                std::int32_t m = kNoItem, std::int32_t n = kNoItem, std::int32_t o = kNoItem,
                std::int32_t p = kNoItem);
  void SetCount(std::int32_t n);
  void Reset();

  void Call();
  void Call(aStrd text);
  void Call(std::int32_t v);
  void CallDefault();
  void SetCommand(aClCallback cb, void* user, std::uint32_t flags = 0);

  aClNode* node = nullptr;
};

class aClRoot {
 public:
  static aClRoot& Instance();
  void Start();
  void Stop();
  bool Started() const { return started_ != 0; }
  std::int32_t Depth() const { return depth_; }

  aClEntry root;
  aClEntry script;
  aClClosureList startObservers;
  aClClosureList stopObservers;

 private:
  aClRoot();
  friend class aClNode;
  std::int32_t depth_ = 1;
  std::uint8_t started_ = 0;
};

// Stops the started tree and saves everything below "RootKey" through the
// command observers of the "KeySave" node of "Application".
void ShutdownSettings();
