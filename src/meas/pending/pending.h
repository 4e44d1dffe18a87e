// Stand-ins of operations that later work builds: each does nothing, never fakes a reading or a
// success, and logs its name once at level 1 the first time it is called.
#pragma once

void pending_called(const char* name);
// Names logged so far (tests).
bool pending_wasCalled(const char* name);
