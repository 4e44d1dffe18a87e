/*
 * Keeps a trace of USB events in a ring and prints it on demand. Both recording calls go through
 * record, which fills the slot at histidx under the interrupt lock. hist_print copies the ring
 * under the same lock and formats the copy with the lock released, so printing does not hold up
 * recording. hist_assertStop records its place, prints and halts its task.
 */
#include "src/usb/usbhist.h"

#include "platform/fioLib.h"
#include "platform/interrupts.h"
#include "platform/logger.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/usb/usbirq.h"
#include "src/usb/usbll_sx2.h"

#include <cstdio>
#include <vector>


HistEntry histbuf[HIST_SIZE];
uint32_t histidx = 0;
uint32_t histstart = 0;
uint32_t doHistory = 1;
std::atomic<uint32_t> histStopCount{0};

namespace {

void record(const char* text, uint32_t value) {
  const int key = intLock();
  if (doHistory) {
    HistEntry& e = histbuf[histidx];
    vxTimeBaseGet(&e.timeUpper, &e.timeLower);
    e.text = text;
    e.value = value;
    e.task = intContext() ? 0u : static_cast<uint32_t>(taskIdSelf());
    histidx = (histidx + 1) % HIST_SIZE;
    // A full ring gives up its oldest entry: when histidx wraps from 599 to 0 and meets histstart
    // 0, histstart moves to 1. The ring thus holds at most 599 entries.
    if (histidx == histstart) histstart = (histstart + 1) % HIST_SIZE;
  }
  usb_intUnlock(key);
}

}  // namespace

void hist_init() {
  const int key = intLock();
  histstart = 0;
  histidx = 0;
  usb_intUnlock(key);
  hist_add("hist_init");
}

void hist_add(const char* text) { record(text, HIST_NO_VALUE); }

void hist_addx(const char* text, uint32_t value) { record(text, value); }

void hist_print(int stop) {
  // The low level masks its interrupts for the printout and unmasks them after it.
  usbll_disableInterrupts();
  // Other interrupts (the DMA's) still record: the entries are taken at once, then printed.
  std::vector<HistEntry> entries;
  // Reserved before the lock, so push_back does not allocate with interrupts locked.
  entries.reserve(HIST_SIZE);
  const int key = intLock();
  const uint32_t start = histstart, end = histidx;
  for (uint32_t i = start; i != end; i = (i + 1) % HIST_SIZE) entries.push_back(histbuf[i]);
  usb_intUnlock(key);
  logMsg("*********** history ****** 25MHz****start:%d end:%d\n", start, end);
  int number = 0;
  for (const HistEntry& e : entries) {
    taskPrintf("%d ", number);
    if (e.task == 0) {
      taskPrintf("(%s)", "isr");
    } else {
      const char* name = taskName(static_cast<int>(e.task));
      taskPrintf(" (%s)", name ? name : "?");
    }
    // One count is 40 ns: 25000000 prints as 1.000000.
    taskPrintf("%3.6f;%s", static_cast<double>(e.timeLower) * 4e-8, e.text ? e.text : "");
    if (e.value == HIST_NO_VALUE)
      taskPrintf("\n");
    else if (static_cast<int32_t>(e.value) > 9)
      taskPrintf(": 0x%08x (%d)\n", e.value, static_cast<int32_t>(e.value));
    else
      taskPrintf(": 0x%x\n", e.value);
    ++number;
  }
  taskPrintf("*********** end history ******* 25 MHz **********\n");
  if (stop) {
    ++histStopCount;
    // The USB interrupts stay masked, as the enable below is not reached.
    for (;;) taskDelay(1);
  }
  usbll_enableInterrupts();
}

void hist_assertStop(const char* source, int line) {
  hist_add(source);
  hist_addx("assert failed,line", static_cast<uint32_t>(line));
  hist_print(1);
}
