// A playout program that is still busy with every shout: its messager answers
// each query with 1, so a list waiting for a shout waits as long as it lives.
//   busy_messager READY-FILE
// Writes READY-FILE once its messager can be found, then lives until it is
// ended (at most ten minutes, so a test that dies first leaves none behind).
#include <chrono>
#include <fstream>

#include "playout/engine/peers/messager.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  TVantorMessager messager;
  if (!messager.IsOpen()) return 1;
  messager.SetMessageHandler(
      [](std::uint64_t code, std::int64_t, const std::string&) -> std::int64_t { return code == kMessagerQuery; });
  std::ofstream(argv[1]) << "ready\n";
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (std::chrono::steady_clock::now() < end) messager.Pump(50);
  return 0;
}
