// Standard descriptors (global and per task) and the print routines over them.
#include "platform/fioLib.h"
#include "platform/files.h"
#include "platform/kernel_private.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

using namespace tess::kernel;

namespace {

std::atomic<int> globalStd[3] = {0, 1, 2};

// Guards each index into globalStd and stdFds, both indexed by the standard descriptor number.
bool isStd(int fd) { return fd >= 0 && fd <= 2; }

// The task `tid` names (0: the caller), kept alive by the pointer; null when there is none.
std::shared_ptr<Tcb> taskFor(int tid) {
  Kernel& k = kernel();
  if (tid == 0) {
    Tcb* me = self();
    // Interrupt code has no standard descriptors of its own, so tid 0 finds no task there.
    if (me->isr) return nullptr;
    tid = me->id;
  }
  // The lookup and the copy of the pointer happen under the kernel lock; the copy then keeps the
  // Tcb valid after the lock is gone, even if the task ends meanwhile.
  std::lock_guard<std::mutex> g(k.m);
  auto it = k.tasks.find(tid);
  if (it == k.tasks.end() || !it->second->live) return nullptr;
  return it->second;
}

// ioWrite may take only part of the text, so the rest is offered again until all is out. Returns
// the full length, or ERROR even when some bytes were already written; an empty text gives 0
// without a write.
int writeWhole(int fd, const char* text, size_t length) {
  size_t off = 0;
  while (off < length) {
    const int n = ioWrite(fd, text + off, length - off);
    if (n <= 0) return ERROR;
    off += static_cast<size_t>(n);
  }
  return static_cast<int>(length);
}

}  // namespace

void ioGlobalStdSet(int stdFd, int newFd) {
  if (!isStd(stdFd) || newFd < 0) return;
  globalStd[stdFd].store(newFd);
}

int ioGlobalStdGet(int stdFd) { return isStd(stdFd) ? globalStd[stdFd].load() : ERROR; }

STATUS ioTaskStdSet(int tid, int stdFd, int newFd) {
  std::shared_ptr<Tcb> t = isStd(stdFd) ? taskFor(tid) : nullptr;
  if (!t) {
    errnoSet(S_objLib_OBJ_ID_ERROR);
    return ERROR;
  }
  // Any negative value is stored as -1, the mark ioStdFd reads as "use the global one".
  t->stdFds[stdFd].store(newFd < 0 ? -1 : newFd);
  return OK;
}

int ioTaskStdGet(int tid, int stdFd) {
  std::shared_ptr<Tcb> t = isStd(stdFd) ? taskFor(tid) : nullptr;
  if (!t) {
    errnoSet(S_objLib_OBJ_ID_ERROR);
    return ERROR;
  }
  return t->stdFds[stdFd].load();
}

int ioStdFd(int fd) {
  if (!isStd(fd)) return fd;
  if (const Tcb* t = selfIfTask()) {
    const int own = t->stdFds[fd].load();
    if (own >= 0) return own;
  }
  return globalStd[fd].load();
}

int vfdprintf(int fd, const char* format, va_list args) {
  if (format == nullptr) return ERROR;
  char small[512];
  va_list again;
  // The first vsnprintf uses up args, so a second formatting pass needs its own copy, released on
  // every path.
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return ERROR;
  }
  // n excludes the final NUL: 511 characters still fit in small, while 512 take the second pass
  // into a string of 513 bytes.
  if (static_cast<size_t>(n) < sizeof small) {
    va_end(again);
    return writeWhole(fd, small, static_cast<size_t>(n));
  }
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  return writeWhole(fd, text.data(), static_cast<size_t>(n));
}

int fdprintf(int fd, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vfdprintf(fd, format, args);
  va_end(args);
  return n;
}

int taskPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vfdprintf(1, format, args);
  va_end(args);
  return n;
}

int printErr(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vfdprintf(2, format, args);
  va_end(args);
  return n;
}
