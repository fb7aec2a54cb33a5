// A playout program that is still busy with every shout: its messager answers
// each query with 1, so a list waiting for a shout waits as long as it lives.
//   busy_messager READY-FILE [LATE-MS [BUSY-ANSWERS]]
// LATE-MS: every message (shout or query) is answered that many ms after it
// came, one after another, as a program busy elsewhere would. BUSY-ANSWERS:
// only the first that many queries are answered with 1, the later ones with 0
// (it is done with the shout).
// Writes READY-FILE once its messager can be found, and adds a line to it for
// each message as it comes ("heard CODE TEXT"), before taking its time to
// answer; lives until it is ended (at most ten minutes, so a test that dies
// first leaves none behind).
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "playout/engine/peers/messager.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int lateMs = argc > 2 ? std::atoi(argv[2]) : 0;
  long busyAnswers = argc > 3 ? std::atol(argv[3]) : -1;
  TVantorMessager messager;
  if (!messager.IsOpen()) return 1;
  messager.SetMessageHandler([&](std::uint64_t code, std::int64_t, const std::string& text) -> std::int64_t {
    std::ofstream(argv[1], std::ios::app) << "heard " << code << ' ' << text << '\n';
    std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
    if (code != kMessagerQuery || busyAnswers == 0) return 0;
    if (busyAnswers > 0) --busyAnswers;
    return 1;
  });
  std::ofstream(argv[1]) << "ready\n";
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (std::chrono::steady_clock::now() < end) messager.Pump(50);
  return 0;
}
