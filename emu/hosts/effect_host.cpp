/*
 * Brings up an effect plug-in and hands it pictures through a record of handles. Opening goes from
 * resources to library to entry and stops at the first that fails. An instance owns the effect
 * handle, whose block is the record; the settings and three pixel handles hang from that record,
 * and each render replaces the pixel handles before calling the entry.
 */
#include "emu/hosts/effect_host.h"

#include <cstring>

#include "emu/hosts/host_library.h"
#include "platform/win/module.h"

namespace vantor::emu {

std::unique_ptr<EffectPlugin> EffectPlugin::Open(const std::string& path, std::string& error) {
  std::unique_ptr<EffectPlugin> p(new EffectPlugin);
  if (!ReadPluginResources(path, p->resources_, error)) return nullptr;
  if (!p->resources_.Find("TYPE", 1000)) {
    error = path + ": no plug-in type record";
    return nullptr;
  }
  p->module_ = LoadLibraryA(path.c_str());
  if (!p->module_) {
    error = path + ": cannot be loaded";
    return nullptr;
  }
  p->entry_ = reinterpret_cast<EffectEntry>(GetProcAddress(p->module_, "xEffect"));
  if (!p->entry_) {
    error = path + ": no entry xEffect";
    return nullptr;
  }
  return p;
}

EffectPlugin::~EffectPlugin() {
  if (module_) FreeLibrary(module_);
}

// The block comes zero-filled, so the record's handles start as null, which DisposeHostHandle
// ignores.
EffectInstance::EffectInstance() : effect_(NewHostHandle(sizeof(EffectRecord))) {}

EffectInstance::~EffectInstance() {
  // The effect handle goes last, because record() reads through it to reach the others.
  DropPictures();
  DisposeHostHandle(record().settings);
  DisposeHostHandle(effect_);
}

void EffectInstance::SetSettings(LONG size, SHORT mode) {
  DisposeHostHandle(record().settings);
  record().settings = NewHostHandle(size);
  if (size >= static_cast<LONG>(sizeof mode)) std::memcpy(*record().settings, &mode, sizeof mode);
}

std::optional<SHORT> EffectInstance::StoredMode() const {
  if (HandleSize(record().settings) < sizeof(SHORT)) return std::nullopt;
  SHORT mode;
  std::memcpy(&mode, *record().settings, sizeof mode);
  return mode;
}

// Stores the address of the pixels, not a copy, so the record goes stale once the picture's vector
// is resized or destroyed. A 160 x 120 picture at (10, 20) gets bounds 10, 20, 170, 140 and 640
// bytes a row.
Handle EffectInstance::PixelHandle(const Picture& p, LONG left, LONG top) {
  Handle h = NewHostHandle(static_cast<LONG>(kPixelRecordSize));
  const LONG bounds[4] = {left, top, left + p.width, top + p.height};
  const LONG rowBytes = p.width * 4, depth = 32;
  const void* data = p.pixels.data();
  std::memcpy(*h + kPixelBoundsOffset, bounds, sizeof bounds);
  std::memcpy(*h + kPixelRowBytesOffset, &rowBytes, sizeof rowBytes);
  std::memcpy(*h + kPixelDepthOffset, &depth, sizeof depth);
  std::memcpy(*h + kPixelDataOffset, &data, sizeof data);
  return h;
}

void EffectInstance::DropPictures() {
  for (Handle* h : {&record().imageA, &record().imageB, &record().destination}) {
    DisposeHostHandle(*h);
    *h = nullptr;
  }
}

void EffectInstance::SetPictures(const Picture& a, const Picture& b, Picture& destination, LONG left, LONG top) {
  DropPictures();
  record().imageA = PixelHandle(a, left, top);
  record().imageB = PixelHandle(b, left, top);
  record().destination = PixelHandle(destination, left, top);
}

short EffectInstance::Render(const EffectPlugin& plugin, const Picture& a, const Picture& b, Picture& destination) {
  // Sized before SetPictures takes the pixel address. The destination must not be A or B, since
  // its pixels are zeroed here.
  destination.width = a.width;
  destination.height = a.height;
  destination.pixels.assign(a.pixels.size(), 0);
  SetPictures(a, b, destination);
  return plugin.Call(kSelectorRender, effect_);
}

}  // namespace vantor::emu
