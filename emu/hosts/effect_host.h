// The emulated editor's side of an effect plug-in: it reads the plug-in's
// resources from the file, loads it, and calls its entry with an effect record
// it builds from two pictures.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "emu/hosts/picture_files.h"
#include "emu/hosts/plugin_resources.h"
#include "formats/plugin/host_interface.h"

namespace vantor::emu {

class EffectPlugin {
 public:
  // Reads the resources first (a file without them is not loaded), then loads
  // the library and finds its entry "xEffect". nullptr with a reason on failure.
  static std::unique_ptr<EffectPlugin> Open(const std::string& path, std::string& error);
  ~EffectPlugin();
  EffectPlugin(const EffectPlugin&) = delete;
  EffectPlugin& operator=(const EffectPlugin&) = delete;

  const PluginResources& resources() const { return resources_; }
  short Call(short selector, Handle effect) const { return entry_(selector, effect); }

 private:
  EffectPlugin() = default;
  PluginResources resources_;
  HMODULE module_ = nullptr;
  EffectEntry entry_ = nullptr;
};

// One effect as the editor keeps it: the effect handle and record, its settings
// handle, and the pixel handles of one render. Every handle is disposed of with it.
class EffectInstance {
 public:
  EffectInstance();
  ~EffectInstance();
  EffectInstance(const EffectInstance&) = delete;
  EffectInstance& operator=(const EffectInstance&) = delete;

  Handle effect() const { return effect_; }
  EffectRecord& record() const { return *reinterpret_cast<EffectRecord*>(*effect_); }

  // The settings handle: a new one of `size` bytes holding `mode` in its first two (when it has them).
  void SetSettings(LONG size, SHORT mode = 0);
  // The mode in the settings handle, if it holds one.
  std::optional<SHORT> StoredMode() const;

  // Builds the pixel records (bounds from (left, top), the pixels' address at
  // byte 28): A and B as given, the destination of the given size.
  void SetPictures(const Picture& a, const Picture& b, Picture& destination, LONG left = 0, LONG top = 0);
  // Renders A and B into a destination of A's size.
  short Render(const EffectPlugin& plugin, const Picture& a, const Picture& b, Picture& destination);

 private:
  Handle PixelHandle(const Picture& p, LONG left, LONG top);
  void DropPictures();
  Handle effect_ = nullptr;
};

}  // namespace vantor::emu
