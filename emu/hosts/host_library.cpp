/*
 * Keeps the editor's side of what plug-ins ask for: memory handles, the main window and a log of
 * the sizes requested. A handle is the address of its block's data pointer and serves as the key
 * of the block table. One lock guards all of this state.
 */
#include "emu/hosts/host_library.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/win/module.h"

namespace vantor::emu {
namespace {

struct Host {
  std::mutex lock;
  std::map<Handle, std::unique_ptr<HostBlock>> blocks;
  HWND mainWindow = nullptr;
  std::vector<LONG> requests;
};

Host& host() {
  static Host* h = new Host;  // plug-ins may ask during exit
  return *h;
}

}  // namespace

Handle NewHostHandle(LONG size) {
  // A negative size gives null; size 0 still gives a valid handle.
  if (size < 0) return nullptr;
  auto block = std::make_unique<HostBlock>();
  block->data = new char[static_cast<std::size_t>(size) + 1]();  // never a null master pointer
  block->size = static_cast<SIZE_T>(size);
  // Stays valid after the move below, which passes on ownership without moving the block itself.
  Handle h = &block->data;
  std::lock_guard g(host().lock);
  host().blocks.emplace(h, std::move(block));
  return h;
}

void DisposeHostHandle(Handle handle) {
  std::unique_ptr<HostBlock> block;
  {
    std::lock_guard g(host().lock);
    auto it = host().blocks.find(handle);
    // Null, unknown and already disposed handles end here.
    if (it == host().blocks.end()) return;
    block = std::move(it->second);
    host().blocks.erase(it);
  }
  delete[] block->data;
}

void SetHostMainWindow(HWND window) {
  std::lock_guard g(host().lock);
  host().mainWindow = window;
}

std::vector<LONG> HandleRequests() {
  std::lock_guard g(host().lock);
  return host().requests;
}

void ClearHandleRequests() {
  std::lock_guard g(host().lock);
  host().requests.clear();
}

}  // namespace vantor::emu

// The services by ordinal.
extern "C" VANTOR_HOST_API HWND HostMainWindowService() VANTOR_ORDINAL(235);
extern "C" VANTOR_HOST_API Handle HostNewHandleService(LONG size) VANTOR_ORDINAL(378);

HWND HostMainWindowService() {
  std::lock_guard g(vantor::emu::host().lock);
  return vantor::emu::host().mainWindow;
}

Handle HostNewHandleService(LONG size) {
  {
    // Released before NewHostHandle, which takes the same non-recursive lock. Only requests
    // through this service are logged, refused negative sizes included.
    std::lock_guard g(vantor::emu::host().lock);
    vantor::emu::host().requests.push_back(size);
  }
  return vantor::emu::NewHostHandle(size);
}
