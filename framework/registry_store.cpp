/*
 * Carries settings between the settings tree and the registry. WalkKeyTree goes through a subtree
 * depth first and keeps an aKeyStack in step with it, holding the key nodes that lead from
 * HKEY_CURRENT_USER to the current place. Keys are stacked unopened, and SaveValue and LoadValue
 * open them through OpenPath, so a key is created only when a value in or below it is saved or
 * loaded.
 */
#include "framework/registry_store.h"

#include <cstring>

namespace {
aClNode* RootKeyNode() {
  aClNode* app = aClRoot::Instance().root.node->FindChild("Application");
  return app ? app->FindChild("RootKey") : nullptr;
}
}  // namespace

aKeyStack::aKeyStack() { items_.Add(aKeyItem{HKEY_CURRENT_USER, nullptr}); }

aKeyStack::~aKeyStack() {
  while (items_.Count() > 1) Pop();
}

void aKeyStack::Push(aClNode* node) { items_.Add(aKeyItem{nullptr, node}); }

void aKeyStack::InsertFirst(aClNode* node) {
  // Goes directly above item 0, so a caller that climbs from a node through its ancestors ends
  // with the outermost key first.
  if (items_.Insert(1, 1) == 1) items_[1] = aKeyItem{nullptr, node};
}

void aKeyStack::Pop() {
  if (items_.Count() <= 1) return;
  aKeyItem& last = items_[items_.Count() - 1];
  if (last.key) RegCloseKey(last.key);
  items_.SetCountLower(items_.Count() - 1);
}

bool aKeyStack::OpenPath() {
  std::int32_t last = items_.Count() - 1;
  if (items_[last].key) return true;
  // Starts at item 1, so the key at i - 1 is open before item i is created below it. After a
  // failure the keys already opened stay stacked for Pop to close.
  for (std::int32_t i = 1; i <= last; ++i) {
    if (items_[i].key) continue;
    std::string name = items_[i].node->Name().Str();
    HKEY key = nullptr;
    if (RegCreateKeyA(items_[i - 1].key, name.c_str(), &key) != ERROR_SUCCESS) return false;
    items_[i].key = key;
  }
  return true;
}

void aKeyStack::SaveValue(aClNode* node) {
  if (!OpenPath()) return;
  // Name and text are copied whole: a long value must not be cut, nor overwrite its name.
  std::string text = node->value ? node->value->GetText().Str() : std::string();
  aKeyItem& last = items_[items_.Count() - 1];
  std::string name = node->Name().Str();
  const char* valueName = (node == last.node) ? nullptr : name.c_str();
  RegSetValueExA(last.key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() + 1));
}

void aKeyStack::LoadValue(aClNode* node) {
  if (!OpenPath()) return;
  aKeyItem& last = items_[items_.Count() - 1];
  std::string name = node->Name().Str();
  std::string text;
  if (!ReadRegistryText(last.key, node == last.node ? nullptr : name.c_str(), text)) return;
  aClEntry(node).SetText(aStrd(text));
}

bool ReadRegistryText(HKEY key, const char* valueName, std::string& text) {
  // The value may grow between asking its size and reading it; try again then.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    if (RegQueryValueExA(key, valueName, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return false;
    std::string data(static_cast<std::size_t>(size) + 1, '\0');
    DWORD got = size;
    LONG rc = RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &got);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) return false;
    if (got > size) got = size;
    data.resize(got);
    std::size_t nul = data.find('\0');
    if (nul != std::string::npos) data.resize(nul);
    text.swap(data);
    return true;
  }
  return false;
}

namespace {
void WalkKeyTree(aClNode* start, bool save) {
  if (!start) return;
  aClNode* rootKey = RootKeyNode();
  aKeyStack stack;
  auto process = [&](aClNode* n) {
    if (!n->Has(clSaveUser)) return;
    if (save)
      stack.SaveValue(n);
    else
      stack.LoadValue(n);
  };
  // A lone value node is kept in the key of its parent.
  bool lone = start != rootKey && !start->Has(clKey);
  for (aClNode* n = lone ? start->parent : start; n && n != rootKey && n->Has(clKey); n = n->parent)
    stack.InsertFirst(n);
  if (lone) {
    // A count of 1 means only HKEY_CURRENT_USER is stacked: the parent is RootKey or no key at
    // all, and the value is skipped.
    if (stack.Count() > 1) process(start);
    return;
  }
  aClNode* n = start;
  for (;;) {
    process(n);
    if (n->Has(clKey) && n->firstChild) {
      n = n->firstChild;
    } else {
      // Each stacked key needs exactly one Pop: a key without children is popped here, one with
      // children when the walk climbs out of its last child. For a key S holding a value V and an
      // empty key K, K is popped here and S in the climb below. RootKey has no item of its own, so
      // both places leave it out.
      if (n->Has(clKey) && n != rootKey) stack.Pop();
      while (n != start && !n->next) {
        if (n->parent != rootKey) stack.Pop();
        n = n->parent;
      }
      if (n == start) break;
      n = n->next;
    }
    if (n->Has(clKey)) stack.Push(n);
  }
}
}  // namespace

int SaveKeyTree(void*, aClNode* node) {
  WalkKeyTree(node, true);
  return 0;
}

int LoadKeyTree(void*, aClNode* node) {
  WalkKeyTree(node, false);
  return 0;
}
