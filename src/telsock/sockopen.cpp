// Open, close, device clear, disconnect and reset of a socket/telnet connection, the error
// report and consistency checks shared by the driver, and the transport table of the core.
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "src/noxdrv/open.h"
#include "src/telsock/telsock.h"

// The sign of an error tells whether it still has to be reported: a positive one goes to the core
// and comes back negative, a negative one passes through untouched. So 5 is reported and returned
// as -5, and handing that -5 up through another report does not report it twice.
int32_t telsock_report(TelsockHandle* h, int32_t error, int32_t operation, const char* routine,
                       const char* file, int32_t line, bool* locked) {
  int32_t e = error;
  // Without a handle or its core part there is nowhere to report to, and the error is only
  // negated. The core gets the address of e, so the value returned is the one it leaves there.
  if (e > 0 && h && h->drvr) {
    int32_t result = telsock_coreReportError(h->drvr, &e, operation, nullptr, routine, file, line,
                                             false, locked);
    if (result != DRVR_ERR_NONE) inet_assertFailed("_repDrvrErr == DRVR_ERR_NONE", file, line);
  }
  return e > 0 ? -e : e;
}

// Each failed check is reported with the caller's file and line, and the remaining checks still
// run if inet_assertFailed returns.
void telsock_checkInvariants(const TelsockHandle* h, const char* file, int32_t line) {
  auto check = [&](bool ok, const char* text) {
    if (!ok) inet_assertFailed(text, file, line);
  };
  check(h->isTelnet == 0 || h->isTelnet == 1, "handle->isTelnet==0 || handle->isTelnet==1");
  // The flags and abort codes that other threads may change are loaded once, so both halves of a
  // check judge the same value.
  int32_t disconnected = telsock_load(h->clientDisconnected);
  check(disconnected == 0 || disconnected == 1,
        "handle->clientDisconnected==0 || handle->clientDisconnected==1");
  int32_t stop = telsock_load(h->stopDriverThreads);
  check(stop == 0 || stop == 1, "handle->stopDriverThreads==0 || handle->stopDriverThreads==1");
  check(h->isTelnet == 0 || h->overrideLocalEcho == 0 || h->overrideLocalEcho == 1,
        "handle->isTelnet==0 || handle->overrideLocalEcho==0 || handle->overrideLocalEcho==1");
  check(h->outputLength >= 0 && h->outputLength <= h->maxBufSize,
        "handle->outputLength>=0 && handle->outputLength<=handle->maxBufSize");
  int32_t in = telsock_load(h->abortInput), out = telsock_load(h->abortOutput);
  // Abort codes may have either sign, which is why the input side compares their magnitude.
  check(in >= -DRVR_ERR_LAST_ERROR && in <= DRVR_ERR_LAST_ERROR,
        "handle->abortInput>= -DRVR_ERR_LAST_ERROR && handle->abortInput<=DRVR_ERR_LAST_ERROR");
  check(out >= -DRVR_ERR_LAST_ERROR && out <= DRVR_ERR_LAST_ERROR,
        "handle->abortOutput>= -DRVR_ERR_LAST_ERROR && handle->abortOutput<=DRVR_ERR_LAST_ERROR");
}

namespace {

// Null becomes an empty string, so a null result means only that the allocation failed. The copy
// belongs to the handle and goes back to the same memory manager in telsock_closeDriver.
char* copyText(MemMgr* mm, const char* text) {
  const char* t = text ? text : "";
  size_t n = std::strlen(t) + 1;
  char* copy = static_cast<char*>(mm->allocate(mm, n));
  if (copy) std::memcpy(copy, t, n);
  return copy;
}

// The result of the shutdown is ignored, since the peer may already be gone; only a failed close
// is reported.
void shutdownAndClose(TelsockHandle* h, int socket, const char* routine) {
  ::shutdown(socket, SHUT_RDWR);
  if (::close(socket) != 0)
    TELSOCK_REPORT(h, TELSOCK_SYSERR_BASE + errno, TELSOCK_OP_CLOSE, routine, nullptr);
}

void lockOptions(TelsockHandle* h) {
  if (inet_lockMutex(h->bufferMutex, 0))
    TELSOCK_REPORT(h, DRVR_ERR_SYSTEM, TELSOCK_OP_OPEN, "inet_lockMutex", nullptr);
}

void unlockOptions(TelsockHandle* h) {
  if (inet_unlockMutex(h->bufferMutex))
    TELSOCK_REPORT(h, DRVR_ERR_SYSTEM, TELSOCK_OP_OPEN, "inet_unlockMutex", nullptr);
}

// These errors from shutdown mean that the socket is already closed or no longer connected, which
// is ordinary while a connection ends, so the close does not report them.
bool expectedShutdownError(int err) {
  return err == ENOTSOCK || err == EBADF || err == EINVAL || err == ENOTCONN;
}

}  // namespace

// A pause ends early when the close releases stopSignal. Each wake uses up one release, so the
// close must give one for each thread that may be pausing.
void telsock_threadPause(TelsockHandle* h, int32_t ms) {
  if (h->stopSignal)
    inet_waitSemaphore(h->stopSignal, ms);
  else
    inet_sleep(ms);
}

// The close may wake between the release and the store and still find the field set; it then waits
// again for at most 10 ms.
void telsock_threadEnd(TelsockHandle* h, int32_t& taskField) {
  // The field is the last thing the thread touches: once it reads 0 the close may free all.
  if (h->threadEnded) inet_releaseSemaphore(h->threadEnded, 1);
  telsock_store(taskField, 0);
}

// Takes over the socket: it is closed here if the core gives no handle, and from then on it
// belongs to the handle. Judge the outcome by the returned pointer, not by the error alone,
// because a failed telnet offer sets the error while the connection stays open and its handle is
// returned.
TelsockHandle* telsock_open_connection(MemMgr* memMgr, Drvr_ConnectCallout connectNotify,
                                       void* connectNotifyArg, int32_t isTelnet, int socket,
                                       const char* clientHostname, const char* clientIpAddress,
                                       int32_t bufferSize, TelsockServer* server, int32_t* error) {
  int32_t localError = 0;
  if (!error) error = &localError;
  // Must come before the core opens the handle: the table carries the size of TelsockHandle and
  // the operations the core calls the driver through.
  telsock_installTransport();
  Drvr_Handle* drvr = telsock_coreOpenInit(
      memMgr, isTelnet ? TELSOCK_CONN_TELNET : TELSOCK_CONN_RAW, error);
  // No handle owns the socket yet, so nothing else would close it.
  if (!drvr) {
    ::close(socket);
    return nullptr;
  }
  TelsockHandle* h = telsock_handle(drvr);
  h->drvr = drvr;
  h->clientSocket = socket;
  // Here -1 stands for no socket, as 0 is a valid descriptor. Both fields are set before the first
  // step that can fail, because the close shuts and closes whatever is not -1.
  h->controlListenSocket = -1;
  h->controlSocket = -1;
  h->isTelnet = isTelnet ? 1 : 0;
  h->server = server;
  if (bufferSize <= 0) bufferSize = INET_DEFAULT_BUFFER_SIZE;

  int32_t failure = 0;
  // No call on the socket waits but the reader's wait for input: every other receive and send
  // is made non-blocking (MSG_DONTWAIT), and the wait is one receive bounded by the time-out.
  const timeval readerWait{0, 500 * 1000};
  // After 500 ms without data the reader's recv fails with EAGAIN, which gives the reader a chance
  // to look at the abort and stop flags.
  if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &readerWait, sizeof readerWait) != 0) {
    failure = TELSOCK_REPORT(h, DRVR_ERR_SYSTEM, TELSOCK_OP_OPEN, "telsock_open_connection::ioctl",
                             nullptr);
  }
  if (!failure) {
    h->outputBuffer = static_cast<uint8_t*>(memMgr->allocate(memMgr, bufferSize + 1));
    // The extra byte takes the LF that telnet adds after a CR at the ring's end. With a size of 8
    // and a CR received at index 7, the LF lands at index 8, is moved to index 0, and the fill
    // position becomes 9 % 8 = 1.
    h->inputBuffer =
        h->outputBuffer ? static_cast<uint8_t*>(memMgr->allocate(memMgr, bufferSize + 1)) : nullptr;
    h->clientHostname = h->inputBuffer ? copyText(memMgr, clientHostname) : nullptr;
    // Each allocation is tried only if the one before succeeded, so a null in this last pointer
    // reveals a failure of any of the four. Blocks already obtained stay in the handle.
    h->clientIpAddress = h->clientHostname ? copyText(memMgr, clientIpAddress) : nullptr;
    if (!h->clientIpAddress)
      failure = TELSOCK_REPORT(h, DRVR_ERR_NO_RESOURCES, TELSOCK_OP_OPEN,
                               "telsock_open_connection::malloc", nullptr);
  }
  h->maxBufSize = bufferSize;
  if (!failure) {
    int32_t e = 0;
    h->bufferMutex = inet_createMutex(nullptr, &e);
    // Chained like the buffers: threadEnded exists only if the mutex and stopSignal do, so testing
    // it covers all three. Both semaphores start at 0, so the first wait blocks until a release.
    if (h->bufferMutex) h->stopSignal = inet_createSemaphore(0, 1000, nullptr, &e);
    if (h->stopSignal) h->threadEnded = inet_createSemaphore(0, 1000, nullptr, &e);
    if (!h->threadEnded)
      failure = TELSOCK_REPORT(h, DRVR_ERR_NO_RESOURCES, TELSOCK_OP_OPEN,
                               "telsock_open_connection::inet_createMutex", nullptr);
  }
  if (!failure && h->isTelnet) {
    std::strcpy(h->prompt, "SCPI> ");
    // The length without the terminator; it must change together with the text above.
    h->promptLength = 6;
  }
  if (failure) {
    *error = failure;
    // The core finishes the failed open; the handle is not touched after this call.
    telsock_coreOpenComplete(drvr, error);
    return nullptr;
  }
  // The echo and suppress-go-ahead offers go out before the connection task exists, under
  // bufferMutex, which guards the option tables against the watchdog's receive. After the open
  // completes the task may close the handle at any moment, so nothing here touches it then.
  int32_t offerError = 0;
  if (h->isTelnet) {
    lockOptions(h);
    h->watchdogReceiving = 1;  // a client gone is only marked; the task's first read ends it
    // A failed offer does not stop the open. Its error is kept in a local and handed out at the
    // very end.
    offerError = telnetSetEchoMode(h, 1, nullptr);
    h->watchdogReceiving = 0;
    unlockOptions(h);
  }
  // The callout decides first, so a refused client costs no thread. An accepted client's task
  // cannot enter the driver before the open completes, so the watchdog is in place by then.
  *error = telsock_coreConnectCallout(drvr, connectNotify, connectNotifyArg);
  bool watchdogFailed = false;
  if (*error == 0) {
    // Set before the thread is created, because a thread that ended quickly would otherwise have
    // its 0 overwritten by -1, and the close would wait for it forever.
    telsock_store(h->watchdogThread, -1);  // running; the watchdog clears it when it ends
    inet_ThreadHandle tid = inet_createThread(telsockWatchdogThreadProcedure,
                                              reinterpret_cast<_Vx_usr_arg_t>(h), 3, 30000);
    if (tid == 0) {
      // No thread will ever clear the field, so it is put back to 0 here; otherwise the close
      // would not get past its wait.
      telsock_store(h->watchdogThread, 0);
      offerError = TELSOCK_REPORT(h, DRVR_ERR_NO_RESOURCES, TELSOCK_OP_OPEN,
                                  "telsock_open_connection::inet_createThread(Watchdog)", nullptr);
      // The manager already holds the client: it is dropped as a departed client, whose first
      // read ends the connection task and frees the slot.
      telsock_store(h->clientDisconnected, 1);
      ::shutdown(socket, SHUT_RDWR);
      // The open is still completed below, since the handle lives on until its task notices the
      // disconnect; only the caller gets null.
      watchdogFailed = true;
    } else {
      // The thread id replaces -1 only if the watchdog is still running. If it has already ended,
      // the field reads 0, the exchange fails and the 0 stays.
      int32_t expected = -1;
      std::atomic_ref<int32_t>(h->watchdogThread).compare_exchange_strong(expected, tid);
    }
  }
  // The callout's verdict goes in through error, so a refusal reaches the core here.
  int32_t result = telsock_coreOpenComplete(drvr, error);
  *error = result;
  if (result != 0) return nullptr;
  *error = offerError;
  // Decided from locals alone, since the connection task may already have freed the handle.
  return watchdogFailed ? nullptr : h;
}

// Works in two steps. Phase 1 only tells the threads to stop and wakes them; any other phase waits
// until both are gone and then frees everything. Freeing earlier would pull buffers, mutex and
// sockets away from a thread still using them.
int32_t telsock_closeDriver(TelsockHandle* h, int32_t phase, bool* locked) {
  int32_t result = 0;
  if (phase == 1) {
    // The flag is set before the wakes below, so a woken thread finds it and does not go back to
    // waiting.
    telsock_store(h->stopDriverThreads, 1);
    if (h->stopSignal) inet_releaseSemaphore(h->stopSignal, 2);  // the watchdog, the control thread
    if (h->controlListenSocket != -1) {
      // Shutting a listening socket down wakes the control thread's wait.
      ::shutdown(h->controlListenSocket, SHUT_RDWR);
    }
    int control = telsock_loadSocket(h->controlSocket);
    // Only shut down here, which wakes the control thread's select. The descriptor is closed in
    // the later phase, when no thread can use its number any more.
    if (telsock_load(h->controlThread) != 0 && control != -1) {
      if (::shutdown(control, SHUT_RDWR) != 0 && !expectedShutdownError(errno))
        result = TELSOCK_REPORT(h, TELSOCK_SYSERR_BASE + errno, TELSOCK_OP_CLOSE,
                                "telsock_closeDriver::shutdown", locked);
    }
    return result;
  }
  // Phase 1 leaves the client socket alone; this shutdown ends a select the watchdog may be
  // sitting in.
  if (telsock_load(h->watchdogThread) != 0 && h->clientSocket >= 0) {
    if (::shutdown(h->clientSocket, SHUT_RDWR) != 0 && !expectedShutdownError(errno))
      result = TELSOCK_REPORT(h, TELSOCK_SYSERR_BASE + errno, TELSOCK_OP_CLOSE,
                              "telsock_closeDriver::shutdown", locked);
  }
  // The wait below runs without the handle lock, because both threads call into the core, for
  // instance to report a device clear.
  if (locked && *locked) {
    if (int32_t e = telsock_coreUnlockHndl(h->drvr, locked))
      result = TELSOCK_REPORT(h, e, TELSOCK_OP_CLOSE, "telsock_closeDriver::MODULE_UNLOCK_HANDLE",
                              locked);
  }
  // A field is nonzero, either -1 or the thread id, while its thread runs. The fields decide, not
  // the semaphore, which only shortens the wait; they are looked at again at least every 10 ms or
  // so.
  while (telsock_load(h->controlThread) != 0 || telsock_load(h->watchdogThread) != 0) {
    if (h->threadEnded)
      inet_waitSemaphore(h->threadEnded, 10);
    else
      inet_sleep(10);
  }
  // Both threads have ended, so the fields below are read and cleared without bufferMutex.
  MemMgr* mm = telsock_memMgr(h);
  for (void** block : {reinterpret_cast<void**>(&h->outputBuffer),
                       reinterpret_cast<void**>(&h->inputBuffer),
                       reinterpret_cast<void**>(&h->clientHostname),
                       reinterpret_cast<void**>(&h->clientIpAddress)}) {
    // After an open that failed halfway some of these are null.
    if (*block) mm->release(mm, *block);
    *block = nullptr;
  }
  for (inet_SemaphoreHandle* sem : {&h->stopSignal, &h->threadEnded}) {
    if (*sem) inet_closeSemaphore(*sem);
    *sem = nullptr;
  }
  if (h->bufferMutex) {
    if (inet_closeMutex(h->bufferMutex) != 0)
      result = TELSOCK_REPORT(h, DRVR_ERR_SYSTEM, TELSOCK_OP_CLOSE,
                              "telsock_closeDriver::inet_closeMutex", locked);
    h->bufferMutex = nullptr;
  }
  if (h->controlListenSocket != -1) {
    shutdownAndClose(h, h->controlListenSocket, "telsock_closeDriver::close");
    h->controlListenSocket = -1;
  }
  int control = telsock_loadSocket(h->controlSocket);
  if (control != -1) {
    shutdownAndClose(h, control, "telsock_closeDriver::close");
    telsock_storeSocket(h->controlSocket, -1);
  }
  // The control thread keeps the last departed client's descriptor open, already shut down, so
  // that its number is not reused under a writer. The final one is closed here.
  if (h->hasRetiredControl) {
    ::close(h->retiredControlSocket);
    h->hasRetiredControl = 0;
  }
  if (h->clientSocket >= 0) {
    shutdownAndClose(h, h->clientSocket, "telsock_closeDriver::close");
    h->clientSocket = -1;
  }
  // A failure does not stop the cleanup; the result is that of the last step that failed.
  return result;
}

int32_t telsock_deviceClear(TelsockHandle* h) { return telsock_coreDevclrReport(h->drvr, true); }

// Phase 1 does nothing. Afterwards a telnet client sees the clear as text in its output, while a
// raw client gets it on the control connection and its data stream stays untouched.
int32_t telsock_deviceClearExt(TelsockHandle* h, int32_t phase, bool* locked) {
  if (phase == 1) return 0;
  if (telsock_load(h->clientDisconnected)) return DRVR_ERR_DISCONNECT;
  if (h->isTelnet) {
    static const char text[] = " <Device Clear> ";
    // 16 is the length of the text without its terminator.
    int32_t e = telsock_outputBuff(h, reinterpret_cast<const uint8_t*>(text), 16, locked);
    // The end mark follows the text and the flush pushes both out; each step runs only if the one
    // before succeeded.
    if (!e) e = telsock_outputWord(h, LEX_END, locked);
    if (!e) e = telsock_outputFlush(h, 1, locked);
    return e;
  }
  int control = telsock_loadSocket(h->controlSocket);
  // A raw client need not open a control connection, so its absence is no error.
  if (control == -1) return 0;
  return socket_write(h, control, reinterpret_cast<const uint8_t*>("DCL\n"), 4, locked);
}

// The watchdog's receive gives up bufferMutex around this call and takes it again afterwards.
int32_t telsock_disconnect(TelsockHandle* h, bool deferred, bool* locked) {
  // Marked first, so that the connection's threads and writers stop using the socket.
  telsock_store(h->clientDisconnected, 1);
  return telsock_coreDisconnectDrvr(h->drvr, deferred, locked);
}

// Only phase 0 acts, and only on the abort codes and flags; sockets, buffers and ring positions
// keep their state.
int32_t telsock_resetDriverExt(TelsockHandle* h, int32_t phase, bool*) {
  if (phase == 0) {
    telsock_store(h->abortInput, 0);
    telsock_store(h->abortOutput, 0);
    telsock_store(h->clientDisconnected, 0);
    telsock_store(h->stopDriverThreads, 0);
  }
  return 0;
}

// ---- the transport table of the core's telsock_ instance ----

namespace {

TelsockHandle* T(Drvr_Handle* d) { return telsock_handle(d); }

// Built once during static initialisation. The lambdas capture nothing and so convert to plain
// function pointers; they turn the core's handle into the driver's and adapt argument types. An
// operation that is not set here keeps the default from the empty initialiser.
const DrvrTransportOps kTelsockOps = [] {
  DrvrTransportOps ops{};
  ops.transportSize = sizeof(TelsockHandle);
  ops.outputWord = [](Drvr_Handle* d, int16_t v, bool* l) { return telsock_outputWord(T(d), v, l); };
  ops.outputBuff = [](Drvr_Handle* d, const uint8_t* p, int32_t n, bool* l) {
    return telsock_outputBuff(T(d), p, n, l);
  };
  ops.outputFlush = [](Drvr_Handle* d, bool end, bool* l) {
    return telsock_outputFlush(T(d), end ? 1 : 0, l);
  };
  ops.outputAbort = [](Drvr_Handle* d, int32_t e, bool* l) { return telsock_outputAbort(T(d), e, l); };
  ops.outputAbortClear = [](Drvr_Handle* d, bool* l) { return telsock_outputAbortClear(T(d), l); };
  ops.outputDiscard = [](Drvr_Handle* d, int32_t op, bool* l) {
    return telsock_outputDiscard(T(d), op, l);
  };
  ops.inputGetBuffer = [](Drvr_Handle* d, const void** start, int32_t* n, bool* bytes, bool* end,
                          bool* l) {
    // The driver writes the piece only on success, so the core gets a null start with every error.
    uint8_t* piece = nullptr;
    int32_t e = telsock_inputGetBuffer(T(d), &piece, n, bytes, end, l);
    *start = piece;
    return e;
  };
  ops.inputReleaseBuffer = [](Drvr_Handle* d, const void* start, int32_t n, bool bytes, bool* l) {
    // The driver ignores the pointer and moves the ring on by the count alone, so casting the
    // const away changes nothing.
    return telsock_inputReleaseBuffer(T(d), static_cast<uint8_t*>(const_cast<void*>(start)), n,
                                      bytes, l);
  };
  ops.inputAbort = [](Drvr_Handle* d, int32_t e, bool* l) { return telsock_inputAbort(T(d), e, l); };
  ops.inputAbortClear = [](Drvr_Handle* d, bool* l) { return telsock_inputAbortClear(T(d), l); };
  ops.inputDiscard = [](Drvr_Handle* d, int32_t op, bool* l) {
    return telsock_inputDiscard(T(d), op, l);
  };
  ops.inputBufCout = [](Drvr_Handle* d, int32_t* n, bool* l) {
    return telsock_inputBufCout(T(d), n, l);
  };
  ops.closeDriver = [](Drvr_Handle* d, int32_t phase, bool* l) {
    return telsock_closeDriver(T(d), phase, l);
  };
  ops.deviceClearExt = [](Drvr_Handle* d, int32_t phase, bool* l) {
    return telsock_deviceClearExt(T(d), phase, l);
  };
  ops.resetDriverExt = [](Drvr_Handle* d, int32_t phase, bool* l) {
    return telsock_resetDriverExt(T(d), phase, l);
  };
  ops.serviceRequest = [](Drvr_Handle* d, uint8_t stb, int32_t* cookie, bool* l) {
    // The cookie is passed on, but telsock_serviceRequest does not use it.
    return telsock_serviceRequest(T(d), stb, cookie, l);
  };
  ops.telnetPrompt = [](Drvr_Handle* d, const Drvr_CtrlBlock* b) {
    return telsock_telnetPrompt(T(d), b);
  };
  ops.telnetEchoMode = [](Drvr_Handle* d, const Drvr_CtrlBlock* b, bool* l) {
    return telsock_telnetEchoMode(T(d), b, l);
  };
  ops.getHostname = [](Drvr_Handle* d, Drvr_Word* r) { return telsock_getHostname(T(d), r); };
  ops.getIPaddr = [](Drvr_Handle* d, Drvr_Word* r) { return telsock_getIPaddr(T(d), r); };
  ops.getSocketsPortno = [](Drvr_Handle* d, Drvr_Word* r) {
    return telsock_getSocketsPortno(T(d), r);
  };
  ops.getTelnetPrompt = [](Drvr_Handle* d, Drvr_Word* r) {
    return telsock_getTelnetPrompt(T(d), r);
  };
  ops.getTelnetEchoMode = [](Drvr_Handle* d, Drvr_Word* r) {
    return telsock_getTelnetEchoMode(T(d), r);
  };
  return ops;
}();

}  // namespace

void telsock_installTransport() {
  // A local static is initialised exactly once, even when two connections open at the same time;
  // the second waits until the table is set. The comma expression supplies the bool whatever the
  // call returns.
  static const bool installed = (telsock_coreSetTransport(&kTelsockOps), true);
  (void)installed;
}
