#include "src/drivers/channels_nb.h"

namespace nox_nb {
std::atomic<Channel*> channels[2] = {nullptr, nullptr};
}
