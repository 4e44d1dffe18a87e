// The destructive sensor EEPROM test of the diagnostics: two 255-byte blocks are saved, written
// with a descending pattern and read back, then restored.
#include <cstdio>

#include "platform/fioLib.h"
#include "platform/tasks.h"
#include "src/meas/channel.h"
#include "src/meas/sensor.h"

namespace {

constexpr int kBlockStart[2] = {3000, 3500};
constexpr int kBlockLength = 255;

void suspendOrResume(int tid, bool suspend, int* done, int& count) {
  if (tid <= 0 || taskIdSelf() == tid) return;
  for (int i = 0; i < count; ++i)
    if (done[i] == tid) return;
  if ((suspend ? taskSuspend(tid) : taskResume(tid)) == OK) done[count++] = tid;
}

}  // namespace

uint8_t sensor_testEeprom(sensor* s) {
  taskPrintf("\nTEST SENSOR EEPROM (Channel %d)\n", s->channel->channel);
  taskPrintf("----------------------------------\n");
  MeasPath* mp = s->channel->measPath;
  SensorControl* control = s->control;
  // The lock first: no other user is then inside a sensor I2C transfer when its task stops.
  if (control != nullptr) control->tempLock();
  int suspended[4];
  int count = 0;
  for (Channel* c : channels) {
    if (c == nullptr) continue;
    suspendOrResume(c->taskId.load(), true, suspended, count);
    suspendOrResume(c->tempTaskToSignal.load(), true, suspended, count);
  }

  bool passed = true;
  uint8_t saved[2][kBlockLength];
  bool saveOk = true;
  for (int b = 0; b < 2 && saveOk; ++b) {
    taskPrintf("Saving contents of addresses %d to %d\n", kBlockStart[b], kBlockStart[b] + kBlockLength - 1);
    for (int i = 0; i < kBlockLength && saveOk; ++i)
      saveOk = mp->ReadSensorEeprom(kBlockStart[b] + i, 1, &saved[b][i]);
  }
  if (!saveOk) {
    // Without a good copy a restore would write garbage over the calibration data.
    taskPrintf("******SAVE FAILED********  nothing written\n");
    passed = false;
  } else {
    taskPrintf("Starting test\n");
    for (int b = 0; b < 2; ++b) {
      for (int i = 0; i < kBlockLength; ++i) {
        const int address = kBlockStart[b] + i;
        const uint8_t expected = static_cast<uint8_t>(255 - i);
        mp->WriteSensorEeprom(address, expected);
        uint8_t read = 0;
        if (!mp->ReadSensorEeprom(address, 1, &read) || read != expected) {
          taskPrintf("******FAIL********  Address: %d    Expected: %d, Read: %d\n", address, expected, read);
          passed = false;
        }
        if (i % 10 == 0) taskPrintf(".");
      }
    }
    taskPrintf("\nRestoring contents\n");
    for (int b = 0; b < 2; ++b) {
      for (int i = 0; i < kBlockLength; ++i) {
        const int address = kBlockStart[b] + i;
        mp->WriteSensorEeprom(address, saved[b][i]);
        uint8_t read = 0;
        if (!mp->ReadSensorEeprom(address, 1, &read) || read != saved[b][i]) {
          taskPrintf("******RESTORE FAILED********  Address: %d    Expected: %d, Read: %d\n", address, saved[b][i],
                     read);
          passed = false;
        }
        if (i % 10 == 0) taskPrintf(".");
      }
    }
    taskPrintf("\n");
  }

  int none = 0;
  int resumed[4];
  for (int i = 0; i < count; ++i) suspendOrResume(suspended[i], false, resumed, none);
  if (control != nullptr) control->tempUnlock();
  if (passed) taskPrintf("******* EEPROM TEST PASSED ******\n\n");
  taskPrintf("******* END OF EEPROM TEST ******\n\n");
  return passed ? 1 : 0;
}
