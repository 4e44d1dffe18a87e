// The control side of the class layer: the class requests on EP0 (aborts, clear, capabilities,
// indicator pulse, status byte, remote/local), the endpoint-halt requests, the local/remote state
// machine, service requests on interrupt-IN, and the driver's USB-specific control and status.
#include "src/usb/tmc488.h"

#include "board/sysLib.h"
#include "platform/fioLib.h"
#include "platform/interrupts.h"
#include "platform/logger.h"
#include "src/noxdrvr/drvrcore/src/drvrcore.h"
#include "src/usb/usbdrv.h"
#include "src/usb/usbhist.h"
#include "src/usb/usbirq.h"
#include "src/usb/usbll.h"
#include "src/usb/usbtl.h"

#include <cstdio>
#include <cstring>

namespace {

// Error value for requests refused through requestError(); by then EP0 is already stalled, so the
// caller sends no answer.
constexpr int32_t kRequestError = TMC_ERR_FAILED;
// These codes go back to the host as byte 0 of a response. Most requests answer with one; a
// malformed request gets none, because its EP0 is stalled instead.
constexpr uint8_t STATUS_SUCCESS = 0x01;
constexpr uint8_t STATUS_PENDING = 0x02;
constexpr uint8_t STATUS_INTERRUPT_IN_BUSY = 0x20;
constexpr uint8_t STATUS_FAILED = 0x80;
constexpr uint8_t STATUS_TRANSFER_NOT_IN_PROGRESS = 0x81;
constexpr uint8_t STATUS_SPLIT_NOT_IN_PROGRESS = 0x82;
constexpr uint8_t STATUS_SPLIT_IN_PROGRESS = 0x83;

// The eight SETUP bytes split into fields. The 16-bit words sit at offsets 2, 4 and 6 and arrive
// in host order, so they are not swapped again.
struct Setup {
  uint8_t bmRequestType;
  uint8_t bRequest;
  uint16_t wValue;
  uint16_t wIndex;
  uint16_t wLength;
};
// memcpy reads the words because the raw buffer need not be aligned for 16-bit access.
Setup parse(const uint8_t* p) {
  Setup s{p[0], p[1], 0, 0, 0};
  std::memcpy(&s.wValue, p + 2, 2);
  std::memcpy(&s.wIndex, p + 4, 2);
  std::memcpy(&s.wLength, p + 6, 2);
  return s;
}

// Null until product data has been attached to the record, so callers test the result before
// reading a capability from it.
const UsbProductData* product(const Tmc488Interface* rec) {
  return static_cast<const UsbProductData*>(rec->productData);
}

// A null response with length 0 gives an empty answer, used where a request returns no data.
void answer(const uint8_t* response, int32_t length) { usbll_write(0, response, length, 1); }
// A class request's answer; the data stage never holds more than the host's wLength.
void answer(const Setup& s, const uint8_t* response, int32_t length) {
  // For example, GET_CAPABILITIES has 24 bytes: a wLength of 64 sends 24. READ_STATUS_BYTE has 3
  // bytes: a wLength of 2 sends only the first two.
  answer(response, length < s.wLength ? length : s.wLength);
}

// A malformed request: EP0 stalled.
int32_t requestError() {
  usbll_requestError();
  return kRequestError;
}

// Writes byte by byte, so the wire order doesn't depend on the processor's: 512 becomes 00 02 00
// 00.
void putLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The newline is part of each name, so the format that prints it adds none. The default also
// covers a value outside the four states.
const char* stateName(int32_t s) {
  switch (s) {
    case LocalState: return "LocalState\n";
    case RemoteState: return "RemoteState\n";
    case RemoteWithLockoutState: return "RemoteWithLockoutState\n";
    default: return "LocalWithLockoutState\n";
  }
}

// Queues a callback for the notify task instead of calling it here, in the middle of a control
// request. Without a driver handle there is no queue to use and the event is dropped.
void post(Tmc488Interface* rec, int32_t kind, Drvr_Routine routine, _Vx_usr_arg_t a,
          _Vx_usr_arg_t b) {
  if (!rec->drvrHandle) return;
  const UsbNotifyMsg m{USB_WAKEUP_CALLBACK, kind, reinterpret_cast<_Vx_usr_arg_t>(routine), a, b,
                       0};
  usb_queueNotifyMsg(rec->drvrHandle, &m);
}

// Applies a local/remote event; a change is stored and posted as RLCNotify(addressStatus).
void applyEvent(Tmc488Interface* rec, int32_t event) {
  // addressStatus is updated in place even when the state stays the same, for example event 6 in
  // LocalState clears 0xC0. Such a change posts no notification.
  const int32_t s = localRemote(rec->localRemoteState, rec->renState, &rec->addressStatus, event);
  if (s == rec->localRemoteState) return;
  // The state is stored before posting, and the message carries the new addressStatus: event 4 in
  // RemoteState with 0x80 stores RemoteWithLockoutState and posts 0xC0.
  rec->localRemoteState = s;
  DrvrCoreHandle* core = rec->drvrHandle ? drvrcore_cast(rec->drvrHandle) : nullptr;
  post(rec, UsbDCcb_RLC, reinterpret_cast<Drvr_Routine>(core ? core->rlcNotify : nullptr),
       rec->addressStatus, reinterpret_cast<_Vx_usr_arg_t>(core ? core->rlcNotifyData : nullptr));
}

// Index 0 must stay the clear: checkPendingClassRequest relies on it to tell a clear from the two
// aborts.
int32_t* splitState(Tmc488Interface* rec, int i) {
  return i == 0 ? &rec->clearState : i == 1 ? &rec->aboState : &rec->abiState;
}

// A mutex can block, which an interrupt handler must not do, so there it is skipped. unlockStb
// makes the same test to keep the pair balanced.
void lockStb(Tmc488Interface* rec) {
  if (!intContext()) inet_lockMutex(rec->stbMutex, 0);
}
void unlockStb(Tmc488Interface* rec) {
  if (!intContext()) inet_unlockMutex(rec->stbMutex);
}

// The status byte itself travels on interrupt-IN; the EP0 answer carries just a status code, the
// tag and a zero. The serial poll and the release of the handle come before stbMutex, so this
// function never waits for the handle while holding that mutex.
void readStatusByte(Tmc488Interface* rec, const Setup& s) {
  const uint8_t bTag = s.wValue & 0x7F;
  uint8_t stb = 0;
  bool notLocked = false;
  if (rec->drvrHandle) usb_requestSpoll(rec->drvrHandle, &stb, false, &notLocked);
  if (notLocked) usb_coreUnlockHndl(rec->drvrHandle, &notLocked);
  lockStb(rec);
  // The first byte is the tag with bit 7 set: tag 5 gives 0x85. Bit 6 can come only from the poll,
  // since it is masked out of m_StatusByte: a poll of 0x10 and a stored 0x44 give 0x14.
  const uint8_t msg[2] = {static_cast<uint8_t>(0x80 | bTag),
                          static_cast<uint8_t>(stb | (rec->m_StatusByte & 0xBF))};
  uint8_t response[3] = {STATUS_INTERRUPT_IN_BUSY, bTag, 0};
  // With eight or more messages waiting, or no queue, the answer stays at busy. NO_WAIT keeps the
  // send from sleeping under the mutex or in an interrupt.
  if (rec->intInQueue && msgQNumMsgs(rec->intInQueue) <= 7 &&
      msgQSend(rec->intInQueue, reinterpret_cast<const char*>(msg), 2, NO_WAIT, MSG_PRI_NORMAL) ==
          OK) {
    // Cleared only once the message is queued, so after a busy answer the bits are still there for
    // the host's next try.
    rec->m_StatusByte = 0;
    response[0] = STATUS_SUCCESS;
  }
  answer(s, response, 3);
  unlockStb(rec);
  // Comes after the mutex is released, and only in a task, as an interrupt handler cannot sleep.
  if (!intContext()) inet_sleep(0);
}

// Aborts and clear are split in two: INITIATE sets a state to 1, CHECK reports on it and returns
// it to 0 once the outcome has been delivered. The response starts zeroed, so bytes a case does
// not fill go out as 0.
int32_t classRequest(Tmc488Interface* rec, const uint8_t* raw, const Setup& s) {
  uint8_t response[64] = {};
  int32_t perform = 1;
  switch (s.bRequest) {
    case 1:  // INITIATE_ABORT_BULK_OUT
      // wValue carries the tag of the transfer to abort, which is never 0; wIndex must name the
      // bulk-OUT endpoint; the answer needs two bytes.
      if (s.wValue < 1 || s.wValue > 255 || s.wIndex != 0x02 || s.wLength < 2)
        return requestError();
      // When perform comes back 0, response[0] already holds the refusal and is sent as it stands.
      checkPendingClassRequest(rec, raw, response, &perform);
      if (perform) {
        rec->aboState = 1;
        tmc488_initiateAbortBulkOut(rec, raw, response);
      }
      answer(s, response, 2);
      return 0;
    case 2:  // CHECK_ABORT_BULK_OUT_STATUS
      if (s.wValue != 0 || s.wIndex != 0x02 || s.wLength < 8) return requestError();
      // Another split request is under way: the host is told so and no state changes.
      if (rec->clearState || rec->abiState) {
        response[0] = STATUS_SPLIT_IN_PROGRESS;
      } else if (rec->aboState == 0) {
        response[0] = STATUS_SPLIT_NOT_IN_PROGRESS;
      } else if (rec->aboState == 1) {
        response[0] = STATUS_PENDING;
      } else {
        // Delivering the outcome ends the split request, so a second CHECK gets
        // STATUS_SPLIT_NOT_IN_PROGRESS.
        response[0] = static_cast<uint8_t>(rec->aboStatus);
        rec->aboState = 0;
      }
      putLe32(response + 4, rec->nBytesRxd);
      answer(s, response, 8);
      return 0;
    case 3:  // INITIATE_ABORT_BULK_IN
      if (s.wValue < 1 || s.wValue > 255 || s.wIndex != 0x86 || s.wLength < 2)
        return requestError();
      checkPendingClassRequest(rec, raw, response, &perform);
      if (perform) {
        // Set before the call, because tmc488_initiateAbortBulkIn puts it back to 0 when there is
        // nothing to abort. Setting it afterwards would undo that.
        rec->abiState = 1;
        tmc488_initiateAbortBulkIn(rec, raw, response);
      }
      answer(s, response, 2);
      return 0;
    case 4:  // CHECK_ABORT_BULK_IN_STATUS
      if (s.wValue != 0 || s.wIndex != 0x86 || s.wLength < 8) return requestError();
      if (rec->clearState || rec->aboState) {
        response[0] = STATUS_SPLIT_IN_PROGRESS;
      } else if (rec->abiState == 0) {
        // Completion is judged by EP6 having drained, not by a stored status. Until then
        // response[1] = 1 tells the host to keep reading bulk-IN.
        response[0] = STATUS_SPLIT_NOT_IN_PROGRESS;
      } else if (usbll_bulkInEmpty(6)) {
        rec->abiState = 0;
        response[0] = STATUS_SUCCESS;
      } else {
        response[0] = STATUS_PENDING;
        response[1] = 1;
      }
      putLe32(response + 4, rec->nBytesTxd);
      answer(s, response, 8);
      return 0;
    case 5: {  // INITIATE_CLEAR
      // The pending status bits are dropped even if the clear is then refused because another
      // clear is running.
      lockStb(rec);
      rec->m_StatusByte = 0;
      unlockStb(rec);
      checkPendingClassRequest(rec, raw, response, &perform);
      if (!perform) {
        answer(s, response, 1);
        return 0;
      }
      // State 1 is set before the answer leaves, so a CHECK_CLEAR_STATUS that follows at once
      // finds the clear pending. The answer in turn goes out before usb_deviceClear starts.
      rec->clearState = 1;
      response[0] = STATUS_SUCCESS;
      answer(s, response, 1);
      const int32_t before = rec->localRemoteState;
      // Works like applyEvent with event 3, but split: addressStatus changes now, while the new
      // state is stored and posted only after usb_deviceClear has returned.
      const int32_t s3 = localRemote(rec->localRemoteState, rec->renState, &rec->addressStatus, 3);
      if (rec->drvrHandle) usb_deviceClear(rec->drvrHandle);
      if (s3 != before) {
        rec->localRemoteState = s3;
        DrvrCoreHandle* core = rec->drvrHandle ? drvrcore_cast(rec->drvrHandle) : nullptr;
        post(rec, UsbDCcb_RLC, reinterpret_cast<Drvr_Routine>(core ? core->rlcNotify : nullptr),
             rec->addressStatus,
             reinterpret_cast<_Vx_usr_arg_t>(core ? core->rlcNotifyData : nullptr));
      }
      return 0;
    }
    case 6:  // CHECK_CLEAR_STATUS
      if (s.wLength < 2 || s.wValue != 0) return requestError();
      if (rec->abiState || rec->aboState) {
        response[0] = STATUS_SPLIT_IN_PROGRESS;
      } else if (rec->clearState == 0) {
        response[0] = STATUS_SPLIT_NOT_IN_PROGRESS;
      } else if (rec->clearState == 1) {
        response[0] = STATUS_PENDING;
        const int key = intLock();  // the bulk-IN completion sets it
        response[1] = static_cast<uint8_t>(rec->bmClear);
        usb_intUnlock(key);
      } else {
        // As with the aborts, reading the final status uses it up and frees the slot for the next
        // split request.
        response[0] = static_cast<uint8_t>(rec->clearStatus);
        rec->clearState = 0;
      }
      answer(s, response, 2);
      return 0;
    case 7: {  // GET_CAPABILITIES
      // A shorter request is refused rather than cut, so the host never gets part of the
      // capability block.
      if (s.wLength < 24) return requestError();
      checkPendingClassRequest(rec, raw, response, &perform);
      if (perform) {
        const UsbProductData* pd = product(rec);
        response[0] = STATUS_SUCCESS;
        response[2] = 0x00;
        response[3] = 0x01;
        response[4] = pd && pd->indicatorPulse == 1 ? 0x04 : 0x00;
        response[5] = 0x01;
        response[12] = 0x00;
        response[13] = 0x01;
        // Without product data bytes 14 and 15 stay 0. A flag counts only when it equals 1:
        // is488_2 and trigger set with remoteLocal clear give 0x05 in byte 14.
        if (pd) {
          response[14] = static_cast<uint8_t>((pd->is488_2 == 1 ? 0x04 : 0) |
                                              (pd->remoteLocal == 1 ? 0x02 : 0) |
                                              (pd->trigger == 1 ? 0x01 : 0));
          response[15] = static_cast<uint8_t>((pd->scpi == 1 ? 0x08 : 0) | (pd->sr1 == 1 ? 0x04 : 0) |
                                              (pd->rl1 == 1 ? 0x02 : 0) | (pd->dt1 == 1 ? 0x01 : 0));
        }
      }
      answer(s, response, 24);
      return 0;
    }
    case 64: {  // INDICATOR_PULSE
      const UsbProductData* pd = product(rec);
      // The same flag sets bit 0x04 of byte 4 in GET_CAPABILITIES, so the pulse is accepted
      // exactly when it is advertised.
      if (!pd || pd->indicatorPulse != 1) {
        usbll_requestError();
        return 0;
      }
      checkPendingClassRequest(rec, raw, response, &perform);
      if (perform) {
        UsbDriver* u = rec->drvrHandle ? usb_driver(rec->drvrHandle) : nullptr;
        post(rec, UsbDCcb_ACTIVITY,
             reinterpret_cast<Drvr_Routine>(u ? u->activityNotify : nullptr),
             reinterpret_cast<_Vx_usr_arg_t>(u ? u->activityData : nullptr), 0);
        response[0] = STATUS_SUCCESS;
      }
      answer(s, response, 1);
      return 0;
    }
    case 128:  // READ_STATUS_BYTE
      readStatusByte(rec, s);
      return 0;
    case 160: {  // REN_CONTROL
      const UsbProductData* pd = product(rec);
      if (pd && pd->rl1 == 1) {
        // Switching REN off returns to LocalState at once through event 6. Switching it on only
        // arms the state machine: RemoteState follows with a later event 2, 3 or 7.
        if (s.wValue == 0) {
          rec->renState = 0;
          applyEvent(rec, 6);
        } else if (s.wValue == 1) {
          rec->renState = 1;
        } else {
          return requestError();
        }
      }
      response[0] = STATUS_SUCCESS;
      answer(s, response, 1);
      return 0;
    }
    case 161:  // GO_TO_LOCAL
    case 162:  // LOCAL_LOCKOUT
      // GO_TO_LOCAL is event 5 and LOCAL_LOCKOUT event 4; whether the state changes depends on the
      // current one, but the host gets success either way.
      applyEvent(rec, s.bRequest == 161 ? 5 : 4);
      response[0] = STATUS_SUCCESS;
      answer(s, response, 1);
      return 0;
    case 255:
      hist_print(0);
      answer(nullptr, 0);  // the status stage completes the host's control transfer
      return 0;
    default:
      usbll_requestError();
      return 0;
  }
}

}  // namespace

// Gives the rest of the class layer the same store-and-post path as the control requests.
void tmc488_localRemoteEvent(Tmc488Interface* record, int32_t event) { applyEvent(record, event); }

int32_t tmc488_controlEndpointRequest(const uint8_t* raw) {
  Tmc488Interface* rec = hTmc488;
  const Setup s = parse(raw);
  // Bits 5 and 6 hold the request type: 0x02 gives 0 (standard), 0xA1 gives 1 (class), 0xC0 gives
  // 2 (vendor).
  const int type = (s.bmRequestType >> 5) & 3;
  if (type == 0) {
    // Requests 1 and 3 are CLEAR_FEATURE and SET_FEATURE, and wValue 0 selects ENDPOINT_HALT. The
    // mask drops the direction bit, so wIndex 0x86 becomes endpoint 6.
    if ((s.bRequest == 1 || s.bRequest == 3) && s.wValue == 0) {
      const int32_t ep = s.wIndex & 0x0F;
      if (s.bRequest == 1)
        usbtl_unstall(usbtl_instance(), ep);
      else
        usbtl_stall(usbtl_instance(), ep);
      // Must follow the stall or unstall: the status stage lets the host go on, and its next
      // transfer should meet the endpoint in its new condition.
      answer(nullptr, 0);
    }
    return 0;
  }
  if (type == 2) {
    hist_add("tmc488, vendor request");
    usbll_requestError();
    return 0;
  }
  if (type == 3) return 0;
  // A class request must be device-to-host with a data stage, since its result travels back as
  // data, and it needs an open record to work on.
  if (!(s.bmRequestType & 0x80) || s.wLength == 0 || !rec) return requestError();
  return classRequest(rec, raw, s);
}

// Looks at the first non-zero state in the order clear, bulk-OUT abort, bulk-IN abort, then stops.
// State 1 refuses the new request, unless a clear meets an abort; state 2, an outcome never
// collected, is dropped. With aboState 1, GET_CAPABILITIES gets 0x83 and perform 0, while
// INITIATE_CLEAR resets aboState and goes ahead.
int32_t checkPendingClassRequest(Tmc488Interface* rec, const uint8_t* raw, uint8_t* response,
                                 int32_t* perform) {
  *perform = 1;
  const bool isClear = raw[1] == 5;
  for (int i = 0; i < 3; ++i) {
    int32_t* state = splitState(rec, i);
    if (*state == 0) continue;
    if (*state == 1) {
      if (!isClear || i == 0) {
        response[0] = STATUS_SPLIT_IN_PROGRESS;
        *perform = 0;
      } else {
        *state = 0;  // a clear abandons an abort in progress
      }
    } else if (*state == 2) {
      *state = 0;
    } else {
      // A value other than 0, 1 or 2 is only logged; the request still goes ahead.
      logMsg("tmc488Control,line:0x%x\n", __LINE__);
    }
    break;
  }
  return 0;
}

// Serves both the host's abort request and, when the SETUP packet is INITIATE_CLEAR, the device
// clear. The clear form gets its answer elsewhere, so in the branches for a running transfer it
// only tidies the transmit state and resets bmClear.
int32_t tmc488_initiateAbortBulkIn(Tmc488Interface* rec, const uint8_t* raw, uint8_t* response) {
  const Setup s = parse(raw);
  const bool fromClear = s.bRequest == 5;
  const uint8_t requested = static_cast<uint8_t>(s.wValue);
  // Static storage keeps these bytes in place after the function returns.
  static const uint8_t kDummy[2] = {0, 0};
  // The mutex comes before the interrupt lock, as the layer's lock order requires. Under both, the
  // transfer flags hold still while the branch is chosen and acted on.
  inet_lockMutex(rec->usbTxMutex, 0);
  const int key = intLock();
  response[1] = currentSendDevDepMsg[1];
  if (bulkInTransferInProgress) {
    if (!rec->ItsInUse) {
      rec->itsValid = 0;
      if (fromClear) {
        rec->bmClear = 0;
      } else {
        // Marks the packet as the abort's own before it is written. Two bytes make a short packet,
        // which ends the host's outstanding bulk-IN read.
        rec->abi_DWTNS = 1;
        rec->nBytesTxd = 0;
        rec->abiState = 1;
        usbll_write(6, kDummy, 2, 1);
        response[0] = STATUS_SUCCESS;
      }
    } else if (requested == currentSendDevDepMsg[1] || fromClear) {
      rec->itsValid = 0;
      if (fromClear) {
        // Only the clear cancels the write here. A plain abort leaves it to drain, which
        // CHECK_ABORT_BULK_IN_STATUS then watches for on EP6.
        int32_t n = 0;
        usbll_abortWrite(6, &n);
        rec->bmClear = 0;
      } else {
        rec->nBytesTxd = 0;
        response[0] = STATUS_SUCCESS;
      }
    } else {
      // The host named another transfer: asking for tag 5 while tag 7 is running returns 0x81 with
      // 7 in byte 1. The state goes back to 0, so no abort is left pending.
      response[0] = STATUS_TRANSFER_NOT_IN_PROGRESS;
      rec->abiState = 0;
    }
  } else if (needToCopyHeader && uncopiedBulkOutHeader[0] == TMC_MSG_REQUEST_DEV_DEP_MSG_IN) {
    // The host's read request has arrived but still sits in uncopiedBulkOutHeader, so the reported
    // tag comes from there and not from the last header copied.
    rec->abi_DWTNS = 1;
    response[1] = uncopiedBulkOutHeader[1];
    rec->nBytesTxd = 0;
    rec->abiState = 1;
    usbll_write(6, kDummy, 2, 1);
    response[0] = STATUS_SUCCESS;
  } else {
    response[0] = (sysDcrDmasrGet() & 0x8000) ? STATUS_TRANSFER_NOT_IN_PROGRESS : STATUS_FAILED;
    rec->abiState = 0;
  }
  usb_intUnlock(key);
  inet_unlockMutex(rec->usbTxMutex);
  return 0;
}

// Returns the next state and leaves storing it to the caller, but edits addressStatus directly:
// 0x80 is remote, 0x40 lockout. The tests read state, not next, so one event makes at most one
// transition. The comma ties each bit change to the if before it.
int32_t localRemote(int32_t state, int32_t ren, uint8_t* addressStatus, int32_t event) {
  int32_t next = state;
  switch (event) {
    case 0:
      // Has no effect under lockout, unlike event 5.
      if (state == RemoteState) next = LocalState, *addressStatus &= ~0x80;
      break;
    case 1:
      // Leaves remote but keeps the lockout: RemoteWithLockoutState with 0xC0 becomes
      // LocalWithLockoutState with 0x40.
      if (state == RemoteState) next = LocalState;
      if (state == RemoteWithLockoutState) next = LocalWithLockoutState;
      *addressStatus &= ~0x80;
      break;
    case 2:
    case 3:
    case 7:
      // ren is tested only from LocalState. The lockout states can be reached only after ren was
      // on, so the second test does not repeat it.
      if (state == LocalState && ren) next = RemoteState, *addressStatus |= 0x80;
      if (state == LocalWithLockoutState) next = RemoteWithLockoutState, *addressStatus |= 0x80;
      break;
    case 4:
      if (state == RemoteState) next = RemoteWithLockoutState, *addressStatus |= 0x40;
      if (state == LocalState && ren) next = LocalWithLockoutState, *addressStatus |= 0x40;
      break;
    case 5:
      // Also works under lockout, but 0x40 stays, so the next event 2, 3 or 7 leads back to
      // RemoteWithLockoutState.
      if (state == RemoteState) next = LocalState, *addressStatus &= ~0x80;
      if (state == RemoteWithLockoutState) next = LocalWithLockoutState, *addressStatus &= ~0x80;
      break;
    case 6:
      // The one event that ends a lockout, whatever the current state.
      next = LocalState;
      *addressStatus &= ~0xC0;
      break;
    default:
      break;
  }
  if (next != state) taskPrintf("New Local Remote State = %s", stateName(next));
  return next;
}

int32_t tmc488_iocControl(Tmc488Interface* rec, const Drvr_CtrlBlock* block, bool*) {
  if (!rec || !block) return TMC_ERR_FAILED;
  // Event 0 is ignored under lockout, yet the call still returns 0.
  if (block->code == ioc_return_to_local) {
    applyEvent(rec, 0);
    return 0;
  }
  // Disconnecting uses the same event as a bus suspend. Connecting changes no state; remote is
  // regained through a later event.
  if (block->code == ioc_connect) {
    if (block->value == 0) {
      applyEvent(rec, 1);
      hist_add("Entering Suspended State");
    } else {
      hist_add("Entering Resumed State");
    }
    return 0;
  }
  return TMC_ERR_FAILED;
}

int32_t tmc488_iosStatus(Tmc488Interface* rec, const Drvr_CtrlBlock* block, _Vx_usr_arg_t* out,
                         bool*) {
  if (!rec || !block || !out) return TMC_ERR_FAILED;
  switch (block->code) {
    case ios_address_status: *out = rec->addressStatus; return 0;
    // Suspend and connect are opposite readings of one variable: hostCpuBusActivity 0 gives
    // suspend 1 and connect 0.
    case ios_suspend_status: *out = hostCpuBusActivity == 0 ? 1 : 0; return 0;
    case ios_connect: *out = hostCpuBusActivity == 0 ? 0 : 1; return 0;
    case ios_received_packet_count: *out = usbll_nBulkOutPacketsReceived(); return 0;
    case ios_transmitted_packet_count: *out = usbll_nBulkInPacketsSent(); return 0;
    case ios_speed_status: *out = inHighSpeedConfig == 1 ? 1 : 0; return 0;
    case ios_dma_direction: *out = 3; return 0;
    // An unknown code leaves *out untouched, so callers must check the result before using it.
    default: return TMC_ERR_FAILED;
  }
}

// On suspend the local/remote change, if there is one, is queued ahead of the suspend
// notification. Resume leaves the state alone and only notifies, with 0 as the argument.
int32_t tmc488_suspendNotify(int32_t suspended) {
  Tmc488Interface* rec = hTmc488;
  if (!rec) return 0;
  if (suspended) {
    applyEvent(rec, 1);
    hist_add("Entering Suspended State");
  } else {
    hist_add("Entering Resumed State");
  }
  UsbDriver* u = rec->drvrHandle ? usb_driver(rec->drvrHandle) : nullptr;
  post(rec, UsbDCcb_SUSPEND_RESUME,
       reinterpret_cast<Drvr_Routine>(u ? u->suspendResumeNotify : nullptr), suspended ? 1 : 0,
       reinterpret_cast<_Vx_usr_arg_t>(u ? u->suspendResumeData : nullptr));
  return 0;
}

// Event 7 moves LocalState to RemoteState when REN is on, or returns a locked-out local device to
// remote.
int32_t tmc488_BulkOUTotsGT0() {
  if (hTmc488) applyEvent(hTmc488, 7);
  return 0;
}

int32_t tmc488_MEPE(int32_t value, int32_t signal) {
  Tmc488Interface* rec = hTmc488;
  if (!rec || !rec->drvrHandle) return 0;
  // Starts false, so usb_mepe may take the handle lock and report it here; this function must then
  // release it.
  bool notLocked = false;
  const int32_t r = usb_mepe(rec->drvrHandle, signal, MEPE_ORIGIN_THREAD, value, nullptr,
                             &notLocked);
  if (notLocked) usb_coreUnlockHndl(rec->drvrHandle, &notLocked);
  return r;
}

int32_t tmc488_stall(int32_t pipe) {
  // Pipes are mapped to endpoints through the generic device. A closed class layer or an unknown
  // pipe gives a negative number and ends in 73, with no endpoint touched.
  const int32_t ep = hTmc488 ? genUsb_pipeEndpoint(hTmc488->genUsbHandle, pipe) : -1;
  if (ep < 0) {
    logMsg("(%s:%d) todo\n", reinterpret_cast<_Vx_usr_arg_t>("./src/tmc488Control"), __LINE__);
    return TMC_ERR_FAILED;
  }
  return usbtl_stall(usbtl_instance(), ep);
}

int32_t tmc488_unstall(int32_t pipe) {
  // Same mapping and failure rule as tmc488_stall, so a pipe that can be stalled can also be
  // released.
  const int32_t ep = hTmc488 ? genUsb_pipeEndpoint(hTmc488->genUsbHandle, pipe) : -1;
  if (ep < 0) {
    logMsg("(%s:%d) todo\n", reinterpret_cast<_Vx_usr_arg_t>("./src/tmc488Control"), __LINE__);
    return TMC_ERR_FAILED;
  }
  return usbtl_unstall(usbtl_instance(), ep);
}
