/*
 * Supplies the version strings, sets the start-up defaults, checks a heap partition for damage and
 * handles assertions, exceptions and the final exit. memoryInit also makes the checks and handlers
 * available as shell commands. The heap check needs memCheckSetup first, which stores the
 * partition and address bounds that later memCheck calls use. A check follows the free list and,
 * from each free node, the blocks behind it; the helpers add what they find to one shared error
 * counter, and a non-zero total suspends the task.
 */
#include "src/diag/sysdiag.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/istate/isvector.h"
#include "framework/logging.h"
#include "platform/bus.h"
#include "platform/busmem.h"
#include "platform/fioLib.h"
#include "platform/shell.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/scpi/notify.h"

// ---- version ----

namespace {
const char kRevisionPrefix[] = "A2.";
const char kRelease[] = "06.01";
// Date and time are fixed when this source is compiled, so a build that doesn't recompile it keeps
// the old values.
const char kBuildDate[] = __DATE__;
const char kBuildTime[] = __TIME__;
}  // namespace

// Writes "A2.06.01", so the caller's buffer needs at least 9 bytes; no length is checked.
void version_getVersion(char* buffer) {
  std::strcpy(buffer, kRevisionPrefix);
  std::strcat(buffer, kRelease);
}
void version_getDate(char* buffer) { std::strcpy(buffer, kBuildDate); }
void version_getTime(char* buffer) { std::strcpy(buffer, kBuildTime); }
bool version_isPrototype() { return false; }
int version_batteryOption_q() { return 0; }

// Length decides before content, so "9" sorts before "10", where a plain strcmp would put it
// after. Only strings of equal length are compared character by character.
int version_compare(const char* a, const char* b) {
  const size_t la = std::strlen(a), lb = std::strlen(b);
  if (la != lb) return la < lb ? -1 : 1;
  const int c = std::strcmp(a, b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Row 0 holds the value for an empty version and for one that sorts before row 1. The rows from 1
// on must ascend in the order of version_compare and end with a row whose text is ".", or the loop
// runs off the table. With rows "A1" and "A3", version "A2" passes the first, sorts before the
// second and gets the value of "A1"; "A4" reaches the end row and gets its value.
int version_lookup(const char* version, const VersionRow* table) {
  if (version == nullptr || version[0] == '\0') return table[0].value;
  const VersionRow* row = table + 1;
  for (; std::strcmp(row->text, ".") != 0; ++row) {
    const int c = version_compare(version, row->text);
    if (c == 0) return row->value;
    if (c < 0) return row[-1].value;
  }
  return row->value;
}

// ---- memory defaults ----

int firstTimePowerUp;
int powerUpAfterDownload;
// __DATE__ has 11 characters, so with its terminator it fills these 12 bytes exactly.
char virr_date[12];
char virr_time[12];
unsigned first_word_in_data_segment;
int backlight_duty_cycle;
int contrast_duty_cycle;
char serv_vers_syst_copy[8];
char serv_vers_proc_copy[8];
char serv_snum_copy[16];
char serv_opt_copy[64];
unsigned short QXIB_address_copy;
unsigned _batteryCheckValue;

namespace {
void registerShellCommands();
}

// Both flags are set just before the test, so every call overwrites the settings below with their
// defaults.
void memoryInit() {
  firstTimePowerUp = 1;
  powerUpAfterDownload = 1;
  std::snprintf(virr_date, sizeof virr_date, "%s", kBuildDate);
  std::snprintf(virr_time, sizeof virr_time, "%s", kBuildTime);
  if (firstTimePowerUp) {
    first_word_in_data_segment = 0x12345678;
    backlight_duty_cycle = 70;
    contrast_duty_cycle = 33;
    std::strcpy(serv_vers_syst_copy, "2");
    std::strcpy(serv_vers_proc_copy, "C");
    serv_snum_copy[0] = '\0';
    serv_opt_copy[0] = '\0';
    QXIB_address_copy = 13;
    _batteryCheckValue = 0x12345678;
  }
  registerShellCommands();
}

// ---- heap check ----

namespace {

constexpr int kMaxNodes = 2500;
constexpr int kMaxBlocks = 25000;

// Set by memCheckSetup and kept between checks; null means that no setup has been done. The error
// counter, by contrast, restarts with each run.
PART_ID checkedPartition = nullptr;
UINT32 lowBound = 0, highBound = 0;
int errorCount = 0;

UINT32 word(UINT32 address) { return busRead32(address); }

// A bus address of the check: every read goes through the bus map, so a wild link reads as a bus
// error (all ones) instead of touching host memory.
void testPointer(UINT32 p, const char* label) {
  if (p >= lowBound && p <= highBound) return;
  ++errorCount;
  if (label != nullptr)
    taskPrintf("%s: Pointer %8p not in memory region (%8p..%8p)\n", label, reinterpret_cast<void*>(uintptr_t(p)),
               reinterpret_cast<void*>(uintptr_t(lowBound)), reinterpret_cast<void*>(uintptr_t(highBound)));
  else
    taskPrintf("Pointer %8p not in memory region (%8p..%8p)\n", reinterpret_cast<void*>(uintptr_t(p)),
               reinterpret_cast<void*>(uintptr_t(lowBound)), reinterpret_cast<void*>(uintptr_t(highBound)));
}

void* asPointer(UINT32 p) { return reinterpret_cast<void*>(uintptr_t(p)); }
// Bit 0 of the word at header + 4 is the free flag and the remaining bits are the size in bytes,
// header included. A word of 0x31 means a free block of 0x30 = 48 bytes.
UINT32 blockSize(UINT32 h) { return (word(h + 4) >> 1) * 2; }
bool blockFree(UINT32 h) { return (word(h + 4) & 1) != 0; }

void existsFreeNode(UINT32 record, UINT32 block) {
  // The free list links nodes, not headers, and a node starts 8 bytes behind its block's header.
  const UINT32 wanted = block + 8;
  UINT32 node = word(record + 4);
  testPointer(node, "First node");
  int count = 0;
  for (; node != 0; node = word(node)) {
    // The cap ends the search when damaged links form a loop that never reaches 0.
    if (++count > kMaxNodes) {
      ++errorCount;
      taskPrintf("Detected more than %d memory nodes.\n", kMaxNodes);
      break;
    }
    testPointer(node, "existsFreeNode() Free node");
    if (node == wanted) return;
  }
  taskPrintf("Free block %p not found in free node list.\n", asPointer(block));
}

// Walks from a free block towards higher addresses, stepping by each block's size. The first word
// of a block must hold the address of the one before: a free block at 0x1000 of size 0x30 puts the
// next at 0x1030, whose first word must be 0x1000.
void walkBlocks(UINT32 record, UINT32 freeBlock) {
  UINT32 last = freeBlock;
  UINT32 block = freeBlock + blockSize(freeBlock);
  testPointer(block, "Block");
  for (int passed = 0;; ++passed) {
    if (passed >= kMaxBlocks) {
      taskPrintf("Detected more than %d memory blocks. Aborting.\n", passed);
      return;
    }
    testPointer(block, "Block");
    const UINT32 prev = word(block);
    if (prev != last) {
      ++errorCount;
      taskPrintf("mem list broken  current: %p, curr->prev: %p, last: %p\n", asPointer(block), asPointer(prev),
                 asPointer(last));
      // Once the back link is wrong, this address may not be a block header at all, so its size
      // can't be used for another step.
      return;
    }
    const UINT32 size = blockSize(block);
    // A block of 8 bytes is a header with no data and marks the end of the walk.
    if (size == 8) return;
    if (blockFree(block)) {
      existsFreeNode(record, block);
      // The walk can stop at the next free block, because runCheck starts a walk of its own from
      // every node in the free list.
      return;
    }
    last = block;
    block += size;
  }
}

int runCheck(PART_ID partition) {
  const UINT32 record = memPartRecord(partition);
  SEM_ID sem = memPartSemaphore(word(record + 12));
  // The partition's semaphore is held for the whole check, so that no alloc or free changes the
  // links halfway. Any new early return must give it back first.
  if (sem != nullptr) semTake(sem, WAIT_FOREVER);
  errorCount = 0;
  const UINT32 head = word(record + 4), tail = word(record + 8);
  testPointer(head, "First node");
  testPointer(tail, "Last node");
  UINT32 previous = 0, node = head;
  int count = 0;
  for (; node != 0 && count <= kMaxNodes; node = word(node)) {
    ++count;
    // Up to 2500 nodes are checked; the 2501st only pushes count over the limit, which is reported
    // after the loop.
    if (count > kMaxNodes) break;
    testPointer(node, "Node");
    const UINT32 header = node - 8;
    // Each node's second word must point back to the node before it, and that of the first node
    // must be 0.
    if (word(node + 4) != previous) ++errorCount;
    if (!blockFree(header)) {
      ++errorCount;
      taskPrintf(" Node %p: Marked as used.\n", asPointer(header));
    }
    walkBlocks(record, header);
    previous = node;
  }
  if (count > kMaxNodes) {
    ++errorCount;
    taskPrintf("Detected more than %d memory nodes.\n", kMaxNodes);
  }
  // After the loop previous is the last node visited, or 0 for an empty list, and the tail in the
  // record must match it.
  if (previous != tail) {
    ++errorCount;
    taskPrintf("List header last pointer %p does not point to last node %p\n", asPointer(tail), asPointer(previous));
  }
  if (sem != nullptr) semGive(sem);
  return errorCount;
}

}  // namespace

// A null partition selects the system partition. The bounds are bus addresses, cut to 32 bits.
void memCheckSetup(void* partition, const void* lowest, const void* highest) {
  checkedPartition = partition != nullptr ? static_cast<PART_ID>(partition) : memSysPartId;
  lowBound = UINT32(reinterpret_cast<uintptr_t>(lowest));
  highBound = UINT32(reinterpret_cast<uintptr_t>(highest));
}

void memCheck(const char* file, int line) {
  if (checkedPartition == nullptr) {
    taskPrintf("Memory check not initialized. Call memCheckSetup() first\n.");
    return;
  }
  const int errors = runCheck(checkedPartition);
  if (errors == 0) return;
  taskPrintf("Memory check %s (%d) failed with %d error(s). Halting task.\n", file, line, errors);
  // runCheck has already released the semaphore, so suspending this task doesn't lock others out
  // of the partition.
  taskSuspend(0);
}

void memCheckTest() {
  // Bounds of 0 to 0xFFFFFFFF let every address through, so this run tests only the links and
  // flags. The setup stays in force for later memCheck calls.
  memCheckSetup(nullptr, nullptr, reinterpret_cast<const void*>(uintptr_t(0xFFFFFFFFu)));
  for (int i = 0; i < 2; ++i) {
    void* p = memPartAlloc(memSysPartId, 16);
    taskPrintf("Allocated 16 bytes at %p\n", asPointer(busMemBusAddress(p)));
  }
  memCheck(__FILE__, __LINE__);
}

// ---- traps ----

void virr_formatAssert(char* buffer, const char* expr, const char* file, int line) {
  const char* base = file;
  for (const char* p = file; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  // The caller's buffer must hold 128 bytes. The precisions cut the expression to 34 and the file
  // name to 38 characters, so even with an 11-character line number the text takes 125 characters
  // plus the terminator, and the line number is never cut off.
  std::snprintf(buffer, 128, "\n\nAssertion: \n\"%.34s\"\nfailed, in file \n%.38s, line %d\n", expr, base, line);
}

// Never returns: the calling task repeats the message every 10 ticks. The text goes through "%s"
// because an asserted expression may itself contain a % sign.
void virr_assert(const char* expr, const char* file, int line) {
  char text[128];
  virr_formatAssert(text, expr, file, line);
  for (;;) {
    corvid1_printf(0, "%s", text);
    taskDelay(10);
  }
}

void amb_debug_assert(const char* expr, const char* file, int line) { virr_assert(expr, file, line); }

void Exception_Handler(unsigned pc, unsigned vector, unsigned status, unsigned*) {
  char text[128];
  // Only the low 5 bits of the vector are shown, so 0x64 prints as 0x4.
  std::snprintf(text, sizeof text, "Exception Vect Offset 0x%X,\nStatus 0x%X, \nPC  0x%X", vector & 0x1F,
                status & 0xFFFF, pc);
  corvid1_printf(0, "%s", text);
}

void Spurious_Interrupt() {}
void Hardware_Interrupt() {}

void cleanup(int status) {
  scpi_cleanup(status);
  if (istateHandle != nullptr) istateHandle->head.close(istateHandle);
  // _Exit skips static destructors and exit handlers and need not flush stdio, so buffered output
  // has to be written here. The exit code is 1 whatever status was passed.
  std::fflush(nullptr);
  std::_Exit(1);
}

// ---- shell commands ----

namespace {

std::string argOr(const std::vector<std::string>& args, size_t i, const char* fallback) {
  return i < args.size() ? args[i] : fallback;
}
long numberOr(const std::vector<std::string>& args, size_t i, long fallback) {
  // Base 0 accepts decimal, 0x hex and octal with a leading 0, so "010" is 8. The fallback applies
  // only to a missing argument; text that isn't a number gives 0.
  return i < args.size() ? std::strtol(args[i].c_str(), nullptr, 0) : fallback;
}

void registerShellCommands() {
  // The static's initializer runs once, so calling memoryInit again doesn't add the commands a
  // second time.
  static const bool once = [] {
    shellCommandAdd("memCheck", [](const std::vector<std::string>& a, int fd) {
      const std::string file = argOr(a, 1, "shell");
      memCheck(file.c_str(), int(numberOr(a, 2, 0)));
      return shellAnswer(fd, 0);
    }, "check the heap partition's free list and blocks [file line]");
    shellCommandAdd("memCheckTest", [](const std::vector<std::string>&, int fd) {
      memCheckTest();
      return shellAnswer(fd, 0);
    }, "allocate two blocks and check the system partition");
    // The return type is spelled out because the body has no return statement: virr_assert doesn't
    // come back, and the shell that runs this command stays in it.
    shellCommandAdd("virr_assert", [](const std::vector<std::string>& a, int) -> int {
      const std::string expr = argOr(a, 1, ""), file = argOr(a, 2, "");
      virr_assert(expr.c_str(), file.c_str(), int(numberOr(a, 3, 0)));
    }, "report an assertion for ever: expr file line");
    shellCommandAdd("amb_debug_assert", [](const std::vector<std::string>& a, int) -> int {
      const std::string expr = argOr(a, 1, ""), file = argOr(a, 2, "");
      amb_debug_assert(expr.c_str(), file.c_str(), int(numberOr(a, 3, 0)));
    }, "the same as virr_assert");
    shellCommandAdd("Exception_Handler", [](const std::vector<std::string>& a, int fd) {
      Exception_Handler(unsigned(numberOr(a, 1, 0)), unsigned(numberOr(a, 2, 0)), unsigned(numberOr(a, 3, 0)),
                        nullptr);
      return shellAnswer(fd, 0);
    }, "report an exception: pc vector status");
    shellCommandAdd("Spurious_Interrupt", [](const std::vector<std::string>&, int fd) {
      Spurious_Interrupt();
      return shellAnswer(fd, 0);
    }, "an empty interrupt handler");
    shellCommandAdd("Hardware_Interrupt", [](const std::vector<std::string>&, int fd) {
      Hardware_Interrupt();
      return shellAnswer(fd, 0);
    }, "an empty interrupt handler");
    shellCommandAdd("cleanup", [](const std::vector<std::string>& a, int) -> int {
      cleanup(int(numberOr(a, 1, 0)));
    }, "close the SCPI stream and the state module and exit with status 1");
    return true;
  }();
  (void)once;
}

}  // namespace
