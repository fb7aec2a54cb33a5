// A playout-like program with a messager: writes every WM_USER it gets to a
// file ("code parameter text" per line) and answers code 8 with its second
// argument. Lives until killed (or 20 s).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "playout/engine/peers/messager.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string log = argv[1];
  const long long queryAnswer = std::atoll(argv[2]);
  TVantorMessager messager;
  messager.SetMessageHandler([&](std::uint64_t code, std::int64_t parameter, const std::string& text) -> std::int64_t {
    std::ofstream(log, std::ios::app) << code << ' ' << parameter << ' ' << text << '\n';
    return code == kMessagerQuery ? queryAnswer : 0;
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) messager.Pump(20);
  return 0;
}
