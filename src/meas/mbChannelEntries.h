// The channels' entries of the motherboard interrupt dispatch (see mbChannels.h), installed by
// every channel as it is made.
#pragma once
#include "src/hardware/motherboard/mbChannels.h"

const mbChannels::Entries& channelInterruptEntries();
