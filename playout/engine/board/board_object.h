// The playout program's one object for direct board control. It binds the
// board library, agrees the interface version with the operator, reads the
// board's inputs and mirrors the registers the program uses. Every method
// checks first whether the board is open: without one it keeps its cached
// values and returns, so the whole program runs without a board.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "framework/strings.h"

class VantorInterface {
 public:
  static constexpr int kInputs = 20;
  static constexpr int kGroups = 10;
  static constexpr int kResources = 10;
  static constexpr std::int32_t kInterfaceVersion = 1073;
  static constexpr std::size_t kDiagnosticsSize = 3600;
  // The longest input type string taken from the driver.
  static constexpr std::size_t kTypeStringLimit = 4096;

  // A setting of the input: current value, minimum, maximum, default.
  struct Setting {
    std::int32_t value = 0, minimum = 0, maximum = 0, byDefault = 0;
  };

  // flags bits 0, 1, 2 claim board resources 31, 30, 29 at start.
  explicit VantorInterface(std::int32_t flags = 0);
  ~VantorInterface();
  VantorInterface(const VantorInterface&) = delete;
  VantorInterface& operator=(const VantorInterface&) = delete;

  // The program's board object, or none.
  static VantorInterface* Current();

  bool IsOpen() const { return open_ != 0; }
  // Set when the operator chose to quit at the version question, or a start-up
  // claim was refused: the entry ends the program with this code (non-zero).
  bool QuitRequested() const { return quitCode_ != 0; }
  int QuitCode() const { return quitCode_; }

  // ---- resources: 0 free, 1 held by this program, 2 held by another ----------
  bool SetResourceState(std::int32_t resource, bool want, std::int32_t& state);
  bool RefreshResourceState(std::int32_t resource, std::int32_t& state);
  // State field of a board resource 0..9 (resources in field order 0,1,2,4,5,3,6..9).
  std::int32_t& ResourceState(std::int32_t resource);
  std::int32_t ResourceStateValue(std::int32_t resource) const;
  bool SetResource0(bool want) { return SetResourceState(0, want, ResourceState(0)); }
  bool SetResource1(bool want) { return SetResourceState(1, want, ResourceState(1)); }
  bool SetResource2(bool want) { return SetResourceState(2, want, ResourceState(2)); }
  bool SetResource3(bool want) { return SetResourceState(3, want, ResourceState(3)); }
  bool SetResource4(bool want) { return SetResourceState(4, want, ResourceState(4)); }
  bool RefreshResource(std::int32_t resource) { return RefreshResourceState(resource, ResourceState(resource)); }
  void ClearResourceStates();

  // ---- setters --------------------------------------------------------------
  void SetChannelA(std::int32_t mode);
  void SetChannelB(std::int32_t mode);
  void SetMixer(std::int32_t mode);
  void SetWindow1(bool on) { SetWindow(0, 1, on); }
  void SetWindow2(bool on) { SetWindow(1, 2, on); }
  void SetWindow4(bool on) { SetWindow(2, 4, on); }
  void SetKeyMode(std::int32_t mode);
  void SetInputType(std::int32_t type);
  void SetBlendFlag(bool on);

  // ---- readers: true when the value read differs from the cache ---------------
  bool ReadChannelA();
  bool ReadChannelB();
  bool ReadMixer();
  bool ReadWindow1() { return ReadWindow(0, 1); }
  bool ReadWindow2() { return ReadWindow(1, 2); }
  bool ReadWindow4() { return ReadWindow(2, 4); }
  bool ReadInputType();
  bool ReadInputStandard();
  bool ReadOutputStandard();
  bool ReadOutputSlave();
  bool ReadHue() { return ReadSetting(0); }
  bool ReadSaturation() { return ReadSetting(1); }
  bool ReadBrightness() { return ReadSetting(2); }
  bool ReadContrast() { return ReadSetting(3); }
  bool ReadInputSource();
  bool ReadOutputScale();
  bool ReadInputScale();
  bool ReadKeyMode();
  bool ReadKeyFilter();
  bool ReadKeyBlender();
  bool ReadKeyOff();
  bool ReadBlendFlag();

  // ---- other operations -----------------------------------------------------
  void ResetOutputStandard();
  bool ReadDiagnostics();
  bool IsNtsc() const;
  bool SeizeGPI(std::int32_t line);
  void FreeGPI(std::int32_t line);
  std::int32_t GPIEventCount(std::int32_t line);

  aStrd InputName(std::int32_t input) const;
  std::int32_t InputPosition(std::int32_t input) const;
  std::int32_t InputAtPosition(std::int32_t position) const;
  aStrd InputNameAtPosition(std::int32_t position) const { return InputName(InputAtPosition(position)); }

  // ---- cached values --------------------------------------------------------
  std::int32_t InputCaps() const { return inputCaps_; }
  std::int32_t ChannelA() const { return channelA_; }
  std::int32_t ChannelB() const { return channelB_; }
  std::int32_t MixerMode() const { return mixer_; }
  bool Window1() const { return windows_[0] != 0; }
  bool Window2() const { return windows_[1] != 0; }
  bool Window4() const { return windows_[2] != 0; }
  std::int32_t InputType() const { return inputType_; }
  std::int32_t InputStandard() const { return inputStandard_; }
  std::int32_t OutputStandard() const { return outputStandard_; }
  std::int32_t OutputSlave() const { return outputSlave_; }
  const Setting& Hue() const { return settings_[0]; }
  const Setting& Saturation() const { return settings_[1]; }
  const Setting& Brightness() const { return settings_[2]; }
  const Setting& Contrast() const { return settings_[3]; }
  std::array<std::int32_t, 2> InputSource() const { return inputSource_; }
  std::array<std::int32_t, 2> OutputScale() const { return outputScale_; }
  std::array<std::int32_t, 4> InputScale() const { return inputScale_; }
  std::int32_t KeyMode() const { return keyMode_; }
  std::int32_t KeyBlender() const { return keyBlender_; }
  std::int32_t KeyFilter() const { return keyFilter_; }
  std::int32_t KeyOff() const { return keyOff_; }
  bool BlendFlag() const { return blend_ != 0; }
  const std::string& TypeString() const { return typeString_; }
  std::int32_t InputCount() const { return inputCount_; }
  std::int32_t GroupCount() const { return groupCount_; }
  std::int32_t GroupEntry(std::int32_t group, std::int32_t entry) const;
  std::int32_t DiagnosticsCount() const { return diagCount_; }
  aStrd DiagnosticsText() const;

  // Parses an input type string and computes the display order (also used at
  // construction with the driver's string).
  void ParseTypeString(const std::string& text);

 private:
  void SetWindow(int index, std::int32_t bit, bool on);
  bool ReadWindow(int index, std::int32_t bit);
  bool ReadSetting(int index);
  bool Store(std::int32_t& field, std::int32_t value);
  // Claims a resource around a register write and gives it back when it was
  // not held before; false when the claim was refused.
  template <class F>
  void Borrow(std::int32_t resource, F&& write);
  void ComputeDisplayOrder();

  std::uint8_t open_ = 0;
  int quitCode_ = 0;
  std::int32_t inputCaps_ = 255;
  std::array<std::int32_t, kResources> resources_{};
  std::int32_t channelA_ = 0, channelB_ = 0, mixer_ = 0;
  std::array<std::int32_t, 3> windows_{};
  std::int32_t inputType_ = 0, inputStandard_ = 0, outputStandard_ = 0, outputSlave_ = 0;
  std::array<Setting, 4> settings_{};
  std::array<std::int32_t, 2> inputSource_{640, 480};
  std::array<std::int32_t, 2> outputScale_{640, 480};
  std::array<std::int32_t, 4> inputScale_{40, 40, 320, 240};
  std::int32_t keyMode_ = 2, keyBlender_ = 0, keyFilter_ = 0, keyOff_ = 0, blend_ = 0;
  std::string typeString_;
  std::array<std::int32_t, kInputs> descriptors_{};  // position of the type letter in typeString_, -1 none
  std::array<std::int32_t, kInputs> position_{};
  std::array<std::int32_t, kInputs> atPosition_{};
  std::int32_t inputCount_ = 0;
  std::array<std::array<std::int32_t, 4>, kGroups> groups_{};
  std::int32_t groupCount_ = 0;
  std::int32_t diagCount_ = 0;
  char* diagnostics_ = nullptr;
};
