// Step 4: the demo's settings kept the way the playout program keeps its own:
// a settings tree under Application\RootKey, loaded from the registry before
// the tree starts and saved by the shut-down through the "KeySave" command.
#include <cstdio>
#include <string>

#include "framework/app_services.h"
#include "framework/registry_store.h"
#include "framework/settings_tree.h"
#include "platform/win/registry/registry.h"
#include "tools/demo/demo.h"

namespace vantor::demo {

namespace {

// Serves both as the entry name in the tree and as the path opened under HKEY_CURRENT_USER, so the
// read-back looks where the tree saves.
constexpr const char* kSettingsKey = "Software\\Velmora\\Vantor\\Demo";

struct DemoSettings {
  aClEntry app, rootKey, keyLoad, keySave, settings;
  aClEntry frames, quality, output;
  aClEntry lastRun, psnr, fileSize, segments, result;

  // Parents are created before their children, since each Create takes its parent entry. What lies
  // directly under settings repeats the run's options; what lies under lastRun records its
  // outcome.
  void Build() {
    app.CreateAtRoot("Application", nullptr, clNotify);
    rootKey.Create(app, "RootKey", nullptr, clKey | clNotify);
    keyLoad.Create(rootKey, "KeyLoad", nullptr, clNotify);
    keySave.Create(rootKey, "KeySave", nullptr, clNotify);
    keyLoad.SetCommand(&LoadKeyTree, nullptr);
    keySave.SetCommand(&SaveKeyTree, nullptr);
    settings.Create(rootKey, kSettingsKey, nullptr, clKey | clNotify);
    // The default and limits here and for Quality repeat those in Options and ParseOptions, so
    // they have to change together.
    frames.Create(settings, "Frames", new aClInt(50, 1, kMaxFrames), clSaveUser | clNotify);
    quality.Create(settings, "Quality", new aClInt(8000, 0, kMaxQuality), clSaveUser | clNotify);
    output.Create(settings, "Output", new aClString(""), clSaveUser | clNotify);
    lastRun.Create(settings, "LastRun", nullptr, clKey | clNotify);
    psnr.Create(lastRun, "Psnr", new aClString(""), clSaveUser | clNotify);
    fileSize.Create(lastRun, "FileSize", new aClString(""), clSaveUser | clNotify);
    segments.Create(lastRun, "Segments", new aClInt(0, 0, 100), clSaveUser | clNotify);
    result.Create(lastRun, "Result", new aClString(""), clSaveUser | clNotify);
  }
};

// Opening, unlike creating, leaves the registry as it was, so the question itself does not make
// the key exist.
bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A missing key and an unreadable value give the same "<missing>", which can never equal a number
// in the final comparison.
std::string Stored(const std::string& path, const char* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
  std::string text;
  const bool ok = ReadRegistryText(key, value, text);
  RegCloseKey(key);
  return ok ? text : "<missing>";
}

}  // namespace

bool RunSettingsStep(const Options& options, const RunResults& results) {
  StepHeader(4, "Settings (framework settings tree and registry store)");
  DemoSettings s;
  s.Build();
  // Asked before the save further down, which writes to this very key and would make the answer
  // meaningless.
  const bool hadPrevious = KeyExists(kSettingsKey);
  // Loaded while the tree is quiet, as at a program's start.
  LoadKey(s.rootKey.node);
  aClRoot::Instance().Start();
  if (hadPrevious) {
    Detail("previous run: %d frames, quality %d, result %s", s.frames.GetInt(), s.quality.GetInt(),
           s.result.Text().Str().c_str());
  }

  // From here on the loaded values are overwritten, so the previous run has to be printed before
  // this point.
  s.frames.SetInt(options.frames);
  s.quality.SetInt(options.quality);
  s.output.SetText(aStrd(results.outPath));
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", results.psnr);
  // A negative PSNR means none was measured and is stored as empty text; 38.456 is stored as
  // "38.46".
  s.psnr.SetText(aStrd(results.psnr >= 0 ? std::string(text) : std::string()));
  s.fileSize.SetText(aStrd(std::to_string(results.fileSize)));
  s.segments.SetInt(results.segments);
  // Covers the codec and AVI steps only, because the outcome of this step is not known until the
  // read-back.
  s.result.SetText(aStrd(results.codecOk && results.aviOk ? "ok" : "failed"));
  // The shut-down saves everything below RootKey through "KeySave".
  ShutdownSettings();

  // Read back from the hive file itself, not from what this process holds.
  vantor::ForgetRegistryCache();
  // The reads below only prove something after both the save and the dropped cache.
  const std::string key = kSettingsKey;
  const std::string storedFrames = Stored(key, "Frames");
  const std::string storedQuality = Stored(key, "Quality");
  const std::string storedPsnr = Stored(key + "\\LastRun", "Psnr");
  Detail("key: HKEY_CURRENT_USER\\%s", kSettingsKey);
  Detail("hive file: %s", vantor::RegistryHivePath(HKEY_CURRENT_USER).c_str());
  Detail("stored: Frames=%s Quality=%s Output=%s", storedFrames.c_str(), storedQuality.c_str(),
         Stored(key, "Output").c_str());
  Detail("stored: LastRun\\Psnr=%s LastRun\\FileSize=%s LastRun\\Segments=%s LastRun\\Result=%s",
         storedPsnr.c_str(), Stored(key + "\\LastRun", "FileSize").c_str(),
         Stored(key + "\\LastRun", "Segments").c_str(), Stored(key + "\\LastRun", "Result").c_str());
  // Only Frames and Quality decide the result; the other values are just printed. The comparison
  // is between texts, so 50 has to come back as exactly "50".
  if (storedFrames != std::to_string(options.frames) || storedQuality != std::to_string(options.quality)) {
    Failure("the settings read back are not the ones saved");
    return false;
  }
  return true;
}

}  // namespace vantor::demo
