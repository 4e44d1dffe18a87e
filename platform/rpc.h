// The platform's Sun RPC and XDR run time with the port mapper: Debian's libtirpc.
// Its program dispatch list and descriptor table are process-wide; every thread may serve and
// call RPC without per-thread set-up.
#pragma once
#include <rpc/rpc.h>
#include <rpc/pmap_clnt.h>

// Per-thread RPC state: the run time keeps none of its own, so there is nothing to make.
inline int rpcTaskInit() { return 0; }
