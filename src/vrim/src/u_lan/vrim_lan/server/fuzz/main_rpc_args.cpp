/*
 * Passes each libFuzzer input straight to the fuzz entry of the argument decoders.
 */
#include "src/vrim/src/u_lan/vrim_lan/server/fuzz/fuzz_rpc_args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzRpcArgs(data, size); }
