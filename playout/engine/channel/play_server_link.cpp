/*
 * Keeps one process-wide maker of play servers behind a mutex and falls back to the COM class when
 * none is installed.
 */
#include "playout/engine/channel/play_server_link.h"

#include <mutex>

namespace {

std::mutex& MakerLock() {
  static std::mutex m;
  return m;
}

PlayServerMaker& Maker() {
  static PlayServerMaker maker;
  return maker;
}

}  // namespace

void SetPlayServerMaker(PlayServerMaker maker) {
  std::lock_guard<std::mutex> lock(MakerLock());
  Maker() = std::move(maker);
}

std::shared_ptr<PlayServerLink> MakePlayServer() {
  PlayServerMaker maker;
  {
    // Copied out so that the maker runs without the lock and may itself call SetPlayServerMaker.
    std::lock_guard<std::mutex> lock(MakerLock());
    maker = Maker();
  }
  return maker ? maker() : MakeComPlayServer();
}
