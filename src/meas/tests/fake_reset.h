// Test stand-ins of the reset engine's channel steps (fake_reset.cpp).
#pragma once
#include <string>
#include <vector>

// The steps called since the last take, in order: "stop <n>", "objects <n>", "restart <n>".
std::vector<std::string> fakeReset_takeCalls();
