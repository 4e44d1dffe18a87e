// Driver core: control and status. Each code has a thin handler that enters the driver with its
// lock set, calls the core or the transport, reports a failure under its own operation number
// and leaves; the driver actions and the driver-status query run without entering.
#include "src/noxdrvr/drvrcore/src/core_internal.h"

#include "framework/happenings.h"

namespace drvrcore {
namespace {

constexpr DrvrCoreFile kThisFile = kFileCtrl;
constexpr DrvrCoreFile kStatFile = kFileStat;

const char* const kControlNames[] = {
    "ioc_clear_input", "ioc_clear_output", "ioc_return_to_local", "ioc_set_address",
    "ioc_set_input_dwell", "ioc_set_output_dwell", "ioc_release_error", "ioc_eom_parsed",
    "ioc_valid_query", "ioc_mepe_off", "ioc_eof_terminate", "ioc_set_userptr",
    "ioc_reset_driver", "ioc_telnet_prompt", "ioc_telnet_echo_mode", "ioc_device_clear",
    "ioc_flush_output"};
const char* const kStatusNames[] = {
    "ios_inbuff_count", "ios_get_input_dwell", "ios_get_output_dwell", "ios_get_address",
    "ios_address_status", "ios_connection_type", "ios_get_userptr", "ios_driver_status",
    "ios_hostname", "ios_ipaddr", "ios_sockets_portno", "ios_telnet_prompt",
    "ios_telnet_echo_mode"};

// Reports err (a failure of the handler's work) under the handler's number and name.
void reportAs(H* h, int32_t* err, int32_t op, const char* name, DrvrCoreFile file, int line) {
  if (*err) coreReportError(h, err, op, nullptr, name, srcFile(h, file), line, false);
}

int32_t notSupported(H* h, int32_t op, const char* name, DrvrCoreFile file) {
  bool locked = false;
  ensureLocked(h, &locked, op, name, file, __LINE__);
  int32_t e = DRVR_ERR_NOT_SUPPORTED;
  coreReportError(h, &e, op, nullptr, name, srcFile(h, file), __LINE__, false);
  coreUnlockHndl(h, &locked);
  return e;
}

// Enter with `locks`, run `work`, report its failure, exit.
template <class Work>
int32_t entered(H* h, uint32_t locks, int32_t op, const char* name, DrvrCoreFile file, Work work) {
  bool locked = true;
  int32_t err = coreEnterDriver(h, locks, op, &locked);
  if (err) return err;
  err = work(&locked);
  reportAs(h, &err, op, name, file, __LINE__);
  coreExitDriver(h, locks, op, &err, &locked);
  return err;
}

int32_t releaseError(H* h, bool* locked) {
  const uint32_t s = h->driverState;
  const int16_t rel = h->savedRelChar;
  if (!isUsb(h)) {
    if ((s & DRVRSTATE_DCAS) && (rel == LEX_INVALID_CHAR || rel == LEX_DCAS)) {
      h->savedRelChar = LEX_INVALID_CHAR;
      return coreDevclrRelease(h, locked);
    }
    return 0;
  }
  usbTracex(h, "ioc_release_error:driverState=", s);
  usbTracex(h, "ioc_release_error:savedRelChar=", static_cast<uint32_t>(rel));
  if (!(s & kReleaseMask)) return 0;
  auto release = [&](int32_t condition) {
    return h->ops->releaseMepeCond ? h->ops->releaseMepeCond(D(h), condition, MEPE_ORIGIN_PARSER, locked)
                                   : 0;
  };
  if ((s & DRVRSTATE_DCAS) && (rel == LEX_INVALID_CHAR || rel == LEX_DCAS)) {
    h->savedRelChar = LEX_INVALID_CHAR;
    return coreDevclrRelease(h, locked);
  }
  if ((s & DRVRSTATE_INTERRUPTED) && rel == LEX_INTERRUPT) {
    DC_CHECK(h, (s & DRVRSTATE_MEPECOND) == DRVRSTATE_INTERRUPTED);
    h->savedRelChar = LEX_INVALID_CHAR;
    return release(DRVR_ERR_INTERRUPTED);
  }
  if ((s & DRVRSTATE_UNTERM) && rel == LEX_UNTERM) {
    DC_CHECK(h, (s & DRVRSTATE_MEPECOND) == DRVRSTATE_UNTERM);
    h->savedRelChar = LEX_INVALID_CHAR;
    return release(DRVR_ERR_UNTERMINATED);
  }
  if (s & DRVRSTATE_DEADLOCK) {
    DC_CHECK(h, (s & DRVRSTATE_MEPECOND) == DRVRSTATE_DEADLOCK);
    DC_CHECK(h, rel == LEX_INVALID_CHAR);
    return release(DRVR_ERR_DEADLOCK);
  }
  usbTrace(h, "ioc_release_error:UNKNOWN driverState & savedRelChar ERROR!");
  h->savedRelChar = LEX_INVALID_CHAR;
  return 0;
}

int32_t eomParsed(H* h, bool* locked, int16_t* hap) {
  *hap = hap_OK;
  if (!isUsb(h)) {
    h->driverState |= DRVRSTATE_EOM;
    return 0;
  }
  usbTrace(h, "ioc_eom_parsed:Calling MEPE with EOM_PARSED_SI");
  const int32_t e = h->ops->mepe ? h->ops->mepe(D(h), MEPE_EOM_PARSED, MEPE_ORIGIN_PARSER, locked) : 0;
  const int32_t n = DRVR_ERR_NUM(e);
  if (n == 0) return 0;
  if (n == DRVR_ERR_DEADLOCK || n == DRVR_ERR_INTERRUPTED) {
    *hap = n == DRVR_ERR_DEADLOCK ? hap_deadlocked : hap_interrupted;
    usbTrace(h, n == DRVR_ERR_DEADLOCK ? "ioc_eom_parsed: DEADLOCKED hap"
                                       : "ioc_eom_parsed:INTERRUPTED hap,releaseMepeCond");
    if (h->ops->releaseMepeCond) {
      int32_t r = h->ops->releaseMepeCond(D(h), n, MEPE_ORIGIN_PARSER, locked);
      if (r) coreReportError(h, &r, DRVROP_CONTROL_BASE + ioc_eom_parsed, nullptr, "ioc_eom_parsed",
                             srcFile(h, kThisFile), __LINE__, false);
    }
  } else {
    *hap = hap_systemError;
    usbTracex(h, "ioc_eom_parsed:TODO:OTHER ERROR ", static_cast<uint32_t>(e));
  }
  return e;
}

int32_t validQuery(H* h, bool* locked) {
  if (!isUsb(h)) return 0;
  usbTrace(h, "ioc_valid_query:MEPE_VALID_QUERY_SI");
  const int32_t e = h->ops->mepe ? h->ops->mepe(D(h), MEPE_VALID_QUERY, MEPE_ORIGIN_PARSER, locked) : 0;
  if (e) usbTracex(h, "ioc_valid_query:MEPE ERROR =", static_cast<uint32_t>(e));
  return e;
}

bool telsockOnly(const H* h) { return !isUsb(h); }

}  // namespace

int32_t coreControl(Drvr_Handle* dh, const Drvr_CtrlBlock* block) {
  H* h = C(dh);
  if (!isValid(h) || !block) {
    int32_t e = isValid(h) ? DRVR_ERR_PARAMETER : DRVR_ERR_INVALID_HANDLE;
    DC_REPORT(isValid(h) ? h : nullptr, e, 30, nullptr, "MODULE_CONTROL");
    return 0;
  }
  if (isUsb(h) && h->ops->controlExtension) {
    Drvr_Word ignored = 0;
    int32_t e = h->ops->controlExtension(dh, block, &ignored, true);
    if (e) {
      if (DRVR_ERR_NUM(e) != DRVR_ERR_HANDLED) DC_REPORT(h, e, 30, nullptr, "MODULE_CONTROL");
      return 0;
    }
  }
  const int32_t code = block->code;
  if (code < 0 || code > ioc_flush_output) {
    if (isUsb(h) && h->ops->controlExtension) {
      Drvr_Word ignored = 0;
      int32_t e = h->ops->controlExtension(dh, block, &ignored, false);
      if (e && DRVR_ERR_NUM(e) != DRVR_ERR_HANDLED) DC_REPORT(h, e, 30, nullptr, "MODULE_CONTROL");
    } else {
      int32_t e = DRVR_ERR_NOT_SUPPORTED;
      bool locked = false;
      ensureLocked(h, &locked, 30, "MODULE_CONTROL", kThisFile, __LINE__);
      DC_REPORT(h, e, 30, nullptr, "MODULE_CONTROL");
      coreUnlockHndl(h, &locked);
    }
    return 0;
  }
  const int32_t op = DRVROP_CONTROL_BASE + code;
  const char* name = kControlNames[code];
  int32_t result = 0;
  switch (code) {
    case ioc_clear_input:
      entered(h, DRVRLOCK_READ | DRVRLOCK_STATCTRL, op, name, kThisFile,
              [&](bool* l) { return coreDiscardInput(h, op, l); });
      break;
    case ioc_clear_output:
      entered(h, DRVRLOCK_WRITE | DRVRLOCK_STATCTRL, op, name, kThisFile,
              [&](bool* l) { return coreDiscardOutput(h, op, l); });
      break;
    case ioc_return_to_local:
      if (telsockOnly(h)) notSupported(h, op, name, kThisFile);
      else
        entered(h, DRVRLOCK_STATCTRL, op, name, kThisFile, [&](bool* l) {
          return h->ops->returnToLocal ? h->ops->returnToLocal(dh, l) : 0;
        });
      break;
    case ioc_set_address:
    case ioc_set_input_dwell:
    case ioc_set_output_dwell:
      notSupported(h, op, name, kThisFile);
      break;
    case ioc_release_error:
      entered(h, DRVRLOCK_ALL, op, name, kThisFile, [&](bool* l) { return releaseError(h, l); });
      break;
    case ioc_eom_parsed: {
      int16_t hap = hap_OK;
      entered(h, DRVRLOCK_ALL, op, name, kThisFile, [&](bool* l) { return eomParsed(h, l, &hap); });
      result = hap;
      break;
    }
    case ioc_valid_query:
      entered(h, DRVRLOCK_ALL, op, name, kThisFile, [&](bool* l) { return validQuery(h, l); });
      break;
    case ioc_mepe_off:
      entered(h, DRVRLOCK_ALL, op, name, kThisFile, [&](bool*) {
        if (isUsb(h)) h->mepeState = MEPE_OFF_ST;
        return 0;
      });
      break;
    case ioc_eof_terminate:
      coreEOFterminate(h);
      break;
    case ioc_set_userptr:
      entered(h, DRVRLOCK_STATCTRL, op, name, kThisFile, [&](bool*) {
        h->userPtr = block->value;
        return 0;
      });
      break;
    case ioc_reset_driver:
      coreResetDriver(h, static_cast<int16_t>(block->value & 0xFFFF));
      break;
    case ioc_telnet_prompt:
    case ioc_telnet_echo_mode:
      if (!telsockOnly(h)) {
        notSupported(h, op, name, kThisFile);
        break;
      }
      entered(h, code == ioc_telnet_prompt ? DRVRLOCK_WRITE | DRVRLOCK_STATCTRL : DRVRLOCK_ALL, op,
              name, kThisFile, [&](bool* l) {
                if (h->driverState & DRVRSTATE_DISCONNECT) return coreDriverStateError(h);
                if (code == ioc_telnet_prompt)
                  return h->ops->telnetPrompt ? h->ops->telnetPrompt(dh, block) : DRVR_ERR_NOT_SUPPORTED;
                return h->ops->telnetEchoMode ? h->ops->telnetEchoMode(dh, block, l)
                                              : DRVR_ERR_NOT_SUPPORTED;
              });
      break;
    case ioc_device_clear:
      coreDevclrReport(h, true);
      break;
    case ioc_flush_output:
      entered(h, DRVRLOCK_WRITE | DRVRLOCK_STATCTRL, op, name, kThisFile, [&](bool* l) {
        return corePutFlush(h, op, (block->value & 0xFF) != 0, l);
      });
      break;
  }
  return result;
}

Drvr_Word coreStatus(Drvr_Handle* dh, const Drvr_CtrlBlock* block) {
  H* h = C(dh);
  if (!isValid(h) || !block) {
    int32_t e = isValid(h) ? DRVR_ERR_PARAMETER : DRVR_ERR_INVALID_HANDLE;
    coreReportError(isValid(h) ? h : nullptr, &e, 60, nullptr, "MODULE_STATUS",
                    srcFile(isValid(h) ? h : nullptr, kStatFile), __LINE__, false);
    return 0;
  }
  Drvr_Word result = 0;
  if (isUsb(h) && h->ops->statusExtension) {
    int32_t e = h->ops->statusExtension(dh, block, &result, true);
    if (e) {
      if (DRVR_ERR_NUM(e) != DRVR_ERR_HANDLED)
        coreReportError(h, &e, 60, nullptr, "MODULE_STATUS", srcFile(h, kStatFile), __LINE__, false);
      return result;
    }
  }
  const int32_t code = block->code;
  if (code < 0 || code > ios_telnet_echo_mode) {
    if (isUsb(h) && h->ops->statusExtension) {
      int32_t e = h->ops->statusExtension(dh, block, &result, false);
      if (e && DRVR_ERR_NUM(e) != DRVR_ERR_HANDLED)
        coreReportError(h, &e, 60, nullptr, "MODULE_STATUS", srcFile(h, kStatFile), __LINE__, false);
    } else {
      notSupported(h, 60, "MODULE_STATUS", kStatFile);
    }
    return result;
  }
  const int32_t op = DRVROP_STATUS_BASE + code;
  const char* name = kStatusNames[code];
  auto transportValue = [&](int32_t (*fn)(Drvr_Handle*, Drvr_Word*)) {
    if (!telsockOnly(h)) {
      notSupported(h, op, name, kStatFile);
      return;
    }
    entered(h, DRVRLOCK_STATCTRL, op, name, kStatFile,
            [&](bool*) { return fn ? fn(dh, &result) : DRVR_ERR_NOT_SUPPORTED; });
  };
  // Connection type and user pointer stay readable after an end-of-file terminate.
  auto readableAfterEof = [&]() {
    const uint32_t s = h->driverState & (DRVRSTATE_CLOSED | DRVRSTATE_EOF | DRVRSTATE_CLOSING | DRVRACT_RESET);
    return s == DRVRSTATE_EOF;
  };
  switch (code) {
    case ios_inbuff_count:
      entered(h, DRVRLOCK_READ | DRVRLOCK_STATCTRL, op, name, kStatFile, [&](bool* l) {
        int32_t n = 0;
        const int32_t e = coreInputCount(h, &n, l);
        result = n;
        return e;
      });
      break;
    case ios_get_input_dwell:
    case ios_get_output_dwell:
    case ios_get_address:
      notSupported(h, op, name, kStatFile);
      break;
    case ios_address_status:
      if (telsockOnly(h)) notSupported(h, op, name, kStatFile);
      else
        entered(h, DRVRLOCK_STATCTRL, op, name, kStatFile, [&](bool*) {
          return h->ops->getAddressStatus ? h->ops->getAddressStatus(dh, &result) : 0;
        });
      break;
    case ios_connection_type:
    case ios_get_userptr:
      if (readableAfterEof()) {
        result = code == ios_connection_type ? h->connectionType : h->userPtr;
      } else {
        entered(h, DRVRLOCK_STATCTRL, op, name, kStatFile, [&](bool*) {
          result = code == ios_connection_type ? h->connectionType : h->userPtr;
          return 0;
        });
      }
      break;
    case ios_driver_status: {
      uint32_t status = 0;
      coreDriverStatus(h, block->value != 0, &status);
      result = static_cast<Drvr_Word>(status);
      break;
    }
    case ios_hostname:
      transportValue(h->ops->getHostname);
      break;
    case ios_ipaddr:
      transportValue(h->ops->getIPaddr);
      break;
    case ios_sockets_portno:
      transportValue(h->ops->getSocketsPortno);
      break;
    case ios_telnet_prompt:
      transportValue(h->ops->getTelnetPrompt);
      break;
    case ios_telnet_echo_mode:
      if (!telsockOnly(h)) {
        notSupported(h, op, name, kStatFile);
        break;
      }
      entered(h, DRVRLOCK_ALL, op, name, kStatFile, [&](bool*) {
        return h->ops->getTelnetEchoMode ? h->ops->getTelnetEchoMode(dh, &result) : DRVR_ERR_NOT_SUPPORTED;
      });
      break;
  }
  return result;
}

}  // namespace drvrcore
