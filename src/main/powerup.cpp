/*
 * Forces a handful of instrument-state parameters to fixed values and fills the rest from
 * elsewhere: the two identifications through the readers in powerUpNvReads, the address from the
 * manager. Every write goes through set() and so through istateHandle, which must exist first;
 * without it nothing is written. The steps do not depend on each other, so a failed read is logged
 * or replaced by a default and the later ones still run.
 */
#include "src/main/powerup.h"

#include <cstdint>
#include <algorithm>
#include <cstring>

#include "board/nvRam.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"

PowerUpNvReads powerUpNvReads = {ppmcNvAlternateManufacturerStateRead,
                                 ppmcNvAlternateManufacturerStringRead,
                                 ppmcNvAlternateModelStateRead, ppmcNvAlternateModelStringRead};

namespace {

// Also sizes the buffers in copyAlternate, so it must stay the larger of the two sizes.
constexpr int kManufacturerSize = 50;   // IST_alternate_manufacString
constexpr int kModelSize = 20;          // IST_alternate_modelString

// The value goes by address with no length, so the caller's variable must have the width of the
// type named: int32_t for nox_ENUM, uint16_t for nox_U16, uint8_t for nox_BOOLEAN.
void set(const Is_IdStruct* d, const void* value, int32_t element, uint8_t type) {
  istateHandle->lockedSet(istateHandle, d, value, element, type);
}

// One alternate identification: the state byte says whether the string is in use; the string
// is copied only when it is and its read succeeded.
void copyAlternate(int (*readState)(char*, int), int (*readString)(char*, int), int size,
                   const char* stateFailed, const char* stringFailed, const Is_IdStruct* string,
                   const Is_IdStruct* using_) {
  char text[kManufacturerSize + 1];   // a read stores a terminator after the bytes read
  std::memset(text, 0, sizeof text);
  char state[2] = {0, 0};
  // Without a state byte there is nothing to decide on, so both parameters keep what they held.
  if (readState(state, 1) == -1) {
    corvid1_printf(1, "%s", stateFailed);
    return;
  }
  // Only the value 1 counts as in use; any other byte gives 0.
  const uint8_t inUse = state[0] == 1 ? 1 : 0;
  if (inUse) {
    if (readString(text, size) == -1) {
      corvid1_printf(1, "%s", stringFailed);
    } else {
      // Zero-filled first, so the bytes behind a short string are defined. For the model, size 20
      // limits the copy to min(19, 49) = 19 characters; for the manufacturer the limit is 49.
      char value[kManufacturerSize];
      std::memset(value, 0, sizeof value);
      // bounded to the parameter, terminated
      std::memcpy(value, text, strnlen(text, std::min(size_t(size) - 1, sizeof value - 1)));
      set(string, value, 0, nox_STRING);
    }
  }
  set(using_, &inUse, 0, nox_BOOLEAN);
}

}  // namespace

void set_IStates_to_power_up_values() {
  if (istateHandle == nullptr) {
    corvid1_printf(1, "set_IStates_to_power_up_values(): no instrument state.\n");
    return;
  }
  const int32_t runStop = 1;
  set(IST_trig_runStop, &runStop, 0, nox_ENUM);

  for (int32_t channel = 0; channel < 2; ++channel) {
    int32_t mode = -1;   // a failed read leaves the channel alone
    istateHandle->lockedGet(istateHandle, IST_acquisitionMode, &mode, channel, nox_ENUM);
    // Only a channel in mode 0 is changed. With source 0, 1, 2 or 6 it keeps the source and goes
    // to mode 1; with any other, say 3, it gets source 5 and mode 2. A source still at -1 after
    // the get takes the second way too.
    if (mode != 0) continue;
    int32_t source = -1;
    istateHandle->lockedGet(istateHandle, IST_trig_source, &source, channel, nox_ENUM);
    int32_t newMode = 1;
    if (source != 6 && source != 0 && source != 1 && source != 2) {
      const int32_t immediate = 5;
      set(IST_trig_source, &immediate, channel, nox_ENUM);
      newMode = 2;
    }
    const uint8_t on = 1;
    set(IST_init_continuous, &on, channel, nox_BOOLEAN);
    set(IST_acquisitionMode, &newMode, channel, nox_ENUM);
  }

  const int32_t speed = 0;
  set(IST_sense_speed, &speed, 0, nox_ENUM);
  set(IST_sense_speed, &speed, 1, nox_ENUM);
  const uint16_t count = 1;
  set(IST_trig_count, &count, 0, nox_U16);
  set(IST_trig_count, &count, 1, nox_U16);

  copyAlternate(powerUpNvReads.manufacturerState, powerUpNvReads.manufacturerString,
                kManufacturerSize, "ppmcNvAlternateManufacturerStateRead FAILED\n",
                "ppmcNvAlternateManufacturerStringRead FAILED\n", IST_alternate_manufacString,
                IST_using_alternate_manufacString);
  copyAlternate(powerUpNvReads.modelState, powerUpNvReads.modelString, kModelSize,
                "ppmcNvAlternateModelStateRead FAILED\n", "ppmcNvAlternateModelStringRead FAILED\n",
                IST_alternate_modelString, IST_using_alternate_modelString);

  const uint8_t driftCheck = 1;
  set(IST_diag_zero_drift_check, &driftCheck, 0, nox_BOOLEAN);

  int32_t address = 0;
  // The manager is tested before it is used, and a failed call sets the address back to 0 whatever
  // it left there, so the parameter is written in every case.
  if (noxManager == nullptr || !noxManager->GetGpibAddress(&address)) address = 0;
  set(IST_qxibAddress, &address, 0, nox_I32);
}
