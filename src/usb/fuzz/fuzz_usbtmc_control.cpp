// Each SETUP packet goes through the transport layer's dispatch step (the one its thread runs for
// a SETUP interrupt) into the class layer; the answers and stalls are read back from the simulated
// controller's EP0. Checked after each packet, abort() when broken:
// - a class or vendor request is either stalled or answered, never both, and never answered
//   with more bytes than its wLength allows; a class request's answer has the length of its kind
//   (cut to wLength) and a USBTMC status first;
// - a stalled request, and one answered STATUS_SPLIT_IN_PROGRESS, changes no split transaction,
//   local/remote state or remote enable;
// - the split states stay 0, 1 or 2, and the address status matches the local/remote state
//   (0x80 in the remote states, 0x40 in the lockout ones).
// The trace-history request (255) is left out: it prints the whole history on the console.
#include "src/usb/fuzz/fuzz_usbtmc_control.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "src/usb/fuzz/usb_fuzz_device.h"

namespace {

using usbfuzz::Device;
using usbfuzz::locked;

// A broken invariant: the line goes to stderr, then abort().
void fail(int line) {
  std::fprintf(stderr, "%s: check at line %d failed\n", "fuzz_usbtmc_control", line);
  std::abort();
}
#define check(ok) ((ok) ? void() : fail(__LINE__))

constexpr uint8_t kAddressStatus[4] = {0x00, 0x80, 0xC0, 0x40};  // by local/remote state

struct State {
  int32_t clear, abo, abi, lr, ren;
  uint8_t address;
  bool operator==(const State&) const = default;
};

State state(const Tmc488Interface* rec) {
  return locked([rec] {
    return State{rec->clearState, rec->aboState,        rec->abiState,
                 rec->localRemoteState, rec->renState, rec->addressStatus};
  });
}

// The answer length of each class request.
int answerLength(uint8_t request) {
  switch (request) {
    case 1: case 3: case 6: return 2;
    case 2: case 4: return 8;
    case 7: return 24;
    case 128: return 3;
    case 5: case 64: case 160: case 161: case 162: return 1;
    default: return -1;
  }
}

}  // namespace

int fuzzUsbtmcControl(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Device& d = usbfuzz::idleDevice();
  Tmc488Interface* rec = d.rec;
  {
    const int key = intLock();
    rec->clearState = (data[0] & 3) % 3;
    rec->aboState = ((data[0] >> 2) & 3) % 3;
    rec->abiState = ((data[0] >> 4) & 3) % 3;
    rec->aboStatus = rec->clearStatus = rec->aboState == 2 || rec->clearState == 2 ? 1 : 0;
    rec->localRemoteState = data[0] >> 6;
    rec->addressStatus = kAddressStatus[rec->localRemoteState];
    rec->renState = data[1] & 1;
    intUnlock(key);
  }
  d.product->indicatorPulse = (data[1] >> 1) & 1;
  d.product->rl1 = (data[1] >> 2) & 1;

  for (size_t at = 2; at + 8 <= size && at < 2 + 8 * 8; at += 8) {
    const uint8_t* setup = data + at;
    const int type = (setup[0] >> 5) & 3;
    const uint8_t request = setup[1];
    const uint16_t wLength = static_cast<uint16_t>(setup[6] | setup[7] << 8);
    if (type == 1 && request == 255) continue;
    const State before = state(rec);
    const usbfuzz::ControlReply r = usbfuzz::control(setup);
    const State after = state(rec);

    if (type == 1 || type == 2) {
      check(r.data.size() <= wLength);
      check((r.stalls > 0) != (r.answers > 0));
      if (r.answers > 0) {
        check(type == 1);
        const int n = answerLength(request);
        check(n > 0 && r.data.size() == std::min<size_t>(static_cast<size_t>(n), wLength));
        const uint8_t status = r.data.empty() ? 0x01 : r.data[0];
        check(status == 0x01 || status == 0x02 || status == 0x20 || status == 0x80 ||
              status == 0x81 || status == 0x82 || status == 0x83);
        // Refused while another split transaction is in progress: nothing done.
        if (status == 0x83) check(after == before);
      }
    }
    if (r.stalls > 0 && r.answers == 0) check(after == before);
    check(after.clear >= 0 && after.clear <= 2 && after.abo >= 0 && after.abo <= 2 &&
          after.abi >= 0 && after.abi <= 2);
    check(after.lr >= 0 && after.lr <= 3 && after.address == kAddressStatus[after.lr]);
    check(after.ren == 0 || after.ren == 1);
  }
  usbfuzz::idleDevice();
  return 0;
}
