/*
 * Moves two audio settings between the registry and process-wide variables, and feeds a clip's
 * bytes to a resampler in whole frames. The load step picks the settings and builds the ramps. A
 * converter's Init then reads the quality under the same lock and adds itself to a count, and
 * while that count is above zero the settings cannot be changed. After Init come the Convert
 * calls, then Flush for what the resampler still holds, then Release, which takes the converter
 * off the count.
 */
#include "VntPlayServer/media/audio_settings.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "platform/win/registry/registry.h"

namespace vps {
namespace {

// Outermost key first: each name is opened relative to the key before it, so the order is the
// path.
const char* const kKeyPath[] = {"Software", "Velmora", "Vantor", "VntPlayServer"};
constexpr char kQualityValue[] = "Resample Quality";
constexpr char kDeclickValue[] = "Declick Size";

// Guards the settings and the converter count, so that a change of the
// settings and a converter's start never overlap.
std::mutex& SettingsLock() {
  // Never destroyed (the detach hook uses it at exit), in the library's own storage.
  alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
  static std::mutex& lock = *new (storage) std::mutex;
  return lock;
}
int g_quality = kDefaultResampleQuality;
int g_declick = kDefaultDeclickSize;
// Goes up only once a converter holds a resampler and down only when it gives that up, so a
// non-null resampler_ means exactly one count.
LONG g_converters = 0;
// Doubles as the mark that a load has been done: non-null makes a second load return at once.
AudioResampler* g_idle = nullptr;

bool ReadDword(HKEY key, const char* name, DWORD* value) {
  // The size passed in is the buffer's capacity, so a longer value makes the query fail instead of
  // overrunning data.
  DWORD type = 0, size = sizeof(DWORD), data = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS) return false;
  // On failure the caller's variable is left as it was.
  if (type != REG_DWORD || size != sizeof(DWORD)) return false;
  *value = data;
  return true;
}

}  // namespace

void LoadAudioSettings() {
  std::lock_guard guard(SettingsLock());
  if (g_idle) return;
  // A load starts from the defaults, as a freshly loaded library does.
  g_quality = kDefaultResampleQuality;
  g_declick = kDefaultDeclickSize;
  g_idle = AudioResampler::Create();
  HKEY keys[4] = {};
  HKEY parent = HKEY_CLASSES_ROOT;
  int opened = 0;
  for (; opened < 4; ++opened) {
    // On a failure, opened is the number of keys that did open, and the closing loop below
    // releases just those, innermost first.
    if (RegOpenKeyExA(parent, kKeyPath[opened], 0, KEY_READ, &keys[opened]) != ERROR_SUCCESS) break;
    parent = keys[opened];
  }
  if (opened == 4) {
    DWORD v = 0;
    // The comparison is unsigned, so one upper bound is enough: a stored 4 is refused and the
    // quality stays 1, and 0xFFFFFFFF is refused as well.
    if (ReadDword(keys[3], kQualityValue, &v) && v <= kMaxResampleQuality) g_quality = static_cast<int>(v);
    if (ReadDword(keys[3], kDeclickValue, &v) && v <= kMaxDeclickSize) g_declick = static_cast<int>(v);
  }
  while (opened > 0) RegCloseKey(keys[--opened]);
  // Runs even when the registry gave nothing, so that ramps of the default size exist.
  AudioResampler::BuildDeclickRamps(g_declick);
}

void SaveAudioSettings() {
  std::lock_guard guard(SettingsLock());
  HKEY keys[4] = {};
  HKEY parent = HKEY_CLASSES_ROOT;
  int opened = 0;
  for (; opened < 4; ++opened) {
    if (RegCreateKeyExA(parent, kKeyPath[opened], 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &keys[opened], nullptr) != ERROR_SUCCESS)
      break;
    parent = keys[opened];
  }
  // Nothing is written unless the whole path could be opened or created.
  if (opened == 4) {
    const DWORD quality = static_cast<DWORD>(g_quality), declick = static_cast<DWORD>(g_declick);
    RegSetValueExA(keys[3], kQualityValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&quality), sizeof quality);
    RegSetValueExA(keys[3], kDeclickValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&declick), sizeof declick);
  }
  while (opened > 0) RegCloseKey(keys[--opened]);
  if (g_idle) g_idle->Release();
  // Cleared so that a later load reads the registry again.
  g_idle = nullptr;
}

HRESULT SetResampleParam(LONG declick_size, LONG quality) {
  std::lock_guard guard(SettingsLock());
  // The ramps are shared, so they must not be rebuilt while a converter may be using them.
  if (g_converters > 0) return E_ACCESSDENIED;
  if (quality < 0 || quality > kMaxResampleQuality || declick_size < 0 || declick_size > kMaxDeclickSize)
    return E_INVALIDARG;
  g_quality = quality;
  // The ramps depend on the size alone, so a change of quality does not rebuild them.
  if (declick_size != g_declick) {
    g_declick = declick_size;
    AudioResampler::BuildDeclickRamps(declick_size);
  }
  return S_OK;
}

HRESULT GetResampleParam(LONG* declick_size, LONG* quality) {
  std::lock_guard guard(SettingsLock());
  if (declick_size) *declick_size = g_declick;
  if (quality) *quality = g_quality;
  return S_OK;
}

LONG ClipConverterCount() {
  std::lock_guard guard(SettingsLock());
  return g_converters;
}

HRESULT ClipAudioConverter::Init(DWORD clip_bytes, const WAVEFORMATEX* input, DWORD rate, WORD channels, WORD bits,
                                 double volume, double fade_in, double fade_out, int declick) {
  if (!input) return E_UNEXPECTED;
  // Must come before the lock is taken: Release locks the same non-recursive mutex and would
  // deadlock under it.
  Release();
  in_frame_ = input->nBlockAlign;
  // For example, 2 channels of 16 bits give 2 * 16 / 8 = 4 bytes a frame.
  out_frame_ = channels * bits / 8;
  // A format without a frame size cannot be counted in frames.
  if (in_frame_ <= 0 || out_frame_ <= 0 || input->nSamplesPerSec == 0) return E_INVALIDARG;
  std::lock_guard guard(SettingsLock());
  resampler_ = AudioResampler::Create();
  if (!resampler_) return E_OUTOFMEMORY;
  // Counted before the steps that can fail: if one of them does, resampler_ stays set and Release,
  // or the next Init, undoes both.
  ++g_converters;
  WAVEFORMATEX out{};
  out.wFormatTag = WAVE_FORMAT_PCM;
  out.nChannels = channels;
  out.nSamplesPerSec = rate;
  out.nAvgBytesPerSec = rate * channels * bits / 8;
  out.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  out.wBitsPerSample = bits;
  if (HRESULT hr = resampler_->SetFormats(*input, out); FAILED(hr)) return hr;
  if (AudioResampler::SharedInfo().quality != g_quality) {
    if (HRESULT hr = AudioResampler::SetQuality(g_quality); FAILED(hr)) return hr;
  }
  // A trailing part of a frame is dropped: 1002 bytes at 4 bytes a frame give 250 frames.
  remaining_ = static_cast<LONG>(clip_bytes / static_cast<DWORD>(in_frame_));
  split_.clear();
  // The type is a bit mask, so DeclickBoth (3) turns on both sides.
  resampler_->SetDeclick(declick & DeclickLeft, declick & DeclickRight);
  resampler_->SetGain(volume);
  // Input frames over the input rate give seconds: 88200 frames at 44100 Hz are 2.0.
  resampler_->SetLength(static_cast<double>(remaining_) / input->nSamplesPerSec);
  resampler_->SetFadeIn(fade_in, 1, 0.0);
  resampler_->SetFadeOut(fade_out, 1, 0.0);
  return resampler_->Reset();
}

HRESULT ClipAudioConverter::Convert(BYTE* data, DWORD bytes, BYTE** out_data, DWORD* out_bytes) {
  if (out_bytes) *out_bytes = 0;
  if (out_data) *out_data = nullptr;
  if (!out_data || !out_bytes) return E_POINTER;
  // Once the clip's frames are used up, further bytes are ignored and the call succeeds with no
  // output.
  if (!resampler_ || remaining_ == 0) return S_OK;
  BYTE* from = data;
  std::size_t have = bytes;
  if (!split_.empty()) {
    try {
      joined_.resize(split_.size() + bytes);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    std::copy(split_.begin(), split_.end(), joined_.begin());
    if (bytes) std::copy(data, data + bytes, joined_.begin() + static_cast<std::ptrdiff_t>(split_.size()));
    from = joined_.data();
    have = joined_.size();
  }
  const std::size_t frame = static_cast<std::size_t>(in_frame_);
  // With 4-byte frames, 3 bytes kept and 6 new ones make 9: two frames are converted and 1 byte is
  // kept for the next call.
  const LONG frames = static_cast<LONG>(std::min<std::size_t>(have / frame, static_cast<std::size_t>(remaining_)));
  // The rest, kept before the conversion, which may work in place.
  const std::size_t taken = static_cast<std::size_t>(frames) * frame;
  std::vector<BYTE> rest;
  // When this call reaches the clip's end, the bytes past it belong to no frame of the clip and
  // are dropped.
  if (frames < remaining_) rest.assign(from + taken, from + have);
  split_ = std::move(rest);
  if (frames == 0) return S_OK;
  LONG delivered = 0;
  const HRESULT hr = resampler_->Convert(from, frames, out_data, &delivered);
  if (FAILED(hr)) return hr;
  remaining_ -= frames;
  *out_bytes = static_cast<DWORD>(delivered) * static_cast<DWORD>(out_frame_);
  return hr;
}

HRESULT ClipAudioConverter::Flush(BYTE** out_data, DWORD* out_bytes) {
  if (out_bytes) *out_bytes = 0;
  if (out_data) *out_data = nullptr;
  if (!out_data || !out_bytes) return E_POINTER;
  if (!resampler_) return S_OK;
  LONG delivered = 0;
  // Only the resampler's own remainder comes out here; an incomplete frame in split_ is not
  // converted.
  const HRESULT hr = resampler_->Flush(out_data, &delivered);
  *out_bytes = static_cast<DWORD>(delivered) * static_cast<DWORD>(out_frame_);
  return hr;
}

void ClipAudioConverter::Release() {
  if (!resampler_) return;
  resampler_->Release();
  resampler_ = nullptr;
  // The count drops only after the resampler is released, so a settings change cannot slip in
  // before that.
  std::lock_guard guard(SettingsLock());
  --g_converters;
}

}  // namespace vps
