// Loads Fx-tessa.so through the emulated editor once for every test of a program.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "emu/hosts/effect_host.h"
#include "emu/hosts/host_library.h"
#include "vantor/testing/files.h"

namespace fxtest {

inline std::string PluginPath() { return vantor::testing::LibDir() + "/Fx-tessa.so"; }

class EffectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    // The static pointer takes ownership; TearDownTestSuite deletes it.
    plugin_ = vantor::emu::EffectPlugin::Open(PluginPath(), error).release();
    ASSERT_NE(plugin_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete plugin_;
    plugin_ = nullptr;
  }
  void SetUp() override {
    // Stops a test before plugin() could dereference null when the plugin did not open, and the
    // request record is cleared so that no test sees an earlier one's.
    ASSERT_NE(plugin_, nullptr);
    vantor::emu::ClearHandleRequests();
  }
  static const vantor::emu::EffectPlugin& plugin() { return *plugin_; }

 private:
  static inline vantor::emu::EffectPlugin* plugin_ = nullptr;
};

inline vantor::emu::Picture MakePicture(LONG width, LONG height, std::vector<BYTE> pixels) {
  vantor::emu::Picture p;
  p.width = width;
  p.height = height;
  p.pixels = std::move(pixels);
  // Missing bytes are filled with 0x5A and surplus ones cut: a 2 by 1 picture given 4 bytes gets 4
  // more.
  p.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0x5A);
  return p;
}

}  // namespace fxtest
