// The platform's Sun RPC and XDR run time with the port mapper: Debian's libtirpc.
// Its program dispatch list and descriptor table are process-wide; every thread may serve and
// call RPC without per-thread set-up.
#pragma once
#include <rpc/rpc.h>
#include <rpc/pmap_clnt.h>

// Per-thread RPC state: the run time keeps none of its own, so there is nothing to make.
inline int rpcTaskInit() { return 0; }

// The port mapper is the host's rpcbind, a process of its own that may restart and forget what
// was registered, where the target's port mapper lives and dies with the system. So pmap_set and
// pmap_unset are the library's calls with what this process registered kept: a registration
// found missing from the port mapper at two looks in a row (2.5 s apart) is made again and
// logged. One that another process holds meanwhile is left to it.
bool_t portmapSet(u_long program, u_long version, int protocol, int port);
bool_t portmapUnset(u_long program, u_long version);
#define pmap_set portmapSet
#define pmap_unset portmapUnset
