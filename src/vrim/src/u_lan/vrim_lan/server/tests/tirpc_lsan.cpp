// The RPC run time keeps the address records of its port-mapper calls for the life of the
// process: not a leak of the code under test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtirpc.so\n"; }
