// Saves and loads a subtree of the settings tree to and from the registry:
// key nodes are registry keys below HKEY_CURRENT_USER, value nodes with
// clSaveUser are REG_SZ text values, a key's own value is its default value.
#pragma once

#include <string>

#include "framework/containers.h"
#include "framework/settings_tree.h"
#include "platform/win/registry/registry.h"

struct aKeyItem {
  HKEY key = nullptr;
  aClNode* node = nullptr;
};

// The path of keys open during one walk; item 0 is HKEY_CURRENT_USER.
class aKeyStack {
 public:
  aKeyStack();
  ~aKeyStack();
  aKeyStack(const aKeyStack&) = delete;
  aKeyStack& operator=(const aKeyStack&) = delete;

  void Push(aClNode* node);
  void InsertFirst(aClNode* node);
  void Pop();
  // Makes sure the current key is open, creating missing keys of the path
  // (only ever called for a value that is written or read).
  bool OpenPath();
  void SaveValue(aClNode* node);
  void LoadValue(aClNode* node);
  std::int32_t Count() const { return items_.Count(); }

 private:
  tArray<aKeyItem> items_{20};
};

// Command handlers of "KeySave" and "KeyLoad"; the user data is not used.
int SaveKeyTree(void* user, aClNode* node);
int LoadKeyTree(void* user, aClNode* node);

// Reads a value's data whole (any length) into text, cut at its first NUL.
// False when the value is missing or unreadable.
bool ReadRegistryText(HKEY key, const char* valueName, std::string& text);
