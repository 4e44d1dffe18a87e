#include "src/drivers/channelHead.h"

std::atomic<ChannelHead*> channelHeads[2] = {nullptr, nullptr};
