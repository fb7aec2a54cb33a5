// File pages: a page is a named view of one folder, filtered by the masks of
// its type, with per-page defaults for the items made from its files. The
// page model and its store in the settings tree, apart from any window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/containers.h"
#include "framework/settings_tree.h"
#include "framework/strings.h"

class QFileDialog;
class aClApp;

// The names found for a page, kept sorted without regard to case (equal
// names in byte order), duplicates kept: a file matching two masks is listed
// twice.
class aFileList {
 public:
  aFileList() = default;
  ~aFileList() = default;

  void Add(const std::string& name);
  void Clear() { names_.clear(); }
  std::int32_t Count() const { return static_cast<std::int32_t>(names_.size()); }
  const std::string& operator[](std::int32_t i) const { return names_[static_cast<std::size_t>(i)]; }
  const std::vector<std::string>& Names() const { return names_; }
  // One name a line (line feeds).
  std::string Text() const;
  void SetText(const std::string& text);
  void Swap(aFileList& other) { names_.swap(other.names_); }

 private:
  std::vector<std::string> names_;
};

// Adds the plain files (no folders, no "." or "..") of the folder of `path`
// whose names match `mask` (* and ?, without regard to case). The folder is
// the path through its last "/" or "\"; an empty one is the current folder.
// The folder's own name is never read as a pattern.
void ScanFolder(aFileList& list, aStrd path, aStrd mask);
// Scans each ";"-separated piece of three or more characters, in order.
void ScanFolderMasks(aFileList& list, aStrd path, aStrd masks);

// The settings of one page: key "Page N" with Name, Path, Type, ViewMode and
// the sixteen Defaults.
class aListNode {
 public:
  static constexpr std::int32_t kDefaults = 16;
  aListNode(const aClEntry& parent, aStrd name);
  virtual ~aListNode();
  aListNode(const aListNode&) = delete;
  aListNode& operator=(const aListNode&) = delete;

  void Set(aStrd name, aStrd path, std::int32_t type, std::int32_t viewMode);
  void CopyFrom(const aListNode& other);
  void Swap(aListNode& other);
  std::int32_t GetDefault(std::int32_t i) const { return Defaults.GetItem(i); }
  void SetDefault(std::int32_t i, std::int32_t value) {
    if (i >= 0 && i < kDefaults) Defaults.SetItem(i, value);
  }

  aClEntry Key, Name, Path, Type, ViewMode, Defaults;
  std::uint8_t stale = 1;
};

class aFileListNode : public aListNode {
 public:
  aFileListNode(const aClEntry& parent, aStrd name);
  ~aFileListNode() override;

  void CopyFrom(const aFileListNode& other);
  void Swap(aFileListNode& other);
  void Refresh(aStrd masks);
  // Lets the operator pick a file of the page's folder; on OK the file's path
  // becomes the page's Path and the page is read again.
  bool SelectFolder(QFileDialog* dialog, aStrd masks);

  aFileList* list = nullptr;
};

class aFileListManager {
 public:
  aFileListManager();
  virtual ~aFileListManager();
  aFileListManager(const aFileListManager&) = delete;
  aFileListManager& operator=(const aFileListManager&) = delete;

  // The masks of a page type, ";"-separated; none here.
  virtual std::string PageMasks(std::int32_t type) const;

  bool LoadPages(const aClEntry& parent, aStrd name);
  void AddPage(aStrd name, aStrd path, std::int32_t type, std::int32_t viewMode);
  void InsertPage(std::int32_t index);
  void DeletePage(std::int32_t index);
  void SwapPages(std::int32_t i, std::int32_t j);
  void RefreshPage(std::int32_t index);
  std::int32_t MarkStale(std::int32_t index);
  std::int32_t MarkAllStale();
  void MarkTypeStale(std::int32_t type);
  void RefreshIfStale(std::int32_t index);
  bool SelectFolder(std::int32_t index, QFileDialog* dialog);

  std::int32_t PageCount() const { return pages.Count(); }
  bool ValidPage(std::int32_t i) const { return i >= 0 && i < pages.Count(); }
  aFileListNode* Page(std::int32_t i) const { return ValidPage(i) ? pages[i] : nullptr; }

  tArray<aFileListNode*> pages{50, 50};
  aClEntry count;
};

// Settings helpers the framework calls.
std::uint32_t* StoreSettingInt(std::uint32_t* word, std::uint32_t value);
void NotifyAppClosures(aClApp* app, aClNode* node);
void NotifySettingChanged(aClNode* node);
// Element i of the node's integer list; 0 when it has none or i is outside it.
std::int32_t CharAt(aClNode* node, std::int32_t i);
