// Fixture pieces the front-panel test programs share: key codes, a scripted key stream, the
// pop-up check, a LAN client and the display task on the board environment's LCD.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "framework/memmgr.h"
#include "manager/NoxManager.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "sim/lcd/lcdController.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/display.h"
#include "src/display/tests/key_in_hand.h"
#include "src/hardware/splashSync.h"
#include "src/main/startup.h"
#include "src/meas/tests/board_env.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

namespace panelrig {

using ::KeyInHand;

// Key codes of the hard keys and soft keys.
inline constexpr int16_t kLocal = 0x41, kSystem = 68, kSoft1 = 0x49, kSoft2 = 0x4a, kSoft3 = 0x4b, kSoft4 = 0x4c,
                         kSoft5 = 0x4d, kSoft6 = 0x4e, kUp = 0x5d, kLeft = 0x5e, kSelect = 0x5f, kRight = 0x60,
                         kDown = 0x61, kPreset = 0x62;

// The keypad's key codes by the character they type; -1 for any other character.
inline int16_t keyOf(char c) {
  switch (c) {
    case '7': return 0x51;
    case '8': return 0x52;
    case '9': return 0x53;
    case '5': return 0x54;
    case '4': return 0x55;
    case '6': return 0x56;
    case '1': return 0x57;
    case '2': return 0x58;
    case '3': return 0x59;
    case '-': return 0x5a;
    case '0': return 0x5b;
    case '.': return 0x5c;
  }
  return -1;
}

// A key stream of fixed codes; -1 ends the engine's key loop.
struct Script {
  Drvr_Handle base;
  std::vector<int16_t> codes;
  size_t next = 0;
};
inline int16_t scriptNext(Drvr_Handle* s) {
  auto* sc = reinterpret_cast<Script*>(s);
  return sc->next < sc->codes.size() ? sc->codes[sc->next++] : -1;
}
inline const Drvr_Vectors scriptOps = {};
// The engine runs the keys `codes` to their end.
inline void runKeys(Script& script, std::vector<int16_t> codes) {
  script.base.getChar = scriptNext;
  script.base.vectors = &scriptOps;
  script.codes = std::move(codes);
  script.next = 0;
  fp2Handle->run(fp2Handle, &script.base);
}

// The toolkit node `tag` is hidden itself (not only by an ancestor).
inline bool hidden(int16_t tag) { return (dsNodePool[tag].flags & DsFlag::hidden) != 0; }

// No pop-up shown and none of its messages still queued for the display task.
inline bool popUpsSettled() {
  popUpFifo* f = popUpMgr != nullptr ? popUpMgr->fifo : nullptr;
  if (f == nullptr) return !popUp_isShown();
  semTake(f->lock, WAIT_FOREVER);
  const bool empty = f->count == 0;
  semGive(f->lock);
  return empty && !popUp_isShown();
}

// A LAN client on the raw-socket port: pyvisa-py sends each query and the answers come back one a
// line. Bounded by pyvisa's time-out and by timeout(1) around the interpreter.
inline std::vector<std::string> lanQueries(int port, const std::vector<std::string>& queries) {
  std::string command =
      "timeout 60 /usr/bin/python3 -c 'import sys, pyvisa\n"
      "rm = pyvisa.ResourceManager(\"@py\")\n"
      "inst = rm.open_resource(\"TCPIP::127.0.0.1::%s::SOCKET\" % sys.argv[1], read_termination=\"\\n\", "
      "write_termination=\"\\n\", timeout=10000)\n"
      "for q in sys.argv[2:]:\n"
      "    print(inst.query(q).strip(), flush=True)\n"
      "inst.close()\n' " +
      std::to_string(port);
  for (const std::string& q : queries) command += " '" + q + "'";
  command += " 2>&1";
  std::vector<std::string> lines;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return lines;
  char line[512];
  while (fgets(line, sizeof line, p) != nullptr) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    lines.push_back(l);
  }
  pclose(p);
  return lines;
}

// The display task on the board environment's LCD with all its memory, made as the front-panel
// task makes it; it cycles once sent START_EVENT.
inline void startBenchDisplay(int& task) {
  boardEnvironment().lcd->setReportedMemSize(sim::LCD_MEM_SIZE);
  displayCycleTicks = 1;
  task = taskSpawnFn("DISP", 160, 0, 9000, [] { display_process(); });
  ASSERT_NE(task, ERROR);
  display_process_pid = task;
  ASSERT_EQ(semTake(processReadySemaphore, 10 * sysClkRateGet()), OK);
  splashDispSyncSemaphore = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  displaySplashSyncTimeoutTicks = 2;
  display = display_create(memMgrHandle);
  ASSERT_NE(display, nullptr);
  display->initialise(display);
}

// The soft-key labels as the engine hands them to the key display ("KeyDisplay"), the last one
// per position.
struct SoftKey {
  uint32_t colour = 0;
  std::string text;
};
inline std::mutex softKeysLock;
inline std::map<int16_t, SoftKey> softKeys;
inline void softKeyDisplay(int16_t position, uint32_t, uint32_t, uint32_t attr4, uint32_t, const char* text, void*,
                           void*) {
  std::lock_guard<std::mutex> hold(softKeysLock);
  softKeys[position] = {attr4, text != nullptr ? text : ""};
}

// The menu the engine shows, the entry's active function and the entry's first instance (-1 when
// the entry has none).
inline Fp2_MenuPtr current() { return menuHandle->currentMenu(menuHandle); }
inline const Fp2_AFPtr* entryAF() { return afHandle->fpa_getAF(afHandle, FP2_ROLE_ENTRY); }
inline int16_t entryInstance() {
  const int16_t* s = afHandle->fpa_getSubOps(afHandle, FP2_ROLE_ENTRY);
  return s != nullptr ? s[0] : -1;
}

}  // namespace panelrig
