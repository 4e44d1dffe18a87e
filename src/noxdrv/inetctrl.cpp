// LAN instrument driver: the operation table, control and status requests.
#include "src/noxdrv/inet.h"

namespace {

// A null handle stays null through the cast, so callers test the result instead of the argument.
InetHandle* of(Drvr_Handle* handle) { return reinterpret_cast<InetHandle*>(handle); }

// Fills slot 0 so that a call through the table yields a null handle instead of jumping through a
// null pointer.
Drvr_Handle* openNever() { return nullptr; }

// Holds the entry's shared mutex for one scope, so each return inside a case unlocks it. Copying
// is deleted because a copy would unlock the same mutex a second time.
class Hold {
 public:
  explicit Hold(InetDriverEntry* e) : mutex_(e->sharedMutex) { inet_lockMutex(mutex_, 0); }
  ~Hold() { inet_unlockMutex(mutex_); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  inet_MutexHandle mutex_;
};

}  // namespace

// Slot 0 is the open of the driver table; the driver is opened with inet_open.
const Drvr_Vectors inet_vectors = {
    openNever,      inet_close,     inet_get_char,   inet_unget_char, inet_get_block,
    inet_put_char,  inet_put_block, inet_put_unbuff_block, inet_put_call, inet_put_wait,
    inet_control,   inet_status,    inet_spoll_set,  inet_spoll_clear, inet_spoll_read,
    inet_sen_set,   inet_sen_read,
};

// A null handle, a null request and an unhandled code give the same 0 as a completed request. Only
// ioc_eom_parsed passes a callee's result back.
int32_t inet_control(Drvr_Handle* handle, const Drvr_CtrlBlock* request) {
  InetHandle* h = of(handle);
  if (h == nullptr || request == nullptr) return 0;
  InetDriverEntry* e = h->entry;
  switch (request->code) {
    case ioc_clear_input: {
      Hold hold(e);
      inet_clear_input(e);
      return 0;
    }
    case ioc_clear_output: {
      Hold hold(e);
      inet_discard_output(e, 1);
      e->outState = OUT_NEXT_RECORD;
      e->outRecordKind = OUT_KIND_NOTHING;
      return 0;
    }
    case ioc_return_to_local: {
      {
        // The inner scope drops the mutex before inet_srvReturnToLocal runs. Bit 0x80 is cleared
        // and notified only while 0x40 is clear: 0x80 becomes 0x00, but 0xC0 stays as it is.
        Hold hold(e);
        if ((e->addressStatus & 0x80) != 0 && (e->addressStatus & 0x40) == 0) {
          e->addressStatus &= 0x7F;
          inet_RLCNotify(e, e->addressStatus, 1);
        }
      }
      inet_srvReturnToLocal(e);
      return 0;
    }
    case ioc_set_address: {
      Hold hold(e);
      e->busAddress = static_cast<uint8_t>(request->value & 0xFF);
      return 0;
    }
    case ioc_set_input_dwell:
      // Dwell is kept in steps of 5, plus one: a request of 12 is stored as 3, and inet_status
      // reads it back as 10.
      h->inputDwell = static_cast<uint16_t>(static_cast<int32_t>(request->value) / 5 + 1);
      return 0;
    case ioc_set_output_dwell:
      h->outputDwell = static_cast<uint16_t>(static_cast<int32_t>(request->value) / 5 + 1);
      return 0;
    case ioc_release_error:
      inet_releaseError(h);
      return 0;
    case ioc_eom_parsed:
      return inet_eomParsed(h);
    case ioc_valid_query:
      inet_user_mepe(h, VALID_QUERY, 1);
      return 0;
    case ioc_mepe_off: {
      Hold hold(e);
      e->mepeState = OFF_ST;
      return 0;
    }
    case ioc_eof_terminate: {
      Hold hold(e);
      e->specialState.store(INET_SPECIAL_CLEAR);
      inet_put_and_clear_input(e, LEX_EOF, 1);
      inet_discard_output(e, 1);
      // Unlike ioc_clear_output, which leaves the output ready for a next record, this leaves it
      // in the discarding state.
      e->outState = OUT_DISCARDING;
      e->outRecordKind = OUT_KIND_NOTHING;
      return 0;
    }
    case ioc_set_userptr:
      h->userPtr = request->value;
      return 0;
    default:
      // ioc_reset_driver to ioc_flush_output, and every code above them: nothing to do.
      return 0;
  }
}

Drvr_Word inet_status(Drvr_Handle* handle, const Drvr_CtrlBlock* request) {
  InetHandle* h = of(handle);
  if (h == nullptr || request == nullptr) return 0;
  InetDriverEntry* e = h->entry;
  switch (request->code) {
    case ios_inbuff_count: {
      Hold hold(e);
      // Adds what is left of the read side to the used cells of the fill queue: 5 left, capacity
      // 100 and 40 free give 65. The mutex keeps the figures from one moment.
      return static_cast<Drvr_Word>(e->inLeft + (e->inCapacity - e->fill->freeCells));
    }
    case ios_get_input_dwell: return static_cast<Drvr_Word>((h->inputDwell - 1) * 5);
    case ios_get_output_dwell: return static_cast<Drvr_Word>((h->outputDwell - 1) * 5);
    case ios_get_address: {
      Hold hold(e);
      return e->busAddress;
    }
    case ios_address_status: {
      Hold hold(e);
      return e->addressStatus;
    }
    case ios_connection_type: return h->connectionType;
    case ios_get_userptr: return h->userPtr;
    default: return 0;
  }
}
