// The OS port of the vrim instrument I/O library: process and thread data, mutexes, condition
// variables, call-once, per-thread cleanup stacks, the wait-for-handler event, logging, the
// driver loader and the hardware-configuration registry of logical units.
//
// - Thread data lives in thread-local storage (the platform has no task variables); it exists
//   from vrim_thread_start to vrim_thread_exit on the calling thread.
// - A condition is a counting semaphore that starts with one token: the first wait returns at
//   once and every caller re-checks its predicate in a loop. Callers hold the associated mutex
//   around wait, signal and broadcast.
// - Consistency failures go to the OS layer's assertion handler. Process-wide objects are made on
//   first use and never torn down.
#pragma once
#include <cstdint>

#include "src/oslayer/oslayer.h"

constexpr int32_t VRIM_MAX_SESSIONS = 256;  // slot 0 unused
constexpr int32_t VRIM_NAME_SIZE = 32;

struct lu_info {
  int32_t logical_unit;
  char interface_name[VRIM_NAME_SIZE];
  char driver_name[36];
  int32_t interface_type;
  int32_t reserved0;
  int32_t controller_busaddr;
  const char* text;
  const char* option;
  int32_t reserved[4];
  char trailing[48];
};

struct Vrim_Hwconfig {
  int32_t lu;
  char name[VRIM_NAME_SIZE];
  Vrim_Hwconfig* next;
};

class isession;
using Vrim_IntrProc = void (*)(int32_t on);
struct Vrim_IntrProcNode {
  Vrim_IntrProcNode* next;
  Vrim_IntrProc routine;
};
using Vrim_ErrorHandler = void (*)(int32_t id, int32_t error);

struct Vrim_ProcData {
  isession* sessions[VRIM_MAX_SESSIONS];
  int32_t initialised;
  int32_t intrOffCount;
  Vrim_ErrorHandler errorHandler;
  Vrim_IntrProcNode* intrProcs;
};

struct Vrim_CleanupNode {
  void (*routine)(void*);
  void* arg;
  Vrim_CleanupNode* next;
};

struct Vrim_ThreadData {
  int32_t lastError;
  Vrim_CleanupNode* cleanupTop;
};

using vrim_mutex_t = inet_MutexHandle;
struct Vrim_Cond;
using vrim_cond_t = Vrim_Cond*;

// The driver get-entry routine: fills a session's driver entry table.
struct Vrim_DriverEntries;
using Vrim_GetEntry = void (*)(Vrim_DriverEntries* table, lu_info* info);

void vrim_os_init();
void vrim_put_log(const char* text);
int32_t vrim_proc_num();
int32_t vrim_thread_num();
int32_t vrim_getsig();
int32_t vrim_setsig();
const char* vrim_getdevsymname(const char* name);
int32_t vrim_load_hollen(const char* driverName, Vrim_GetEntry* getEntry);

Vrim_ProcData* vrim_proc_data();
Vrim_ThreadData* vrim_thread_data();
int32_t vrim_thread_start();
void vrim_thread_exit();

vrim_mutex_t vrim_mutex_init();
int32_t vrim_mutex_lock(vrim_mutex_t m);
int32_t vrim_mutex_unlock(vrim_mutex_t m);
void vrim_mutex_destroy(vrim_mutex_t m);

vrim_cond_t vrim_cond_init();
int32_t vrim_cond_wait(vrim_cond_t c, vrim_mutex_t m);
int32_t vrim_cond_signal(vrim_cond_t c);
int32_t vrim_cond_broadcast(vrim_cond_t c);
int32_t vrim_cond_destroy(vrim_cond_t c);

void vrim_call_once(int32_t* flag, void (*routine)());
void vrim_cleanup_push(void (*routine)(void*), void* arg);
void vrim_cleanup_pop(int32_t execute);

int32_t vrim_setwaithdlr();
int32_t vrim_dowaithdlr(int32_t timeoutMs);
void vrim_hdlrcalled();

// The controller bus address handed out in every lu_info (the LAN server's, 21 by default).
void vrim_setControllerBusAddress(int32_t address);

int32_t vrim_register_driverConfig(const char* instName, int32_t instLu, const char* busName,
                                   int32_t busLu);
int32_t vrim_unregister_driverConfig(const char* instName, int32_t instLu, const char* busName,
                                     int32_t busLu);
Vrim_Hwconfig* vrim_open_hwconfig();
int32_t vrim_getnext_hwconfig(Vrim_Hwconfig* handle, lu_info* info);
void vrim_close_hwconfig();
