// The host sends each transfer (or a run of whole ones back to back) on the simulated bus; the
// controller's interrupt runs the low level's header path, and the driver's reader then takes
// every piece the class layer has,
// through the input routines the driver core uses, as long as the device still holds bytes for
// it. A transfer the host could not send whole is ended with INITIATE_ABORT_BULK_OUT and its
// status read back, as a host does. Checked after each, abort() when broken:
// - a header the device must refuse stalls EP2 and adds nothing to what the reader gets; an
//   aborted transfer stalls it too; after CLEAR_FEATURE(ENDPOINT_HALT) the pipe is open again;
// - a DEV_DEP_MSG_OUT reaches the reader as exactly its data bytes (those that arrived, for an
//   aborted one, as many as the abort's status counts), END on its last byte when EOM is set;
// - a TRIGGER reaches the reader as one trigger character;
// - a REQUEST_DEV_DEP_MSG_IN reaches the transmit path with bTag, TransferSize, attributes and
//   TermChar as sent, and nothing reaches the reader;
// - afterwards the receive path is idle: FIFO empty, nothing stored, held or under way.
#include "src/usb/fuzz/fuzz_usbtmc_bulk_out.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "src/noxdrvr/drvrcore/src/drvrcore.h"
#include "src/usb/fuzz/usb_fuzz_device.h"
#include "src/usb/usbll.h"
#include "src/usb/usbdrv.h"
#include "src/usb/usbll_sx2.h"

namespace {

using usbfuzz::Device;
using usbfuzz::locked;

// A broken invariant: the line goes to stderr, then abort().
void fail(int line) {
  std::fprintf(stderr, "%s: check at line %d failed\n", "fuzz_usbtmc_bulk_out", line);
  std::abort();
}
#define check(ok) ((ok) ? void() : fail(__LINE__))

uint32_t le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct Received {
  std::string bytes;
  std::vector<size_t> ends;  // offsets in bytes after which END came
  int triggers = 0;
};

// Whether the class layer still holds or expects bytes the reader can be given without waiting
// for the host.
bool pending(const Tmc488Interface* rec) {
  return locked([rec] {
    return rec->rxAbortError != 0 || rec->rxBuf->count > 0 || bulkOutTransferInProgress != 0 ||
           (needToCopyHeader && (uncopiedBulkOutHeader[0] == TMC_MSG_DEV_DEP_MSG_OUT ||
                                 uncopiedBulkOutHeader[0] == TMC_MSG_TRIGGER));
  });
}

// Whether a get would wait for bytes the host has no more of (the host sent the transfer whole).
bool starved(Device& d) {
  return d.usb.ep2Bytes() == 0 && d.usb.hostOutPending() == 0 && locked([&d] {
           return d.rec->rxAbortError == 0 && d.rec->rxBuf->count == 0 && !needToCopyHeader;
         });
}

Received readAll(Device& d) {
  Tmc488Interface* rec = d.rec;
  Received r;
  int looks = 0;
  for (int round = 0;; ++round) {
    check(round < 100000);
    if (!pending(rec)) {
      // A header behind one that gave the reader nothing (a request for a response) waits in the
      // FIFO until the class layer looks again, as the transport thread does after a transfer.
      if (d.usb.ep2Bytes() == 0) break;
      check(++looks < 8);
      tmc488_BulkOUTComplete(rec);
      continue;
    }
    check(!starved(d));
    bool handleLocked = false;
    const void* buffer = nullptr;
    int32_t count = 0;
    uint8_t isBytes = 0, end = 0;
    check(tmc488_noxGetBufPtrAndCount(rec, &buffer, &count, &isBytes, &end, &handleLocked) == 0);
    check(count > 0);
    if (isBytes) {
      r.bytes.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
    } else {
      check(count == 1 && *static_cast<const int16_t*>(buffer) == LEX_GET);
      ++r.triggers;
    }
    if (end) r.ends.push_back(r.bytes.size());
    check(tmc488_noxReleaseBufPtr(rec, buffer, count, isBytes, &handleLocked) == 0);
    if (handleLocked) usb_coreUnlockHndl(rec->drvrHandle, &handleLocked);
  }
  return r;
}

bool idle(Device& d) {
  return d.usb.ep2Bytes() == 0 && d.usb.hostOutPending() == 0 && locked([&d] {
           return d.rec->rxBuf->count == 0 && d.rec->rxBufState == RxTokenExpected &&
                  !bulkOutTransferInProgress && !needToCopyHeader;
         });
}

// CLEAR_FEATURE(ENDPOINT_HALT) on EP2, as the host recovers the pipe after a stall or an abort.
void clearHalt(Device& d) {
  const uint8_t setup[8] = {0x02, 1, 0, 0, 0x02, 0, 0, 0};
  usbfuzz::control(setup);
  check(!d.usb.stalled(2));
}

// The largest TransferSize the device takes: its data and pad must fit an s32 count.
constexpr uint32_t kMaxTransferSize = 0x7FFFFFFCu;

// The device takes in what it can before the reader comes: the class layer looks at the FIFO as
// the transport thread does after each transfer, until nothing more moves (the buffer is full,
// a header is held off or the FIFO is empty).
void settle(Device& d) {
  for (int round = 0; round < 256 && d.usb.ep2Bytes() != 0; ++round) {
    const size_t fifo = d.usb.ep2Bytes();
    const int32_t stored = locked([&d] { return d.rec->rxBuf->count; });
    tmc488_BulkOUTComplete(d.rec);
    intDrain();
    if (d.usb.ep2Bytes() == fifo && locked([&d] { return d.rec->rxBuf->count; }) == stored) return;
  }
}

// Transfers sent back to back at most, before the reader takes them.
constexpr size_t kMaxBackToBack = 160;

enum class Kind { Message, Trigger, Request, Refused };

// A transfer as the host sends it and what the device must make of it.
struct Sent {
  const uint8_t* h;
  std::vector<uint8_t> body;
  uint32_t ts;
  Kind kind;
  bool cut;  // a DEV_DEP_MSG_OUT sent with less than its TransferSize and pad
};

// `inBusy`: a REQUEST_DEV_DEP_MSG_IN is with the transmit path already.
Sent classify(const uint8_t* h, std::vector<uint8_t> body, bool inBusy) {
  const bool checks = h[0] != 0 && h[1] != 0 && h[2] == static_cast<uint8_t>(~h[1]) && h[3] == 0;
  const uint32_t ts = le32(h + 4);
  Kind kind = Kind::Refused;
  if (checks && h[0] == TMC_MSG_DEV_DEP_MSG_OUT && ts != 0 && ts <= kMaxTransferSize)
    kind = Kind::Message;
  if (checks && h[0] == TMC_MSG_TRIGGER) kind = Kind::Trigger;
  if (checks && h[0] == TMC_MSG_REQUEST_DEV_DEP_MSG_IN && !inBusy) kind = Kind::Request;
  const uint64_t whole = (static_cast<uint64_t>(ts) + 3) & ~uint64_t{3};
  const bool cut = kind == Kind::Message && body.size() < whole;
  return Sent{h, std::move(body), ts, kind, cut};
}

bool inBusy() {
  return locked([] { return bulkInTransferInProgress != 0; });
}

// One transfer, or whole ones sent back to back (each taken but the last), then the reader;
// checked as above.
void transfers(Device& d, const std::vector<Sent>& group) {
  for (const Sent& s : group) {
    std::vector<uint8_t> wire(s.h, s.h + 12);
    wire.insert(wire.end(), s.body.begin(), s.body.end());
    check(d.usb.hostOut(wire));
  }
  intDrain();
  settle(d);

  const Sent& last = group.back();
  uint64_t cutTo = last.ts;
  if (last.cut) {
    // The host ends the transfer it could not send whole and asks how much the device took.
    const uint8_t abort[8] = {0xA2, 1, last.h[1], 0, 0x02, 0, 2, 0};
    const usbfuzz::ControlReply a = usbfuzz::control(abort);
    check(a.stalls == 0 && a.data.size() == 2 && a.data[0] == 0x01 && a.data[1] == last.h[1]);
    const uint8_t status[8] = {0xA2, 2, 0, 0, 0x02, 0, 8, 0};
    const usbfuzz::ControlReply s = usbfuzz::control(status);
    check(s.stalls == 0 && s.data.size() == 8 && s.data[0] == 0x01);
    cutTo = le32(s.data.data() + 4);
    check(cutTo <= std::min<uint64_t>(last.ts, last.body.size()));
  }

  const Received got = readAll(d);
  Received want;
  bool refused = false;
  for (const Sent& s : group) {
    switch (s.kind) {
      case Kind::Message: {
        const uint64_t n = s.cut ? cutTo : s.ts;
        want.bytes.append(s.body.begin(), s.body.begin() + static_cast<long>(n));
        if (s.h[8] & 1) want.ends.push_back(want.bytes.size());
        break;
      }
      case Kind::Trigger: ++want.triggers; break;
      case Kind::Request: {
        uint8_t held[12];
        locked([&held] {
          std::memcpy(held, currentSendDevDepMsg, 12);
          return 0;
        });
        uint32_t heldSize;
        std::memcpy(&heldSize, held + 4, 4);
        check(inBusy());
        check(held[0] == s.h[0] && held[1] == s.h[1] && held[2] == s.h[2] && heldSize == s.ts &&
              held[8] == s.h[8] && held[9] == s.h[9]);
        break;
      }
      case Kind::Refused: refused = true; break;
    }
  }
  check(got.bytes == want.bytes && got.ends == want.ends && got.triggers == want.triggers);
  // A refused header and an aborted transfer leave EP2 halted; the host clears the halt.
  check(d.usb.stalled(2) == (refused || last.cut));
  if (d.usb.stalled(2)) clearHalt(d);
  check(idle(d));
}

}  // namespace

int fuzzUsbtmcBulkOut(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Device& d = usbfuzz::idleDevice();
  const bool backToBack = data[0] & 0x80;
  const size_t bound = (static_cast<size_t>(data[0] & 0x7F) + 1) * 16;
  std::vector<std::pair<const uint8_t*, std::vector<uint8_t>>> items;
  size_t at = 1;
  while (size - at >= 12) {
    const uint8_t* h = data + at;
    at += 12;
    std::vector<uint8_t> body;
    if (h[0] == TMC_MSG_DEV_DEP_MSG_OUT) {
      const uint64_t whole = (static_cast<uint64_t>(le32(h + 4)) + 3) & ~uint64_t{3};
      const size_t n = static_cast<size_t>(std::min<uint64_t>(whole, bound));
      const size_t given = std::min(n, size - at);
      body.assign(data + at, data + at + given);
      at += given;
      for (size_t i = given; i < n; ++i) body.push_back(static_cast<uint8_t>('a' + i % 26));
    }
    items.emplace_back(h, std::move(body));
  }
  for (size_t i = 0; i < items.size(); ++i) {
    std::vector<Sent> group;
    group.push_back(classify(items[i].first, items[i].second, inBusy()));
    bool busy = inBusy() || group.front().kind == Kind::Request;
    while (backToBack && i + 1 < items.size() && group.size() < kMaxBackToBack &&
           group.back().kind != Kind::Refused && !group.back().cut) {
      Sent next = classify(items[i + 1].first, items[i + 1].second, busy);
      if (next.cut) break;
      busy = busy || next.kind == Kind::Request;
      group.push_back(std::move(next));
      ++i;
    }
    transfers(d, group);
  }
  if (at < size) {
    // A header cut short: whatever the device makes of it, it must not break.
    d.usb.hostOut(std::vector<uint8_t>(data + at, data + size));
    intDrain();
  }
  usbfuzz::idleDevice();
  return 0;
}
