#include "src/usb/fuzz/usb_fuzz_device.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "framework/memmgr.h"
#include "platform/msgq.h"
#include "platform/platform.h"
#include "src/noxdrvr/drvrcore/src/drvrcore.h"
#include "src/usb/tests/sx2_doubles.h"
#include "src/usb/usbdrv.h"
#include "src/usb/usbhist.h"
#include "src/usb/usbll.h"
#include "src/usb/usbll_sx2.h"
#include "src/usb/usbtl.h"

namespace usbfuzz {
namespace {

constexpr uint8_t kSetupReg = 0x32;  // 0xFF written here stalls EP0
constexpr uint8_t kEp0BufferReg = 0x31;
constexpr uint8_t kEp0CountReg = 0x33;

struct Bench {
  sim::SimUic uic;
  sim::HostDmaController dma;
  sim::SimUsbController usb;
  MemMgr* mm = nullptr;
  UsbProductData product{};
  Drvr_Handle* handle = nullptr;
  Tmc488Interface* rec = nullptr;
  Device device{usb, nullptr, nullptr};
};

// The platform on a data directory of its own, unless the process brought it up already.
void platformUp() {
  if (!platformDataDir().empty()) return;
  static char dir[] = "/tmp/tess-usbfuzz-XXXXXX";
  PlatformConfig config;
  config.dataDir = mkdtemp(dir) ? dir : "";
  if (platformInit(config) != OK) std::abort();
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  });
}

Bench& bench() {
  static Bench* b = [] {
    platformUp();
    auto* n = new Bench;
    doubles::reset();
    tmc488_DriverState = 0;
    hist_init();
    if (n->uic.claim() != OK || n->dma.claim() != OK) std::abort();
    n->usb.attach(&n->dma, nullptr, &n->uic);
    if (n->usb.map() != OK) std::abort();
    n->mm = os_memMgrOpen();
    n->product = usb_defaultProductData();
    n->product.product = "Q7732A";
    n->product.serialNumber = "SN1";
    int32_t err = -1;
    // A receive buffer small enough that longer transfers wait for room and headers are held.
    n->handle = usb_openSized(512, 4096, n->mm, &n->product, &err);
    if (!n->handle || err != 0) std::abort();
    n->rec = usb_driver(n->handle)->tmc488Interface;
    if (!n->rec) std::abort();
    const Drvr_CtrlBlock off{ioc_mepe_off, 0};
    n->handle->vectors->control(n->handle, &off);
    n->device.rec = n->rec;
    n->device.product = &usb_driver(n->handle)->productData;
    intDrain();
    return n;
  }();
  return *b;
}

}  // namespace

ControlReply control(const uint8_t setup[8]) {
  Bench& b = bench();
  // The transport layer's dispatch step takes the packet as usbll_getSetupData leaves it: the
  // three words in host order.
  uint8_t packet[8];
  std::memcpy(packet, setup, 8);
  for (int off = 2; off <= 6; off += 2) {
    const uint16_t v = static_cast<uint16_t>(setup[off] | setup[off + 1] << 8);
    std::memcpy(packet + off, &v, 2);
  }
  b.usb.clearLog();
  ControlReply r;
  r.result = usbtl_performControlRequest(packet);
  // The data stages as the chip sends them: the EP0 buffer bytes up to each count written.
  std::vector<uint8_t> buffered;
  for (const auto& a : b.usb.registerLog()) {
    if (!a.write) continue;
    if (a.reg == kSetupReg && a.value == 0xFF) ++r.stalls;
    if (a.reg == kEp0BufferReg) buffered.push_back(a.value);
    if (a.reg == kEp0CountReg) {
      ++r.answers;
      r.data.insert(r.data.end(), buffered.begin(),
                    buffered.begin() + static_cast<long>(std::min<size_t>(a.value, buffered.size())));
      buffered.clear();
    }
  }
  return r;
}

Device& idleDevice() {
  Bench& b = bench();
  Tmc488Interface* rec = b.rec;
  intDrain();
  // Input: aborted as a device clear does (ends a transfer, drops a held header, stalls and
  // drains EP2), the abort cleared, the buffer emptied.
  const bool inputIdle = locked([rec] {
    return rec->rxAbortError == 0 && rec->rxBuf->count == 0 && rec->rxBufState == RxTokenExpected &&
           !rec->bohWithOtsValid && !bulkOutTransferInProgress && !needToCopyHeader;
  });
  if (!inputIdle || b.usb.ep2Bytes() != 0) {
    bool handleLocked = false;
    tmc488_abortRead(rec, 23, &handleLocked);
    tmc488_abortReadClear(rec, &handleLocked);
    tmc488_discardRead(rec, &handleLocked);
    if (handleLocked) usb_coreUnlockHndl(b.handle, &handleLocked);
  }
  // Output: a request taken by the transmit path is ended.
  if (locked([] { return bulkInTransferInProgress != 0; })) {
    int32_t n = 0;
    usbll_abortWrite(6, &n);
  }
  for (int ep : {2, 6, 8})
    if (b.usb.stalled(ep)) usbll_unstallEndpoint(ep);
  // The host reads what interrupt-IN holds; notifications not yet written are dropped.
  char msg[2];
  while (rec->intInQueue && msgQReceive(rec->intInQueue, msg, 2, NO_WAIT) == 2) {
  }
  while (b.usb.hostIn(8).kind == sim::SimUsbController::InPacket::Data) {
  }
  const int key = intLock();
  rec->aboState = rec->abiState = rec->clearState = 0;
  rec->aboStatus = rec->clearStatus = 0;
  rec->nBytesRxd = rec->nBytesTxd = 0;
  rec->localRemoteState = LocalState;
  rec->renState = 0;
  rec->addressStatus = 0;
  rec->m_StatusByte = 0;
  rec->serverBlocked = 0;
  tmc488_DriverState = 0;
  b.device.product->indicatorPulse = 1;
  b.device.product->rl1 = 1;
  doubles::record().calls.clear();  // the doubles' record of calls, kept from growing
  intUnlock(key);
  b.usb.clearLog();
  return b.device;
}

}  // namespace usbfuzz
