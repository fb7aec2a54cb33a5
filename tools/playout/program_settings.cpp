/*
 * Stores named text values under one per-user registry key and turns some of them into typed
 * playout settings. Each read or write opens and closes the key itself, so calls share no handle.
 * The typed readers start from defaults and apply a stored text only when it is non-empty, so a
 * missing value or failed read leaves the default.
 */
#include "tools/playout/program_settings.h"

#include <vector>

#include "framework/settings_values.h"
#include "platform/win/registry/registry.h"

namespace {
constexpr char kSettingsKey[] = "Software\\Velmora\\Vantor\\VntRyno\\Settings";
}  // namespace

std::string ReadProgramSetting(const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  DWORD type = 0, size = 0;
  std::string value;
  // The first query fetches only type and size; anything but a REG_SZ of 1 to 65535 bytes reads as
  // empty.
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
      size > 0 && size < 65536) {
    // Registry text may lack its terminator, so the extra zero byte ends it: "abc" stored as 3
    // bytes gets a 4-byte buffer.
    std::vector<char> text(size + 1, 0);
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size) ==
        ERROR_SUCCESS)
      value = text.data();
  }
  RegCloseKey(key);
  return value;
}

bool WriteProgramSetting(const std::string& name, const std::string& value) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Creates the key when it is missing, so a first write needs no setup.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition) !=
      ERROR_SUCCESS)
    return false;
  // The size counts the terminator: "abc" writes 4 bytes. An empty value writes 1 and reads back
  // like a missing one.
  const bool ok = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

ProgramInputs ReadProgramInputs(std::int32_t boardInputType) {
  // Read through the settings' own value types, so that a stored text means
  // here what it means to the operator's program.
  aClArray input1(1, boardInputType, 0), input2(0, boardInputType, 1);
  aClInt aux(0, 0, 2);
  if (std::string text = ReadProgramSetting("Input1"); !text.empty()) input1.SetText(aStrd(text.c_str()));
  if (std::string text = ReadProgramSetting("Input2"); !text.empty()) input2.SetText(aStrd(text.c_str()));
  if (std::string text = ReadProgramSetting("AuxInput"); !text.empty()) aux.SetText(aStrd(text.c_str()));
  ProgramInputs in;
  in.input1 = input1.Item(0) != 0, in.input1Type = input1.Item(1), in.input1Audio = input1.Item(2);
  in.input2 = input2.Item(0) != 0, in.input2Type = input2.Item(1), in.input2Audio = input2.Item(2);
  in.auxInput = aux.Value();
  return in;
}

std::int32_t ReadProgramMemory() {
  aClInt memory(aVantorPrepare::kDefaultMemoryMb, aVantorPrepare::kLeastMemoryMb, aVantorPrepare::kMostMemoryMb);
  if (std::string text = ReadProgramSetting("AllocateMemory"); !text.empty()) memory.SetText(aStrd(text.c_str()));
  return memory.Value();
}
