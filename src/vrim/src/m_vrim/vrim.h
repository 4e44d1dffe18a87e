// vrim: the instrument I/O library. Numbered sessions (1..255) opened by address on the
// interfaces of the hardware-configuration registry, and the flat call interface on them. Every
// call finds its session under the library lock (shared; open, close and igetluinfo take it
// exclusive) and pins it, then holds the session's own lock around its driver call without the
// library lock, so that a call waiting on a device lock holds up no open or close; a close waits
// for the session's pins. A failing call stores its error as the thread's last error and calls
// the process's error handler once, after the locks have been released.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "src/hollen/t488.h"
#include "src/vrim/src/o_qxrtvma/vmaivrim.h"

using INST = int32_t;

// vrim error numbers.
enum : int32_t {
  I_ERR_NOERROR = 0, I_ERR_SYNTAX = 1, I_ERR_SYMNAME = 2, I_ERR_BADADDR = 3, I_ERR_BADID = 4,
  I_ERR_PARAM = 5, I_ERR_NOCONN = 6, I_ERR_NOPERM = 7, I_ERR_NOTSUPP = 8, I_ERR_NORSRC = 9,
  I_ERR_NOINTF = 10, I_ERR_LOCKED = 11, I_ERR_NOLOCK = 12, I_ERR_TIMEOUT = 15,
  I_ERR_OS = 18, I_ERR_BADCONFIG = 24,
};

// Session flags.
constexpr uint32_t I_FLAG_LOCKWAIT = 0x01;
constexpr uint32_t I_FLAG_IO = 0x04;
constexpr uint32_t I_FLAG_END = 0x08;
constexpr uint32_t I_FLAG_REASON = 0x40;
constexpr uint32_t I_FLAG_TERMCHR = 0x80;
constexpr uint32_t I_FLAG_HINT = 0x730;

// The library's readers-writer lock: a writer may take it again, shared or exclusive.
class vrim_lock {
 public:
  static constexpr int32_t EXCLUSIVE = 1;
  static constexpr int32_t SHARED = 2;
  vrim_lock();
  ~vrim_lock();
  void get_lock(int32_t kind, int32_t option = 0);
  void release_lock();
  static void decEW_dropmutex(void* lock);

  vrim_mutex_t mutex;
  vrim_cond_t writerCond;
  vrim_cond_t readerCond;
  int32_t state;
  int32_t writer;
  int32_t waitingWriters;
};

using I_SRQ_HANDLER = void (*)(INST id);
using I_INTR_HANDLER = void (*)(INST id, int32_t reason, int32_t value);
using I_ERROR_HANDLER = void (*)(INST id, int32_t error);

class isession {
 public:
  isession(const char* address, int32_t slot);
  virtual ~isession();

  int32_t lock_session();
  void unlock_session();
  int32_t cmd(int32_t command, int32_t argSize, int32_t unitSize, void* data);
  int32_t cmd32(int32_t command, int32_t* value) { return cmd(command, 4, 4, value); }
  int32_t cmd16(int32_t command, uint16_t* value) { return cmd(command, 2, 2, value); }
  int32_t cmd8(int32_t command, uint8_t* value) { return cmd(command, 1, 1, value); }
  int32_t setwantsrq(bool on);
  int32_t setwantintr(bool on);
  int32_t setintrreason(int32_t condition, int32_t value);
  // A call runs on the session outside the library lock; its close waits for the calls to end.
  void pin();
  void unpin();
  void waitUnpinned();
  void dosrq();
  void dointr(int32_t reason, int32_t value);

  uint32_t flags = 15;
  int32_t procnum = 0;
  uint32_t timeout = 0;
  uint8_t termchr = 0;
  int16_t wantSrq = 0;
  int16_t wantIntr = 0;
  void* driverSession = nullptr;
  lu_info luInfo{};
  Vrim_DriverEntries entries{};
  vrim_lock sessionLock;
  int32_t slot;
  const char* openAddress;
  char* vrimAddress = nullptr;
  int32_t partner = 0;
  int16_t isPartner = 0;
  // Set by its close (library lock exclusive): no call finds the session, its slot stays taken.
  bool closing = false;
  int16_t peekPoke = 1;
  int16_t blockMode = 0;
  void* userData = nullptr;
  void* cscpiData = nullptr;
  std::atomic<I_SRQ_HANDLER> srqHandler{nullptr};
  std::atomic<I_INTR_HANDLER> intrHandler{nullptr};

 private:
  std::mutex pinLock;
  std::condition_variable unpinned;
  int32_t pins = 0;
};

// Session support.
int32_t parseaddr(const char* address, const char** interfaceName, int32_t* primary,
                  int32_t* secondary, int32_t* third, const char** symbolicName,
                  const char** remainder, char* buffer, int32_t bufferSize);
int32_t validdevsymname(const char* name);
int32_t get_hwconfig_info(const char* interfaceName, char* driverName, lu_info* info);
void ionexitclose();
void ivrim_srq_handler(void* session);
void ivrim_intr_handler(void* session, int32_t reason, int32_t value);
void callback_informintronoff(Vrim_IntrProc routine, int32_t on);
void callback_whatisintr(int32_t* state);
void callback_log(const char* text);
void call_hollenintrproc(int32_t on);
int32_t vrim_seterror(int32_t code, INST id);
vrim_lock* vrimlib_lock();

// Calls.
INST iopen(const char* address);
int32_t iclose(INST id);
INST xopen(const char* address);
int32_t xclose(INST id);
int32_t ionsrq(INST id, I_SRQ_HANDLER handler);
int32_t igetonsrq(INST id, I_SRQ_HANDLER* handler);
int32_t ionintr(INST id, I_INTR_HANDLER handler);
int32_t igetonintr(INST id, I_INTR_HANDLER* handler);
int32_t isetintr(INST id, int32_t condition, int32_t value);
int32_t iintroff();
int32_t iintron();
int32_t xintroff();
int32_t xintron();
int32_t iwaithdlr(int32_t timeoutMs);
int32_t igetsig();
int32_t isetsig();

int32_t iwrite(INST id, const char* buffer, int32_t count, int32_t end, int32_t* written);
int32_t iread(INST id, char* buffer, int32_t size, int32_t* reason, int32_t* count);
int32_t itermchr(INST id, int32_t character);
int32_t igettermchr(INST id, int32_t* character);
int32_t icmd(INST id, int32_t command, int32_t argSize, int32_t unitSize, void* data);
int32_t iclear(INST id);
int32_t itrigger(INST id);
int32_t ilocal(INST id);
int32_t iremote(INST id);
int32_t ireadstb(INST id, uint8_t* stb);
int32_t isetstb(INST id, uint8_t stb);
int32_t ixtrig(INST id, int32_t lines);
int32_t idrvrversion(INST id, int32_t* major, int32_t* minor);
int32_t ihint(INST id, int32_t hint);
int32_t ilock(INST id);
int32_t iunlock(INST id);
int32_t isetlockwait(INST id, int32_t flag);
int32_t igetlockwait(INST id, int32_t* flag);
int32_t itimeout(INST id, int32_t ms);
int32_t igettimeout(INST id, int32_t* ms);
int32_t iabort(INST id);
int32_t isetdata(INST id, void* data);
int32_t igetdata(INST id, void** data);
int32_t isetcscpidata(INST id, void* data);
int32_t igetcscpidata(INST id, void** data);
int32_t igetaddr(INST id, const char** address);
int32_t igetintftype(INST id, int32_t* type);
int32_t igetsesstype(INST id, int32_t* type);
int32_t igetlu(INST id, int32_t* lu);
int32_t igetgatewaytype(INST id, int32_t* type);
int32_t igetdevaddr(INST id, int32_t* primary, int32_t* secondary);
INST igetintfsess(INST id);
int32_t imap(INST id);
int32_t iunmap(INST id);

int32_t ionerror(I_ERROR_HANDLER handler);
int32_t igetonerror(I_ERROR_HANDLER* handler);
int32_t igeterrno();
const char* igeterrstr(int32_t error);
int32_t icauseerr(INST id, int32_t error, int32_t callHandler);
void I_ERROR_NO_EXIT(INST id, int32_t error);
void I_ERROR_EXIT(INST id, int32_t error);
int32_t itrace(int32_t level);
int32_t iversion(int32_t* library, int32_t* implementation);
int32_t iswap(char* buffer, int32_t length, int32_t unitSize);
int32_t ileswap(char* buffer, int32_t length, int32_t unitSize);
int32_t ibeswap(char* buffer, int32_t length, int32_t unitSize);
int32_t igetlulist(const int32_t** list);
int32_t igetluinfo(int32_t lu, lu_info* info);
void vrimExplicitlyLoaded();
void vrim_print(const char* text);
void vrim_set_debug(int32_t level);

int32_t igpibbusstatus(INST id, int32_t request, int32_t* value);
int32_t igpibrenctl(INST id, int32_t state);
int32_t igpibatnctl(INST id, int32_t state);
int32_t igpibpulseifc(INST id);
int32_t igpibllo(INST id);
int32_t igpibsendcmd(INST id, const char* bytes, int32_t count);
int32_t igpibpassctl(INST id, int32_t busAddress);
int32_t igpibppoll(INST id, int32_t* value);
int32_t igpibppollconfig(INST id, int32_t value);
int32_t igpibppollresp(INST id, int32_t value);
int32_t igpibbusaddr(INST id, int32_t busAddress);
int32_t igpibsett1delay(INST id, int32_t ns);
int32_t igpibgett1delay(INST id, int32_t* ns);
