/*
 * Holds the program's settings as one tree of named nodes, each with an optional value, flags and
 * two lists of callbacks. Setting a value through aClEntry only marks the node and, with clNotify,
 * its ancestors. aClNode::Call runs the commands, and when the outermost Call ends, Notify follows
 * the marks down from the root, tells the change observers and clears the marks. The depth counter
 * in aClRoot tells nested calls from the outermost one, and Start and Stop shift it to switch this
 * notification on and off.
 */
#include "framework/settings_tree.h"

#include <new>

// ---- closure pool: blocks of 40, never freed --------------------------------------------
namespace {
constexpr int kClosureBlock = 40;
aClClosure* gFreeClosures = nullptr;
std::int32_t gClosureBlocks = 0;

// A closure from the pool holding the callback, its user and its flags.
aClClosure* TakeClosure(aClCallback cb, void* user, std::uint32_t flags) {
  if (!gFreeClosures) {
    aClClosure* block = new aClClosure[kClosureBlock];
    for (int i = 0; i < kClosureBlock; ++i) {
      block[i].next = gFreeClosures;
      gFreeClosures = &block[i];
    }
    ++gClosureBlocks;
  }
  aClClosure* c = gFreeClosures;
  gFreeClosures = c->next;
  c->next = nullptr;
  c->callback = cb;
  c->user = user;
  c->flags = aFlags(flags);
  return c;
}

void GiveBack(aClClosure* c) {
  c->callback = nullptr;
  c->user = nullptr;
  c->flags = aFlags();
  c->next = gFreeClosures;
  gFreeClosures = c;
}
}  // namespace

std::int32_t ClosurePoolBlocks() { return gClosureBlocks; }

void aClClosureList::Add(aClCallback cb, void* user, std::uint32_t flags) {
  ++version_;
  aClClosure* c = TakeClosure(cb, user, flags);
  c->next = first_;
  first_ = c;
}

void aClClosureList::Append(aClCallback cb, void* user, std::uint32_t flags) {
  ++version_;
  aClClosure* c = TakeClosure(cb, user, flags);
  aClClosure** at = &first_;
  while (*at) at = &(*at)->next;
  *at = c;
}

void aClClosureList::Remove(aClCallback cb, void* user) {
  ++version_;
  aClClosure** at = &first_;
  while (*at) {
    aClClosure* c = *at;
    // A null cb removes every closure of this user; a closure without a callback is removed
    // whatever cb is given.
    if (c->user == user && (!cb || !c->callback || c->callback == cb)) {
      *at = c->next;
      GiveBack(c);
    } else {
      at = &c->next;
    }
  }
}

void aClClosureList::Call(aClNode* arg) {
  for (aClClosure* c = first_; c;) {
    // next and stop are read before the callback runs, because it may remove c itself: GiveBack
    // then clears the flags and links c into the free list.
    aClClosure* next = c->next;
    bool stop = c->flags.Test(0);
    // With closures A, B and C, an A that removes itself still leaves B to run, while an A that
    // removes B ends the walk there and C is not called this time. The list itself must outlive
    // the walk.
    std::uint32_t before = version_;
    if (c->callback) c->callback(c->user, arg);
    if (stop) break;
    // An observer that changed this list may have sent the next closure back to the pool.
    if (version_ != before && !Contains(next)) break;
    c = next;
  }
}

bool aClClosureList::Contains(const aClClosure* wanted) const {
  for (aClClosure* c = first_; c; c = c->next)
    if (c == wanted) return true;
  return false;
}

void aClClosureList::Clear() {
  ++version_;
  while (first_) {
    aClClosure* c = first_;
    first_ = c->next;
    GiveBack(c);
  }
}

std::int32_t aClClosureList::Count() const {
  std::int32_t n = 0;
  for (aClClosure* c = first_; c; c = c->next) ++n;
  return n;
}

// ---- nodes ---------------------------------------------------------------------------------
aClNode::aClNode(aClNode* parentNode, aStrd nodeName, aClValue* nodeValue, std::uint32_t nodeFlags)
    : parent(parentNode) {
  nameCopy_ = NewText(nodeName);
  name = aHashString(aStrd(nameCopy_, nodeName.Length()));
  if (parent) {
    // The prev links form a ring while the next links end in null: the first child's prev is the
    // last child, so appending needs no walk. With A, B and C, A's prev is C and C's next is null.
    if (parent->firstChild) {
      aClNode* last = parent->firstChild->prev;
      prev = last;
      last->next = this;
      parent->firstChild->prev = this;
    } else {
      parent->firstChild = this;
      prev = this;
    }
  } else {
    prev = this;
  }
  value = nodeValue;
  flags = aFlags(nodeFlags & clAllFlags);
  MarkChanged();
}

aClNode::~aClNode() {
  while (firstChild) delete firstChild->prev;  // last first; each unlinks itself
  if (parent) {
    aClNode* last = parent->firstChild->prev;
    // Keeps the first child's prev on the last child: with A, B and C, deleting A makes B the
    // first with prev C, and deleting C sets A's prev to B.
    if (parent->firstChild == this) {
      parent->firstChild = next;
      if (next) next->prev = (last == this) ? next : last;
    } else {
      prev->next = next;
      if (next)
        next->prev = prev;
      else
        parent->firstChild->prev = prev;
    }
  }
  delete value;
  delete[] nameCopy_;
}

aClNode* aClNode::FindChild(aStrd childName) const {
  aHashString key(childName);
  for (aClNode* c = firstChild; c; c = c->next)
    if (c->name == key) return c;
  return nullptr;
}

aClNode* aClNode::FindOrCreate(aStrd childName) {
  if (aClNode* c = FindChild(childName)) return c;
  return new aClNode(this, childName, nullptr, 0);
}

void aClNode::SetValue(aClValue* newValue, std::uint32_t newFlags) {
  if (value && value != newValue) {
    // The old value is handed to the new one before it is deleted, so this order must stay. The
    // node owns its value; the flags below are replaced, not merged.
    if (newValue) newValue->Assign(value);
    delete value;
  }
  value = newValue;
  flags = aFlags(newFlags & clAllFlags);
}

void aClNode::MarkChanged() {
  flags.SetWord(flags.Word() | clChanged);
  if (!Has(clNotify)) return;
  // An ancestor already marked ends the climb, since those above it are taken to be marked too.
  for (aClNode* a = parent; a && !a->Has(clChildChanged); a = a->parent)
    a->flags.SetWord(a->flags.Word() | clChildChanged);
}

void aClNode::Call() {
  aClRoot& r = aClRoot::Instance();
  if (r.depth_ == 0 && r.script.node) r.script.node->commands.Call(this);
  ++r.depth_;
  commands.Call(this);
  if (Has(clNotify))
    for (aClNode* a = parent; a; a = a->parent) a->commands.Call(this);
  --r.depth_;
  if (r.depth_ != 0) return;
  // Changes marked by nested commands are gathered and sent out from the root once the outermost
  // Call ends.
  if (Has(clNotify)) Notify(r.root.node);
}

void aClNode::Notify(aClNode* node) {
  if (!node || !node->Has(clNotify)) return;
  if (node->Has(clChanged)) node->changes.Call(node);
  // c->next is read after Notify(c) returns, so a change observer must not delete the node it is
  // called for.
  if (node->Has(clChildChanged))
    for (aClNode* c = node->firstChild; c; c = c->next) Notify(c);
  node->flags.SetWord(node->flags.Word() & ~(clChanged | clChildChanged));
}

// Value, name and place in the tree stay, so entries that point at the node remain valid; without
// flags it is neither notified nor stored in the registry.
void aClNode::Detach() {
  commands.Clear();
  changes.Clear();
  flags = aFlags();
}

// ---- entries ---------------------------------------------------------------------------------
namespace {
aClNode* ParentOrRoot(const aClEntry& parent) {
  return parent.node ? parent.node : aClRoot::Instance().root.node;
}
}  // namespace

aClEntry& aClEntry::Create(const aClEntry& parent, aStrd name, aClValue* value, std::uint32_t flags) {
  node = ParentOrRoot(parent)->FindOrCreate(name);
  node->SetValue(value, flags);
  return *this;
}

aClEntry& aClEntry::CreateString(const aClEntry& parent, aStrd name, std::uint32_t flags) {
  return Create(parent, name, new aClString(), flags);
}

aClEntry& aClEntry::CreateArray(const aClEntry& parent, aStrd name, std::uint32_t flags) {
  return Create(parent, name, new aClArray(), flags);
}

aClEntry& aClEntry::CreateAtRoot(aStrd name, aClValue* value, std::uint32_t flags) {
  return Create(aClEntry(), name, value, flags);
}

aClEntry& aClEntry::Find(const aClEntry& parent, aStrd name) {
  // A missing node is created without a value, so a command can be attached to a setting before
  // Create gives it one.
  node = ParentOrRoot(parent)->FindOrCreate(name);
  return *this;
}

aStrd aClEntry::Text() const { return (node && node->value) ? node->value->GetText() : aStrd(); }

std::int32_t aClEntry::GetInt() const {
  auto* i = node ? dynamic_cast<aClInt*>(node->value) : nullptr;
  return i ? i->Value() : 0;
}

std::int32_t aClEntry::GetItem(std::int32_t i) const {
  auto* a = node ? dynamic_cast<aClArray*>(node->value) : nullptr;
  return a ? a->Item(i) : 0;
}

std::int32_t aClEntry::GetCount() const {
  auto* a = node ? dynamic_cast<aClArray*>(node->value) : nullptr;
  return a ? a->Count() : 0;
}

void aClEntry::SetText(aStrd text) {
  if (!node) return;
  if (node->value) node->value->SetText(text);
  node->MarkChanged();
}

void aClEntry::SetInt(std::int32_t v) {
  if (!node) return;
  // A node that holds another kind of value gets the number as text instead.
  if (auto* i = dynamic_cast<aClInt*>(node->value)) {
    i->SetValue(v);
    node->MarkChanged();
    return;
  }
  SetText(IntText(v, 0));
}

void aClEntry::SetItem(std::int32_t i, std::int32_t v) {
  auto* a = node ? dynamic_cast<aClArray*>(node->value) : nullptr;
  if (!a) return;
  a->SetItem(i, v);
  node->MarkChanged();
}

void aClEntry::SetItems(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e,
                        std::int32_t f, std::int32_t g, std::int32_t h, std::int32_t i, std::int32_t j,
                        std::int32_t k, std::int32_t l, std::int32_t m, std::int32_t n, std::int32_t o,
                        std::int32_t p) {
  auto* arr = node ? dynamic_cast<aClArray*>(node->value) : nullptr;
  if (!arr) return;
  arr->SetItems(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p);
  node->MarkChanged();
}

void aClEntry::SetCount(std::int32_t n) {
  if (auto* a = node ? dynamic_cast<aClArray*>(node->value) : nullptr) a->SetCount(n);
}

void aClEntry::Reset() {
  if (!node || !node->value) return;
  node->value->Reset();
  node->MarkChanged();
}

void aClEntry::Call() {
  if (node) node->Call();
}

void aClEntry::Call(aStrd text) {
  // The value is set first, so the commands already read the new one.
  SetText(text);
  Call();
}

void aClEntry::Call(std::int32_t v) {
  SetInt(v);
  Call();
}

void aClEntry::CallDefault() {
  Reset();
  Call();
}

void aClEntry::SetCommand(aClCallback cb, void* user, std::uint32_t flags) {
  if (node) node->commands.AddStop(cb, user, flags);
}

// ---- root --------------------------------------------------------------------------------------
aClRoot::aClRoot() {
  // Both nodes are made directly: an aClEntry without a parent would ask for Instance() while its
  // static is still being initialised.
  root.node = new aClNode(nullptr, aStrd(), nullptr, clNotify | clChildChanged);
  script.node = new aClNode(root.node, "Script", new aClString(), 0);
  // Drops the clChanged mark that the node's constructor has set.
  script.node->flags = aFlags();
}

aClRoot& aClRoot::Instance() {
  // Lives until the program ends, like every node.
  static aClRoot* instance = new aClRoot();
  return *instance;
}

void aClRoot::Start() {
  if (started_) return;
  startObservers.Call(nullptr);
  // One level down rather than to 0: a start from inside a command then ends
  // with that command, and the depth never goes below 0.
  --depth_;
  aClNode::Notify(root.node);
  startObservers.Clear();
  started_ = 1;
}

void aClRoot::Stop() {
  if (!started_) return;
  // Runs before the depth goes up, so commands called by the stop observers can still send out
  // changes. Afterwards a Call ends above depth 0 and sends none until Start lowers it again.
  stopObservers.Call(nullptr);
  stopObservers.Clear();
  ++depth_;
  started_ = 0;
}

void ShutdownSettings() {
  aClRoot& r = aClRoot::Instance();
  if (!r.Started()) return;
  r.Stop();
  aClNode* app = r.root.node->FindChild("Application");
  aClNode* rootKey = app ? app->FindChild("RootKey") : nullptr;
  aClNode* keySave = rootKey ? rootKey->FindChild("KeySave") : nullptr;
  // Called directly with RootKey as the argument, so a handler such as SaveKeyTree walks
  // everything below it, including what the stop observers have just set.
  if (keySave) keySave->commands.Call(rootKey);
}
