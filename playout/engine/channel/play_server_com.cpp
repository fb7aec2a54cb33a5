#include "playout/engine/channel/play_server_link.h"

// The play server's server object is reached by its class once the module
// registers it; until then no server can be made.
std::shared_ptr<PlayServerLink> MakeComPlayServer() { return nullptr; }
