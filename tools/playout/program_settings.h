// The playout program's own settings in the machine's registry, where the
// operator's program vntryno keeps them (HKCU, its root key, "Settings"): the
// headless play-out finds the default pictures there, and the demo puts its
// own there, so that a list replays with the plain command (and vntryno shows
// the same defaults).
#pragma once

#include <cstdint>
#include <string>

// The text value `name` of the main window's settings; empty when missing.
std::string ReadProgramSetting(const std::string& name);
bool WriteProgramSetting(const std::string& name, const std::string& value);

// The live inputs as the operator's program configures them ("Input1",
// "Input2": enabled, board input, audio source; "AuxInput"), with its
// defaults: input 1 on and input 2 off, both on the board's current input.
struct ProgramInputs {
  bool input1 = true;
  std::int32_t input1Type = 0, input1Audio = 0;
  bool input2 = false;
  std::int32_t input2Type = 0, input2Audio = 1;
  std::int32_t auxInput = 0;
};
ProgramInputs ReadProgramInputs(std::int32_t boardInputType);

// The memory the operator's program gives the clip timelines ("AllocateMemory",
// MB: how far ahead a clip is read), with its default and bounds.
std::int32_t ReadProgramMemory();
