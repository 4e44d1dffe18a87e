// The programming task "tProg": programs the application flash from start, data and finish
// messages, erasing each sector of the started range once before it is first written.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "board/flashLib.h"
#include "platform/bus.h"
#include "platform/busmem.h"
#include "platform/fioLib.h"
#include "platform/shell.h"
#include "platform/tasks.h"
#include "platform/ticks.h"

namespace {

constexpr UINT32 CMD_START = 16, CMD_DATA = 17, CMD_FINISH = 19;
constexpr UINT32 REPLY_SHORT = 32, REPLY_UNEXPECTED = 34, REPLY_FINISHED = 35, REPLY_OVERRUN = 36,
                 REPLY_ERASE = 37, REPLY_WRITE = 38, REPLY_RANGE = 39, REPLY_WRITTEN = 41;

void reply(MSG_Q_ID q, std::initializer_list<UINT32> words) {
  UINT32 w[3] = {0, 0, 0};
  size_t n = 0;
  for (UINT32 x : words) w[n++] = x;
  // A reader that stopped reading replies does not hold the task for ever.
  msgQSend(q, reinterpret_cast<const char*>(w), UINT(n * 4), 10 * sysClkRateGet(), MSG_PRI_NORMAL);
}

bool programmable(UINT64 address, UINT64 length) {
  return address >= FLASH_BASE && length > 0 && length <= 0x7F0000 && address + length <= FLASH_BOOT_SECTOR;
}

// Writes [address, address + count); a byte of an odd start or end is merged with the other byte
// of its 16-bit word as the flash holds it.
int writeMerged(UINT32 address, const UINT8* data, UINT32 count) {
  std::lock_guard<std::recursive_mutex> lock(flashDeviceMutex());
  const UINT32 start = address & ~1u;
  const UINT32 end = (address + count + 1) & ~1u;
  std::vector<UINT8> buf(end - start);
  if (start != address) buf[0] = UINT8(busRead16(start) >> 8);
  if (end != address + count) buf[buf.size() - 1] = UINT8(busRead16(end - 2));
  std::memcpy(buf.data() + (address - start), data, count);
  return flashWrite(start, buf.data(), int(buf.size()));
}

struct Prog {
  MSG_Q_ID replies = nullptr;
  int state = 0;
  UINT32 first = 0, last = 0;  // the started range
  std::set<int> erased;

  bool eraseSector(int sector) {
    if (erased.count(sector)) return true;
    if (flashSectorErase(sector, 1) != 0) return false;
    erased.insert(sector);
    return true;
  }

  // False when the task ends.
  bool start(UINT32 address, UINT32 length) {
    erased.clear();
    if (!programmable(address, length)) {
      printErr("Address not in flash.  Address = 0x%x\n", address);
      reply(replies, {REPLY_RANGE, address, length});
      return false;
    }
    first = address & ~(FLASH_SECTOR_SIZE - 1);
    last = (address + length - 1) | (FLASH_SECTOR_SIZE - 1);
    if (!eraseSector(flashSectorNumGet(first))) {
      printErr("Flash erase failed.  Address = 0x%x\n", first);
      reply(replies, {REPLY_ERASE, address, length});
      return false;
    }
    state = 1;
    return true;
  }

  bool data(UINT32 address, UINT32 dataAddress, UINT32 count) {
    if (address < first || address > last) {
      printErr("Address 0x%x out of programming range\n", address);
      reply(replies, {REPLY_RANGE, address});
      return false;
    }
    const auto* p = static_cast<const UINT8*>(busMemPointer(dataAddress, count ? count : 1));
    if (p == nullptr) {
      printErr("Flash write failed.  Address = 0x%x,  Count = 0x%x\n", address, count);
      reply(replies, {REPLY_WRITE, address, count});
      return false;
    }
    UINT32 at = address, left = count;
    while (left > 0) {
      const int sector = flashSectorNumGet(at);
      if (!eraseSector(sector)) {
        printErr("Flash erase failed.  Address = 0x%x\n", at);
        reply(replies, {REPLY_ERASE, at});
        return false;
      }
      const UINT32 sectorEnd = flashSectorAddrGet(sector) + FLASH_SECTOR_SIZE;
      const UINT32 chunk = std::min(left, sectorEnd - at);
      if (writeMerged(at, p + (at - address), chunk) != 0) {
        printErr("Flash write failed.  Address = 0x%x,  Count = 0x%x\n", at, chunk);
        reply(replies, {REPLY_WRITE, at, chunk});
        return false;
      }
      at += chunk;
      left -= chunk;
      if (left > 0 && (at > last || at < first)) {
        printErr("Flash write overrun\n");
        reply(replies, {REPLY_OVERRUN});
        return false;
      }
    }
    reply(replies, {REPLY_WRITTEN, dataAddress, count});
    return true;
  }
};

int progTask(_Vx_usr_arg_t commandsArg, _Vx_usr_arg_t repliesArg, _Vx_usr_arg_t, _Vx_usr_arg_t,
             _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
             _Vx_usr_arg_t) {
  auto commands = reinterpret_cast<MSG_Q_ID>(commandsArg);
  Prog prog;
  prog.replies = reinterpret_cast<MSG_Q_ID>(repliesArg);
  for (;;) {
    UINT32 w[4] = {0, 0, 0, 0};
    const int n = msgQReceive(commands, reinterpret_cast<char*>(w), sizeof w, WAIT_FOREVER);
    if (n == ERROR) return 0;  // the queue is gone
    if (n < 4) {
      reply(prog.replies, {REPLY_SHORT, UINT32(prog.state)});  // the state stays as it was
      continue;
    }
    if (w[0] == CMD_FINISH) {
      reply(prog.replies, {REPLY_FINISHED});
      return 0;
    }
    const UINT32 expected = prog.state == 0 ? CMD_START : CMD_DATA;
    if (w[0] != expected) {
      reply(prog.replies, {REPLY_UNEXPECTED, UINT32(prog.state)});
      continue;
    }
    if (n < (expected == CMD_START ? 12 : 16)) {
      reply(prog.replies, {REPLY_SHORT, UINT32(prog.state)});
      continue;
    }
    const bool goOn = expected == CMD_START ? prog.start(w[1], w[2]) : prog.data(w[1], w[2], w[3]);
    if (!goOn) return 0;
  }
}

STATUS send(MSG_Q_ID q, std::initializer_list<UINT32> words, int timeout, int priority) {
  UINT32 w[4] = {0, 0, 0, 0};
  size_t n = 0;
  for (UINT32 x : words) w[n++] = x;
  return msgQSend(q, reinterpret_cast<const char*>(w), UINT(n * 4), timeout, priority);
}

}  // namespace

int flashProgStart(int* task, MSG_Q_ID* commands, MSG_Q_ID* replies) {
  if (task == nullptr || commands == nullptr || replies == nullptr) return -1;
  *commands = msgQCreate(32, 16, MSG_Q_FIFO);
  *replies = msgQCreate(48, 12, MSG_Q_FIFO);
  int priority = 100;
  taskPriorityGet(0, &priority);
  int tid = ERROR;
  if (*commands && *replies)
    tid = taskSpawn("tProg", priority, 0, 2048, progTask, reinterpret_cast<_Vx_usr_arg_t>(*commands),
                    reinterpret_cast<_Vx_usr_arg_t>(*replies));
  if (tid == ERROR) {
    if (*commands) msgQDelete(*commands);
    if (*replies) msgQDelete(*replies);
    *commands = *replies = nullptr;
    return -1;
  }
  *task = tid;
  return 0;
}

void flashProgDelete(int task, MSG_Q_ID commands, MSG_Q_ID replies) {
  if (taskIdVerify(task) == OK) taskDelete(task);
  msgQDelete(commands);
  msgQDelete(replies);
}

STATUS flashProgSendStart(MSG_Q_ID commands, unsigned int address, unsigned int length, int timeout) {
  return send(commands, {CMD_START, address, length}, timeout, MSG_PRI_NORMAL);
}

STATUS flashProgSendData(MSG_Q_ID commands, unsigned int address, const void* data, unsigned int count,
                         int timeout) {
  const UINT32 busAddress = busMemBusAddress(data);
  if (busAddress == 0xFFFFFFFFu) return ERROR;
  return send(commands, {CMD_DATA, address, busAddress, count}, timeout, MSG_PRI_NORMAL);
}

STATUS flashProgSendFinish(MSG_Q_ID commands, int timeout) {
  return send(commands, {CMD_FINISH}, timeout, MSG_PRI_NORMAL);
}

STATUS flashProgSendAbort(MSG_Q_ID commands, int timeout) {
  return send(commands, {CMD_FINISH}, timeout, MSG_PRI_URGENT);
}

int flashProgReceive(MSG_Q_ID replies, UINT32* code, UINT32* a, UINT32* b, int timeout) {
  UINT32 w[3] = {0, 0, 0};
  const int n = msgQReceive(replies, reinterpret_cast<char*>(w), sizeof w, timeout);
  if (code) *code = w[0];
  if (a) *a = w[1];
  if (b) *b = w[2];
  return n;
}
