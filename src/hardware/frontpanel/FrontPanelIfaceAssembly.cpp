/*
 * Brings up the front panel through the panel driver and offers the panel's information, self test
 * and firmware update to the rest of the instrument. The constructor obtains and starts the
 * driver, switches the display on, signals the splash semaphore and caches the information record
 * that GetVersionString later reads. An update runs from UpdateInit through the inherited block
 * reception to UpdateBlock, which hands the whole buffer to the driver, and ends in UpdateDone.
 */
#include "src/hardware/frontpanel/FrontPanelIfaceAssembly.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "framework/happenings.h"
#include "framework/logging.h"
#include "src/hardware/splashSync.h"

// Null until some other code sets it; the constructor signals it only when it is set.
SEM_ID splashDispSyncSemaphore = nullptr;

namespace {

constexpr int kDriverPriority = 55;

// Both limits count as inside, and a NaN fails because its comparisons are false.
bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }

std::string volts(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2.3f V", double(v));
  return buf;
}

}  // namespace

FrontPanelIfaceAssembly::FrontPanelIfaceAssembly() : Hardware(), UpdateManager(nullptr, 0, false) {
  name = "Front Panel Assembly";
  partNumber = "Q6227-61001";
  if (!CreateFPDrv()) {
    corvid1_printf(1, "FrontPanelIfaceAssembly::FrontPanelIfaceAssembly(): CreateFPDrv() failed.\n");
    assemblyStatus = kStatusDriverFailed;
    return;
  }
  if (splashDispSyncSemaphore) semGive(splashDispSyncSemaphore);
  ReadInfo();
  assemblyStatus = kStatusReady;
}

bool FrontPanelIfaceAssembly::CreateFPDrv() {
  fpanelDrv = fpanelDrv_create();
  if (!fpanelDrv) return false;
  fpanelDrv->start(fpanelDrv, nullptr, kDriverPriority);
  bool up = false;
  // The panel gets two chances to answer. This is the one exchange that decides the result:
  // failures of the display steps below are logged and the function still returns true.
  for (int attempt = 0; attempt < 2 && !up; ++attempt) up = fpanelDrv->init(fpanelDrv) == 0;
  if (!up) return false;
  if (fpanelDrv->lcdVccOn(fpanelDrv) != 0)
    corvid1_printf(1, "FrontPanelIfaceAssembly::CreateFPDrv(): fpanelDrv->lcdVccOn() failed.\n");
  if (fpanelDrv->enableLvds(fpanelDrv) != 0)
    corvid1_printf(1, "FrontPanelIfaceAssembly::CreateFPDrv(): fpanelDrv->enableLvds() failed.\n");
  if (fpanelDrv->displayDutyCycle(fpanelDrv, 80) != 0)
    corvid1_printf(1, "FrontPanelIfaceAssembly::CreateFPDrv(): fpanelDrv->displayDutyCycle() failed.\n");
  if (fpanelDrv->backlightOn(fpanelDrv) != 0)
    corvid1_printf(1, "FrontPanelIfaceAssembly::CreateFPDrv(): fpanelDrv->backlightOn() failed.\n");
  return true;
}

bool FrontPanelIfaceAssembly::ReadInfo() {
  if (!fpanelDrv) return false;
  if (fpanelDrv->readInfo(fpanelDrv, &infoRecord) != 0) {
    corvid1_printf(1, "FrontPanelIfaceAssembly::ReadInfo(): fpanelDrv->readInfo() failed.\n");
    return false;
  }
  // Rebuilt only after a successful read, so a failure leaves the previous list and record in
  // place.
  infoList.clear();
  infoList.emplace_back(infoAttrName, name);
  infoList.emplace_back(infoAttrPartNum, partNumber);
  infoList.emplace_back(infoAttrSerNum, infoRecord.serialNumber);
  infoList.emplace_back(infoAttrFwRev, infoRecord.firmwareRev);
  infoValid = true;
  return true;
}

bool FrontPanelIfaceAssembly::WriteInfo(std::string values) {
  std::vector<std::string> vals;
  const int count = GetInfoVals(values, &vals);
  if (count != 1) {
    corvid1_printf(1, "FrontPanelIfaceAssembly::WriteInfo(): Incorrect number of values (expected %d, got %d).\n",
                   1, count);
    return false;
  }
  if (!fpanelDrv) return false;
  char serial[12] = {};
  std::strncpy(serial, vals[0].c_str(), 11);  // cut or padded with NULs to 11 characters
  if (fpanelDrv->setSerialNumber(fpanelDrv, serial) != 0) {
    corvid1_printf(1, "FrontPanelIfaceAssembly::WriteInfo(): Failed to write assembly info.\n");
    return false;
  }
  // Reading back refreshes the cached record and list from what the panel now reports.
  return ReadInfo();
}

bool FrontPanelIfaceAssembly::GetVersionString(std::string& text, long) {
  text = infoValid ? infoRecord.firmwareRev : "????";
  return true;
}

bool FrontPanelIfaceAssembly::SelfTest() {
  selfTestList.clear();
  bool ok = fpanelDrv != nullptr;
  auto add = [&](const char* testName, bool passed, const std::string& text) {
    Hardware::SelfTestEntry e;
    // Set stands left of `ok` so that it runs, and fills the entry, even after an earlier test has
    // failed.
    ok = e.Set(testName, passed, text.c_str()) && ok;
    selfTestList.push_back(e);
  };
  fpanelSelfTestRecord rec{};
  if (fpanelDrv && fpanelDrv->selfTest(fpanelDrv, &rec) == 0) {
    const bool supply = within(rec.supplyVolts, 11.6f, 12.3f);
    add("12V Supply", supply, supply ? "" : volts(rec.supplyVolts));
    const bool ref = within(rec.refVolts, 2.3f, 2.7f);
    add("A2D Ref Voltage", ref, ref ? "" : volts(rec.refVolts));
    add("Keypad Matrix", rec.keypadMatrixPassed != 0, rec.keypadMatrixPassed ? "" : rec.keypadMatrixText);
    add("Keypad Interrupt Logic", rec.intLogicResult == 1, "");
  } else {
    // Without an answer the four tests are still listed, as failed, so the list has five entries
    // on either path.
    for (const char* t : {"12V Supply", "A2D Ref Voltage", "Keypad Matrix", "Keypad Int Logic"})
      add(t, false, "Comms");
  }
  float therm = 0;
  // A separate request, so it can fail or pass independently of the self test reply above.
  if (fpanelDrv && fpanelDrv->displayThermVoltage(fpanelDrv, &therm) == 0) {
    const bool pass = within(therm, 0.3809f, 1.666f);
    add("Thermistor Voltage", pass, pass ? "" : volts(therm));
  } else {
    add("Thermistor Voltage", false, "FP Comms");
  }
  if (!ok) assemblyStatus = kStatusSelfTestFailed;
  return ok;
}

HapCode FrontPanelIfaceAssembly::UpdateInit(DiagUpdateImage image, long block, long size) {
  // Cleared before the block is opened, because UpdateBlock judges completeness by these two
  // values.
  receivedCount = 0;
  deviceClearFlag = false;
  const HapCode result = OpenSingleBlock("FrontPanelIfaceAssembly::UpdateInit", "fpanel", kImage, image, block, size);
  if (result == hap_OK) {
    blockSize = block;
    imageSize = size;
  }
  return result;
}

HapCode FrontPanelIfaceAssembly::UpdateBlock(long* percentDone) {
  // Only a whole image is downloaded: a block cut short (or ended by a device clear) holds bytes
  // that never arrived.
  const bool whole = blockBuffer && receivedCount == imageSize && !deviceClearFlag;
  if (blockBuffer && !whole)
    corvid1_printf(1, "FrontPanelIfaceAssembly::UpdateBlock - image incomplete (%ld of %ld bytes), nothing sent.\n",
                   receivedCount, imageSize);
  // The tests run left to right, so the driver is called only with a complete buffer. There is no
  // progress in between: percentDone becomes 100 or 0.
  const bool ok = fpanelDrv && whole &&
                  fpanelDrv->fwUpdate(fpanelDrv, reinterpret_cast<const char*>(blockBuffer), imageSize, noStart) == 0;
  if (!ok) {
    corvid1_printf(1, "FrontPanelIfaceAssembly::UpdateBlock - firmware update failed.\n");
    if (percentDone) *percentDone = 0;
    return hap_fail;
  }
  if (percentDone) *percentDone = 100;
  return hap_OK;
}

bool FrontPanelIfaceAssembly::UpdateDone(bool success) {
  // Deleting null does nothing, so the destructor may call this again after a finished update.
  delete[] blockBuffer;
  blockBuffer = nullptr;
  blockBufferSize = 0;
  return success;
}

long FrontPanelIfaceAssembly::GetSectorSize() { return -1; }
