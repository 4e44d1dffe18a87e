// IEEE 488.2 common-command handlers (*IDN?, *CLS, *ESE, *ESE?, *ESR?, *SRE, *SRE?, *STB?, *RST,
// *TRG) and the SYSTem:ERRor? and SYSTem:VERSion? handlers. *RCL, *SAV, the *OPC family, the
// internal trigger query and *TST? live with the channels (opc_handlers.cpp).
#include <atomic>
#include <cstdio>
#include <cstring>

#include "board/nvRam.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/scpi/scpi.h"
#include "framework/status/shr.h"
#include "framework/status/shr_table.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/meas/display_port.h"
#include "src/meas/reset.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/name_helpers.h"
#include "src/scpi/respbuf.h"

// Serves the common commands along two paths. Status commands go through the reporter handle they
// are given, with a register element choosing which register is read or enabled; text answers are
// composed in this buffer and returned as a block that points into it. The buffer exists once per
// thread, so connections do not overwrite each other, but a block holds its text just until the
// same thread composes its next answer. *RST and *TRG touch neither path: one runs the reset
// behind a pop-up, the other leaves a flag in the instrument state.
thread_local char scpi_resp_str[SCPI_RESP_STR_SIZE];

namespace {

const char kManufacturer[] = "Quantrel Technologies";
const char kModel[] = "Q7732A";
constexpr int kManufacturerSize = 50;   // IST_alternate_manufacString
constexpr int kModelSize = 20;          // IST_alternate_modelString
const char kFirmwareRevision[] = "A2.06.01";
constexpr int kSerialBuffer = 32;

// A block over the response buffer's text.
Nox_Block responseBlock() {
  return Nox_Block{static_cast<uint32_t>(std::strlen(scpi_resp_str)),
                   reinterpret_cast<const uint8_t*>(scpi_resp_str)};
}

HapCode readRegister(HrScpiHandle* hr, HrScpi_GetRegOp op, const HrScpi_RegElement* reg,
                     uint16_t* out) {
  // Callers pass a null operation when the handle is null, so this test has to come before op is
  // called.
  if (!hr || !out) return hap_systemError;
  int16_t value = 0;
  // The value starts at 0, so an operation that fails without writing still yields 0. The mask
  // undoes sign extension: -1 becomes 0xFFFF and is answered as 255.
  HapCode code = op(hr, reg, &value);
  *out = static_cast<uint16_t>(value) & 0xFF;
  return code;
}

// The *IDN? fields: a field or message separator in a stored text would split the answer.
bool answerSafe(char* text) { return replaceUnanswerable(text, ",;"); }

std::atomic<bool> serialCorruptionLogged{false};

// The alternate string when its switch is on, else the fixed one; always terminated and
// answer-safe.
void identity(const Is_IdStruct* inUse, const Is_IdStruct* alternate, int size, const char* fixed,
              char* out) {
  // The size must not exceed kManufacturerSize, which sets the length of the local text; the model
  // passes 20 and is cut after 20 characters. Without a state handle the switch stays 0 and the
  // fixed string is used.
  uint8_t on = 0;
  if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, inUse, &on, 0, nox_BOOLEAN);
  char text[kManufacturerSize + 1] = {};
  if (on && istateHandle != nullptr &&
      istateHandle->lockedGet(istateHandle, alternate, text, 0, nox_STRING) == hap_OK) {
    text[size] = 0;
    answerSafe(text);
    std::strcpy(out, text);
    return;
  }
  std::strcpy(out, fixed);
}

void popUp(const char* text) { displayPort_requestPopUp(2, text); }

void popDown() { displayPort_restorePopUpArea(); }

}  // namespace

HapCode idn_q(Nox_Block* response) {
  char serial[kSerialBuffer + 1] = {};
  if (ppmcNvProductSerialNumberKeptRead(serial, kSerialBuffer - 1) == -1) {
    corvid1_printf(1, "serv_snum_q: Product serial number EEPROM read failed.\n");
    return hap_fail;
  }
  // The cleaning stands left of the && so that it runs for each query; the exchange is reached
  // when something was replaced and lets the message out once per program run.
  if (answerSafe(serial) && !serialCorruptionLogged.exchange(true))
    corvid1_printf(1, "idn_q: the stored product serial number holds characters that cannot go "
                      "into an answer; they are answered as \"_\".\n");
  char manufacturer[kManufacturerSize + 1];
  char model[kManufacturerSize + 1];
  identity(IST_using_alternate_manufacString, IST_alternate_manufacString, kManufacturerSize,
           kManufacturer, manufacturer);
  identity(IST_using_alternate_modelString, IST_alternate_modelString, kModelSize, kModel, model);
  std::snprintf(scpi_resp_str, sizeof scpi_resp_str, "%s,%s,%s,%s", manufacturer, model, serial,
                kFirmwareRevision);
  *response = responseBlock();
  return hap_OK;
}

HapCode cls_c(HrScpiHandle* hr) {
  if (!hr) return hap_systemError;
  HapCode code = hr->clearStatus(hr);
  // Drain whatever the clear left, until the queue reports "no error".
  char text[128];
  // The bound keeps a reporter that never runs empty from holding the connection here; a failing
  // read ends the loop as well.
  for (int i = 0; i < 1000; ++i) {
    int16_t number = 0;
    if (hr->readError(hr, sizeof text, &number, text) != hap_OK || number == 0) break;
  }
  // Forgets an outstanding *OPC, which IEEE 488.2 requires of *CLS.
  setOPC = 0;
  return code;
}

HapCode ese_c(uint8_t value, HrScpiHandle* hr) {
  if (!hr) return hap_systemError;
  return hr->setEnable(hr, &REG_stdEventStatus, value);
}

HapCode ese_q(HrScpiHandle* hr, uint16_t* out) {
  return readRegister(hr, hr ? hr->getEnable : nullptr, &REG_stdEventStatus, out);
}

HapCode esr_q(HrScpiHandle* hr, uint16_t* out) {
  return readRegister(hr, hr ? hr->readEvent : nullptr, &REG_stdEventStatus, out);
}

HapCode sre_c(HrScpiHandle* hr, uint8_t value) {
  if (!hr) return hap_systemError;
  return hr->setEnable(hr, &REG_STATUS_BYTE, value);
}

HapCode sre_q(HrScpiHandle* hr, uint16_t* out) {
  return readRegister(hr, hr ? hr->getEnable : nullptr, &REG_STATUS_BYTE, out);
}

HapCode stb_q(HrScpiHandle* hr, uint16_t* out) {
  return readRegister(hr, hr ? hr->readEvent : nullptr, &REG_STATUS_BYTE, out);
}

HapCode opt_q() { return hap_OK; }

HapCode syst_error(Scpi_Handle* scpi, int16_t* number, const char** text) {
  if (!scpi || !number || !text) return hap_systemError;
  HrScpiHandle* hr = scpi->scpiHapReporter;
  // Taken from the handle's arena because the caller reads the text after this function has
  // returned; 140 must match the size given to readError.
  char* buffer = static_cast<char*>(scpi->arenaAlloc(scpi, 140));
  if (!hr || !buffer) return hap_outOfMemory;
  // Makes the answer an empty string should readError fail without writing.
  buffer[0] = 0;
  HapCode code = hr->readError(hr, 140, number, buffer);
  *text = buffer;
  return code;
}

void syst_version(Nox_Block* response) {
  std::snprintf(scpi_resp_str, sizeof scpi_resp_str, "%.1f", 1996.0);
  *response = responseBlock();
}

HapCode rst_c() {
  popUp(" Resetting Instrument ");
  IeeeRst();
  popDown();
  return hap_OK;
}

HapCode trg_c(Is_Handle* is) {
  if (is != nullptr) {
    const uint8_t on = 1;
    // Set before hap_TRG is returned, so a caller acting on that code finds the flag in place.
    is->lockedSet(is, IST_TRG_command_rxd, &on, 0, nox_BOOLEAN);
  }
  return hap_TRG;
}

