// VntRoll, the title server program (an outside program, emulated): the title
// server of title_server.h on its own, timed by the wall clock. It measures
// title scripts through the play server but plays nothing (its board is its
// own process's); the headless play-out runs the same server inside itself to
// play them.
//
//   VntRoll [--duration-ms N] [--seconds N]
//
// A title that is no script lasts N ms (default 10000). The program ends after
// --seconds (by default it runs until it is ended).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "emu/titleserver/title_server.h"
#include "platform/com/com.h"

namespace {

std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: VntRoll [--duration-ms N] [--seconds N]\n"
               "  --duration-ms N  how long a title that is no script lasts (default 10000)\n"
               "  --seconds N      end after N seconds (default: run until ended)\n");
}

// A whole number from 0 up; anything else is refused rather than read as 0.
bool Count(const char* text, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > 1000000000L) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int durationMs = 10000, seconds = -1;
  for (int i = 1; i < argc; ++i) {
    const bool valued = std::strcmp(argv[i], "--duration-ms") == 0 || std::strcmp(argv[i], "--seconds") == 0;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    }
    if (!valued || i + 1 >= argc) {
      std::fprintf(stderr, "VntRoll: unknown option or missing value: %s\n", argv[i]);
      Usage(stderr);
      return 2;
    }
    const char* value = argv[++i];
    if (!Count(value, std::strcmp(argv[i - 1], "--seconds") == 0 ? seconds : durationMs)) {
      std::fprintf(stderr, "VntRoll: bad value for %s: %s\n", argv[i - 1], value);
      Usage(stderr);
      return 2;
    }
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  vantor::titleserver::TitleServer server(durationMs, false);
  if (!server.Open()) {
    std::fprintf(stderr, "VntRoll: cannot open its messager endpoint\n");
    return 1;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::printf("VntRoll ready\n");
  std::fflush(stdout);
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const auto end = start + std::chrono::seconds(seconds < 0 ? 86400 * 365 : seconds);
  while (!g_stop && clock::now() < end) {
    server.Tick(std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  server.Close();
  return 0;
}
