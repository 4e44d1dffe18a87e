// Stand-ins for the board controller's self-test operations until the board controller and
// the hardware manager that holds it exist: each logs its name once at level 1 and reports a
// failure (no reply for the echo).
#pragma once

namespace dap_pending {
bool SelfTestEcho(long channel, unsigned long sent, unsigned long* received);
bool SelfTestSDRAM(long channel);
bool SelfTestFlash(long channel);
bool SelfTestZBTRAM(long channel);
}  // namespace dap_pending
