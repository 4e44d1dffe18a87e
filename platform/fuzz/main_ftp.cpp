/*
 * Hands each libFuzzer input to fuzzFtpCommands and returns its result.
 */
#include "platform/fuzz/fuzz_ftp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzFtpCommands(data, size); }
