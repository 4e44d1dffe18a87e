// Goes with the two-range and tensor sensors (the Pellin range tables).
#include "src/meas/pending/pending.h"
#include "src/meas/pending/sensor_methods.h"

void setFormat4EepromRamImage_From_EepromBLin1(EEPROMB_LN_F1*, sensor*, Format4_V2P_table*) {
  pending_called("setFormat4EepromRamImage_From_EepromBLin1");
}
void V2P_updatePellinTC(sensor*) { pending_called("V2P_updatePellinTC"); }
// Records its own name and returns without entering the FDLC stage, so one call adds a single
// entry to the call list and the table's points stay as they were.
void V2P_cal_correct(sensor*, Format4_V2P_table*) { pending_called("V2P_cal_correct"); }
void V2P_FDLC_correct(sensor*, Format4_V2P_table*) { pending_called("V2P_FDLC_correct"); }
void V2P_CF_correct(sensor*, Format4_V2P_table*) { pending_called("V2P_CF_correct"); }
