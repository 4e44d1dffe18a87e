// Stand-ins of the reset engine's channel steps, for a SaveRecall of a test (fake_reset.cpp).
#pragma once
#include <string>
#include <vector>

#include "src/meas/saverecall.h"

// Steps that record their calls.
const SaveRecall::ChannelSteps& fakeReset_steps();
// The steps called since the last take, in order: "stop <n>", "objects <n>", "restart <n>".
std::vector<std::string> fakeReset_takeCalls();
