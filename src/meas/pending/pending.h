// Stand-ins of operations that later work builds: each does nothing, never fakes a reading or a
// success, and logs its name once at level 1 the first time it is called.
#pragma once

void pending_called(const char* name);
#include <string>
#include <vector>

// Whether a stand-in has been called, and the calls since the last take, in order (tests).
bool pending_wasCalled(const char* name);
std::vector<std::string> pending_takeCalls();
