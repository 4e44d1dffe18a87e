#include <string>

int fixture_presentHook() { return 0; }
thread_local int fixture_counter = 0;
thread_local std::string fixture_text;
