/*
 * Keeps the pages of a file browser, each a group of saved settings with a sorted list of the file
 * names in its folder. A page is scanned only when needed: changes mark it stale, and
 * RefreshIfStale leads through RefreshPage and Refresh to ScanFolderMasks, which adds names mask
 * by mask. Pages are stored under numbered keys, so inserting, deleting and swapping move the
 * contents between pages while the keys stay in place. LoadPages must run first, because it
 * creates the count node that is the parent of every page.
 */
#include "playout/ui/file_lists.h"

#include <algorithm>
#include <cctype>

#include "framework/app_services.h"
#include "framework/gui/application.h"
#include "framework/gui/form.h"
#include "platform/win/file.h"

// ---- file lists -------------------------------------------------------------------------------------------

namespace {
// Letters compare as capitals, then equal names in byte order.
bool NameBefore(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The casts are needed because toupper is undefined for negative values, which a plain char
    // above 127 can be.
    const int x = std::toupper(static_cast<unsigned char>(a[i])), y = std::toupper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  // One name is the start of the other, so the shorter goes first. At equal length only case can
  // differ, and byte order puts "B" (66) before "b" (98).
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}
}  // namespace

// Relies on names_ being sorted already. upper_bound places an equal name after those present, so
// duplicates are kept.
void aFileList::Add(const std::string& name) {
  names_.insert(std::upper_bound(names_.begin(), names_.end(), name, NameBefore), name);
}

std::string aFileList::Text() const {
  std::string out;
  for (const std::string& n : names_) out.append(n).push_back('\n');
  return out;
}

// Takes the names in the order given, without sorting, so text from Text() keeps the order Add
// needs. A missing last newline is allowed, and an empty line gives an empty name: "a\n\nb" makes
// three.
void aFileList::SetText(const std::string& text) {
  names_.clear();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    names_.push_back(text.substr(at, end - at));
    at = end + 1;
  }
}

// Adds to the list without clearing it, so that several masks can be gathered in one list. If
// nothing is found the list stays as it was.
void ScanFolder(aFileList& list, aStrd path, aStrd mask) {
  aPathInfo info(path);
  // No length cut: a cut pattern would search another folder or mask.
  std::string pattern = PathFolderOf(info).Str() + mask.Str();
  if (mask.Empty()) return;
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA(pattern.c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    // Only files go on a page: a folder (and "." and "..") is nothing to play.
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    aPathInfo entry(aStrd(fd.cFileName));
    list.Add(entry.FileName().Str());
  } while (FindNextFileA(find, &fd));
  FindClose(find);
}

void ScanFolderMasks(aFileList& list, aStrd path, aStrd masks) {
  const std::string text = masks.Str();
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(';', start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Pieces of two characters or fewer are dropped, among them the empty one after a final ";".
    // "*.wav;*.mp3;" therefore scans twice.
    if (piece.size() > 2) ScanFolder(list, aStrd(path), aStrd(piece));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// ---- page settings ----------------------------------------------------------------------------------------

aListNode::aListNode(const aClEntry& parent, aStrd name) {
  // Key comes first, as the parent of the settings below.
  Key.Create(parent, name, nullptr, clKey);
  Name.Create(Key, "Name", new aClString(), clSaveUser);
  Path.Create(Key, "Path", new aClString(), clSaveUser);
  Type.Create(Key, "Type", new aClInt(0, INT32_MIN, INT32_MAX), clSaveUser);
  ViewMode.Create(Key, "ViewMode", new aClInt(0, INT32_MIN, INT32_MAX), clSaveUser);
  Defaults.Create(Key, "Defaults", new aClArray(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), clSaveUser);
  // The list has not been read yet, so the first RefreshIfStale scans the folder.
  stale = 1;
}

aListNode::~aListNode() {
  // The node stays in the tree (other handles may name it) but is no longer
  // a key, so it is not saved.
  if (Key.node) {
    std::uint32_t word = Key.node->flags.Word();
    StoreSettingInt(&word, 0);
    Key.node->flags.SetWord(word);
  }
  // The handles are let go last, since clearing the flags above still needs Key.node.
  Key = Name = Path = Type = ViewMode = Defaults = aClEntry();
}

void aListNode::Set(aStrd name, aStrd path, std::int32_t type, std::int32_t viewMode) {
  Name.SetText(name);
  Path.SetText(path);
  Type.SetInt(type);
  ViewMode.SetInt(viewMode);
}

// Copies values into this page's own value objects, so the two pages stay independent. A setting
// missing its node on either side is passed over, and stale goes along because it describes the
// contents copied.
void aListNode::CopyFrom(const aListNode& other) {
  const aClEntry mine[] = {Name, Path, Type, ViewMode, Defaults};
  const aClEntry theirs[] = {other.Name, other.Path, other.Type, other.ViewMode, other.Defaults};
  for (int i = 0; i < 5; ++i) {
    if (!mine[i].node || !theirs[i].node || !mine[i].node->value) continue;
    mine[i].node->value->Assign(theirs[i].node->value);
    mine[i].node->MarkChanged();
  }
  stale = other.stale;
}

// Exchanges the value pointers instead of copying, so each value object still belongs to exactly
// one node. Both nodes are marked changed, since both now hold something different.
void aListNode::Swap(aListNode& other) {
  aClEntry mine[] = {Name, Path, Type, ViewMode, Defaults};
  aClEntry theirs[] = {other.Name, other.Path, other.Type, other.ViewMode, other.Defaults};
  for (int i = 0; i < 5; ++i) {
    if (!mine[i].node || !theirs[i].node) continue;
    std::swap(mine[i].node->value, theirs[i].node->value);
    mine[i].node->MarkChanged();
    theirs[i].node->MarkChanged();
  }
  std::swap(stale, other.stale);
}

aFileListNode::aFileListNode(const aClEntry& parent, aStrd name) : aListNode(parent, name), list(new aFileList()) {}

aFileListNode::~aFileListNode() {
  delete list;
  list = nullptr;
}

void aFileListNode::CopyFrom(const aFileListNode& other) {
  aListNode::CopyFrom(other);
  list->SetText(other.list->Text());
}

void aFileListNode::Swap(aFileListNode& other) {
  aListNode::Swap(other);
  list->Swap(*other.list);
}

// Clears first because scanning only adds. A folder that cannot be read leaves an empty list that
// counts as fresh until the page is marked stale again.
void aFileListNode::Refresh(aStrd masks) {
  list->Clear();
  const std::string path = Path.Text().Str();
  ScanFolderMasks(*list, aStrd(path), masks);
  stale = 0;
}

bool aFileListNode::SelectFolder(QFileDialog* dialog, aStrd masks) {
  // A folder chooser: the page lists the chosen folder's files.
  if (!dialog || !RunFolderDialog(dialog, Path)) return false;
  Refresh(masks);
  return true;
}

// ---- the pages ---------------------------------------------------------------------------------------------

aFileListManager::aFileListManager() = default;

// The manager owns its pages through plain pointers, so it deletes them itself.
aFileListManager::~aFileListManager() {
  for (std::int32_t i = 0; i < pages.Count(); ++i) delete pages[i];
  pages.SetCountLower(0);
}

// Gives no masks for any type; a refresh with it empties the list and scans nothing.
std::string aFileListManager::PageMasks(std::int32_t) const { return std::string(); }

bool aFileListManager::LoadPages(const aClEntry& parent, aStrd name) {
  count.Create(parent, name, new aClInt(0, 0, 1000), clSaveUser | clKey);
  // Notified before the count is read, so that commands on KeyLoad can act on the new node first;
  // the second call, below, comes once the pages exist beneath it.
  NotifySettingChanged(count.node);
  const std::int32_t n = count.GetInt();
  // False tells the caller that no pages were stored.
  if (n == 0) return false;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::string key = "Page " + std::to_string(i);
    aFileListNode* page = new aFileListNode(count, aStrd(key));
    pages.Add(page);
  }
  NotifySettingChanged(count.node);
  return true;
}

// With three pages present the new key is "Page 4". The count is written last, when the page is
// already in the array.
void aFileListManager::AddPage(aStrd name, aStrd path, std::int32_t type, std::int32_t viewMode) {
  const std::string key = "Page " + std::to_string(pages.Count() + 1);
  aFileListNode* page = new aFileListNode(count, aStrd(key));
  pages.Add(page);
  page->Set(name, path, type, viewMode);
  count.SetInt(pages.Count());
}

void aFileListManager::InsertPage(std::int32_t index) {
  index = std::clamp(index, 0, pages.Count());
  AddPage("New", aStrd(), 0, 0);
  // Runs from the end down, so each page is copied onward before it is overwritten; the other way,
  // one page would spread over all that follow.
  for (std::int32_t k = pages.Count() - 1; k > index; --k) pages[k]->CopyFrom(*pages[k - 1]);
}

// Moves later contents down one place and drops the last page, which keeps the keys numbered
// without a gap: A B C without A becomes B C C, then B C. The only remaining page cannot be
// deleted.
void aFileListManager::DeletePage(std::int32_t index) {
  if (pages.Count() < 2 || !ValidPage(index)) return;
  for (std::int32_t k = index; k < pages.Count() - 1; ++k) pages[k]->CopyFrom(*pages[k + 1]);
  aFileListNode* last = pages[pages.Count() - 1];
  pages.SetCountLower(pages.Count() - 1);
  delete last;
  count.SetInt(pages.Count());
}

void aFileListManager::SwapPages(std::int32_t i, std::int32_t j) {
  if (!ValidPage(i) || !ValidPage(j) || i == j) return;
  pages[i]->Swap(*pages[j]);
}

void aFileListManager::RefreshPage(std::int32_t index) {
  if (!ValidPage(index)) return;
  pages[index]->Refresh(aStrd(PageMasks(pages[index]->Type.GetInt())));
}

// Returns the index held to the upper end: 5 with three pages gives 3 and marks nothing. A
// negative index comes back unchanged.
std::int32_t aFileListManager::MarkStale(std::int32_t index) {
  if (index < 0) return index;
  if (index >= pages.Count()) return pages.Count();
  pages[index]->stale = 1;
  return index;
}

std::int32_t aFileListManager::MarkAllStale() {
  for (std::int32_t i = 0; i < pages.Count(); ++i) pages[i]->stale = 1;
  return pages.Count();
}

void aFileListManager::MarkTypeStale(std::int32_t type) {
  for (std::int32_t i = 0; i < pages.Count(); ++i)
    if (pages[i]->Type.GetInt() == type) pages[i]->stale = 1;
}

void aFileListManager::RefreshIfStale(std::int32_t index) {
  // ValidPage must be tested first, as it guards the array access after it.
  if (ValidPage(index) && pages[index]->stale) RefreshPage(index);
}

bool aFileListManager::SelectFolder(std::int32_t index, QFileDialog* dialog) {
  if (!ValidPage(index)) return false;
  return pages[index]->SelectFolder(dialog, aStrd(PageMasks(pages[index]->Type.GetInt())));
}

// ---- settings helpers -------------------------------------------------------------------------------------

std::uint32_t* StoreSettingInt(std::uint32_t* word, std::uint32_t value) {
  if (word) *word = value;
  return word;
}

// Does nothing before the application or its KeyLoad node exists, so settings can be created
// early.
void NotifyAppClosures(aClApp* app, aClNode* node) {
  if (app && app->KeyLoad.node) app->KeyLoad.node->commands.Call(node);
}

void NotifySettingChanged(aClNode* node) { NotifyAppClosures(aClApp::Instance(), node); }

std::int32_t CharAt(aClNode* node, std::int32_t i) { return aClEntry(node).GetItem(i); }
