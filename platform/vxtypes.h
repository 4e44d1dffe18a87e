// Basic types and status codes of the kernel stand-in.
// Every kernel call that can fail returns OK (0) or ERROR (-1) and leaves the reason in the
// calling task's errno (errnoGet()); time-outs are in system ticks, WAIT_FOREVER (-1) waits
// for ever, NO_WAIT (0) does not wait.
#pragma once
#include <cstdint>

using STATUS = int;
using BOOL = int;
using UINT8 = uint8_t;
using UINT16 = uint16_t;
using UINT32 = uint32_t;
using UINT64 = uint64_t;
using INT8 = int8_t;
using INT16 = int16_t;
using INT32 = int32_t;
using INT64 = int64_t;
using ULONG = unsigned long;
using UCHAR = unsigned char;
using USHORT = unsigned short;
using UINT = unsigned int;

// A word argument: wide enough for a pointer on the host.
using _Vx_usr_arg_t = intptr_t;

// Entry of a task: up to ten word arguments.
using FUNCPTR = int (*)(_Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                        _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t);
using VOIDFUNCPTR = void (*)(_Vx_usr_arg_t);

constexpr STATUS OK = 0;
constexpr STATUS ERROR = -1;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr int WAIT_FOREVER = -1;
constexpr int NO_WAIT = 0;

// Kernel error numbers (module number in the upper half, as on the original kernel).
constexpr int S_objLib_OBJ_ID_ERROR = 0x3d0001;
constexpr int S_objLib_OBJ_UNAVAILABLE = 0x3d0002;
constexpr int S_objLib_OBJ_DELETED = 0x3d0003;
constexpr int S_objLib_OBJ_TIMEOUT = 0x3d0004;
constexpr int S_semLib_INVALID_OPERATION = 0x160068;
constexpr int S_taskLib_ILLEGAL_PRIORITY = 0x30065;
constexpr int S_taskLib_ILLEGAL_OPERATION = 0x30066;
constexpr int S_taskLib_NAME_NOT_FOUND = 0x30067;
constexpr int S_taskLib_TASK_HOOK_TABLE_FULL = 0x30068;
constexpr int S_intLib_NOT_ISR_CALLABLE = 0x360001;
constexpr int S_eventLib_TIMEOUT = 0x3c0001;
constexpr int S_eventLib_NOT_ALL_EVENTS = 0x3c0002;
constexpr int S_msgQLib_INVALID_MSG_LENGTH = 0x410001;
constexpr int S_msgQLib_NON_ZERO_TIMEOUT_AT_INT_LEVEL = 0x410002;
constexpr int S_memLib_NOT_ENOUGH_MEMORY = 0x110001;
constexpr int S_ioLib_NO_DRIVER = 0x70002;
constexpr int S_ioLib_NAME_TOO_LONG = 0x70003;

// The calling task's error number (a thread that is not a task has its own too).
int errnoGet();
STATUS errnoSet(int errorValue);
