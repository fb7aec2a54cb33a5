// A play server made in this process from the play server's own timeline and
// super-clip code, over the board driver server's board 0: what the channel
// needs while the server object cannot be created by its class.
#pragma once

#include <memory>

#include "playout/engine/channel/play_server_link.h"

std::shared_ptr<PlayServerLink> MakeDirectPlayServer();
