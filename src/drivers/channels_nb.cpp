#include "src/drivers/channels_nb.h"

namespace nox_nb {
Channel* channels[2] = {nullptr, nullptr};
}
