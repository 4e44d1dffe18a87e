#include "board/fpgaLib.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>

#include "board/flashLib.h"
#include "board/sysLib.h"
#include "platform/bus.h"
#include "platform/dcr.h"
#include "platform/files.h"
#include "platform/fioLib.h"
#include "platform/interrupts.h"
#include "platform/ticks.h"

namespace {

constexpr int kMaxChecks = 60;

// Waits up to 60 ticks, checking once per tick, until `done` holds.
template <typename F>
bool waitTicks(F done) {
  for (int i = 0; i < kMaxChecks; ++i) {
    if (done()) return true;
    taskDelay(1);
  }
  return done();
}

UINT32 gpioIn() { return sysInLong(GPIO0_IR); }

}  // namespace

int fpgaConfig(const unsigned char* data, int length) {
  const UINT32 savedOut = sysInLong(GPIO0_OR);
  const UINT32 savedEnable = sysInLong(GPIO0_TCR);
  const UINT32 savedCr0 = dcrRead(DCR_CPC0_CR0);
  const UINT32 savedConfig = sysFpgaEbcConfigGet();
  const UINT32 savedAccess = sysFpgaEbcAccessGet();
  auto restore = [&] {
    sysOutLong(GPIO0_TCR, savedEnable);
    dcrWrite(DCR_CPC0_CR0, savedCr0);
    sysFpgaEbcConfigSet(savedConfig);
    sysFpgaEbcAccessSet(savedAccess);
  };
  dcrWrite(DCR_CPC0_CR0, savedCr0 | 0x2000);
  sysFpgaEbcConfigSet(0x60098000);
  sysFpgaEbcAccessSet(0x80000000);

  sysOutLong(GPIO0_OR, savedOut & ~FPGA_PROGRAM);
  sysOutLong(GPIO0_TCR, savedEnable | FPGA_PROGRAM);
  if (!waitTicks([] { return (gpioIn() & (FPGA_DONE | FPGA_INIT)) == 0; })) {
    const UINT32 ir = gpioIn();
    taskPrintf("\nGPIO_IR=0x%08x, DONE: %s, INIT: %s. Both must be low!\n", ir,
               (ir & FPGA_DONE) ? "hi" : "lo", (ir & FPGA_INIT) ? "hi" : "lo");
    restore();
    return -1;
  }
  sysOutLong(GPIO0_OR, sysInLong(GPIO0_OR) | FPGA_PROGRAM);
  if (!waitTicks([] { return (gpioIn() & FPGA_INIT) != 0; })) {
    taskPrintf("\nfpgaWrite: FPGA device never drives INIT high!\n");
    restore();
    return -1;
  }
  for (int i = 0; i < length; ++i) sysOutByte(FPGA_CONFIG_BASE + UINT32(i), data[i]);
  if (!waitTicks([] { return (gpioIn() & FPGA_DONE) != 0; })) {
    taskPrintf("fpgaConfig: FPGA configuration failed! ");
    taskPrintf((gpioIn() & FPGA_INIT) ? "\n" : "Config data CRC incorrect\n");
    restore();
    return -1;
  }
  restore();
  return 0;
}

int fpgaLoad(const char* file) {
  std::string path;
  if (file == nullptr || !flashFileName(file, path)) {
    taskPrintf("fpgaLoad: Couldn't open file: %s\n", file ? file : "");
    return -1;
  }
  const int fd = ioOpen(path.c_str(), O_RDONLY);
  if (fd < 0) {
    taskPrintf("fpgaLoad: Couldn't open file: %s\n", file);
    return -1;
  }
  const long size = ioLseek(fd, 0, SEEK_END);
  if (size < 0 || ioLseek(fd, 0, SEEK_SET) != 0) {
    taskPrintf("fpgaLoad: Couldn't get file size!\n");
    ioClose(fd);
    return -1;
  }
  auto* buffer = static_cast<unsigned char*>(std::malloc(size_t(size ? size : 1)));
  if (buffer == nullptr) {
    taskPrintf("fpgaLoad: failed to malloc memory for buffer!\n");
    ioClose(fd);
    return -1;
  }
  long got = 0;
  while (got < size) {
    const int n = ioRead(fd, buffer + got, size_t(size - got));
    if (n <= 0) break;
    got += n;
  }
  int status = -1;
  if (got != size)
    taskPrintf("fpgaLoad: Couldn't read entire file!\n");
  else
    status = fpgaConfig(buffer, int(size));
  ioClose(fd);
  std::free(buffer);
  return status;
}

namespace {

struct FpgaIntNode {
  FpgaIntNode* prev;
  FpgaIntNode* next;
  void (*routine)(int);
  int argument;
};

struct FpgaIntList {
  FpgaIntNode* head = nullptr;
  FpgaIntNode* tail = nullptr;
};

FpgaIntList fpgaIntList;
int fpgaIntState = -1;
bool fpgaIntAttached = false;

void fpgaIntEntry(_Vx_usr_arg_t) { fpgaInt(); }

}  // namespace

int fpgaIntLibInit() {
  const int key = intLock();
  if (fpgaIntState != 0) {
    fpgaIntList = {};
    fpgaIntState = 0;
  }
  intUnlock(key);
  return fpgaIntState;
}

int fpgaIntConnect(void (*routine)(int), int argument) {
  if (fpgaIntState != 0 || routine == nullptr) return -1;
  if (!fpgaIntAttached) {
    if (intConnect(FPGA_INT_VEC, fpgaIntEntry, 0) != OK) return -1;
    fpgaIntAttached = true;
  }
  auto* node = static_cast<FpgaIntNode*>(std::malloc(sizeof(FpgaIntNode)));
  if (node == nullptr) return -1;
  *node = {nullptr, nullptr, routine, argument};
  const int key = intLock();
  node->prev = fpgaIntList.tail;
  if (fpgaIntList.tail) fpgaIntList.tail->next = node;
  else fpgaIntList.head = node;
  fpgaIntList.tail = node;
  intUnlock(key);
  return 0;
}

int fpgaIntDisconnect(void (*routine)(int), int argument) {
  if (fpgaIntState != 0) return -1;
  int removed = 0;
  const int key = intLock();
  for (FpgaIntNode* n = fpgaIntList.head; n;) {
    FpgaIntNode* next = n->next;
    if (n->routine == routine && n->argument == argument) {
      (n->prev ? n->prev->next : fpgaIntList.head) = n->next;
      (n->next ? n->next->prev : fpgaIntList.tail) = n->prev;
      std::free(n);
      ++removed;
    }
    n = next;
  }
  intUnlock(key);
  return removed ? 0 : -1;
}

void fpgaInt() {
  for (FpgaIntNode* n = fpgaIntList.head; n; n = n->next) n->routine(n->argument);
}
