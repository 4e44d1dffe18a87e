// The remote driver interface: the public head of every driver handle, the seventeen driver
// operations, pseudo-characters, driver error numbers, operation numbers, control and status
// codes, driver state bits and the named notification routines.
//
// Callers hold only a Drvr_Handle* and call through it. A stacking layer (a traffic tee) builds a
// head of the same shape with its own operation table that forwards to the wrapped driver.
// Nothing here blocks or allocates; the operations' own contracts are given beside each slot.
#pragma once
#include "platform/vxtypes.h"
#include <cstdint>

struct Drvr_Handle;

// A word that carries a number or a pointer: the value of a control/status block and the result
// of a status request (a user pointer or an address text on some codes). Pointer-wide on the host.
using Drvr_Word = _Vx_usr_arg_t;

// Argument of control and status: a code (ioc_ or ios_) and its value.
struct Drvr_CtrlBlock {
  int32_t code;
  Drvr_Word value;
};

// Routines registered by name; each name has its own signature (below). Stored as this generic
// type and cast back by the driver that calls it.
using Drvr_Routine = void (*)();

// Notification routines, by registration name.
using Drvr_DCASNotify = void (*)(void* data);                                   // "DCASNotify"
using Drvr_ErrorNotify = void (*)(int32_t error, int32_t operation, const char* text,
                                  uint8_t fromInterrupt, void* data);           // "ErrorNotify"
using Drvr_SRQCNotify = void (*)(int32_t requesting, void* data);               // "SRQCNotify"
using Drvr_RLCNotify = void (*)(int32_t state, void* data);                     // "RLCNotify"
using Drvr_GETNotify = void (*)(void* data);                                    // "GETNotify"
using Drvr_UntermNotify = void (*)(void* data);                                 // "UntermNotify"
using Drvr_InterrNotify = void (*)(void* data);                                 // "InterrNotify"
using Drvr_DeadlockNotify = void (*)(void* data);                               // "DeadlockNotify"
using Drvr_MACNotify = void (*)(int32_t addressStatus, void* data);             // "MACNotify"
using Drvr_SuspendResumeNotify = void (*)(uint8_t suspended, void* data);       // "SuspendResumeNotify"
using Drvr_ActivityNotify = void (*)(int32_t* activity, void* data);            // "ActivityNotify"

// Names under which registerHandle and registerFunction keep their entries (exact,
// case-sensitive). A driver refuses a name it does not know; the table below says which drivers
// call which notification.
inline constexpr const char DRVR_NAME_HAPREPORTER[] = "hapreporter";  // the only handle name
inline constexpr const char DRVR_NAME_DCAS[] = "DCASNotify";
inline constexpr const char DRVR_NAME_ERROR[] = "ErrorNotify";
inline constexpr const char DRVR_NAME_SRQC[] = "SRQCNotify";
inline constexpr const char DRVR_NAME_RLC[] = "RLCNotify";
inline constexpr const char DRVR_NAME_GET[] = "GETNotify";
inline constexpr const char DRVR_NAME_UNTERM[] = "UntermNotify";
inline constexpr const char DRVR_NAME_INTERR[] = "InterrNotify";
inline constexpr const char DRVR_NAME_DEADLOCK[] = "DeadlockNotify";
inline constexpr const char DRVR_NAME_MAC[] = "MACNotify";
inline constexpr const char DRVR_NAME_SUSPENDRESUME[] = "SuspendResumeNotify";
inline constexpr const char DRVR_NAME_ACTIVITY[] = "ActivityNotify";

// Who calls what:            sockets/telnet core   USB core          GPIB, LAN
//   DCASNotify, SRQCNotify   yes                   yes               yes
//   ErrorNotify              yes                   yes               no
//   RLC/GET/Unterm/Interr/
//   DeadlockNotify           no                    yes               yes
//   MACNotify                no                    no                yes
//   SuspendResume/Activity   no                    yes (extension)   no
// Notifications run with no driver lock held, so a routine may call into the driver again.
// ErrorNotify with fromInterrupt 1, and every GPIB notification, may run at interrupt level and
// must not block there.

// Connect callouts given to a LAN driver at open; the result is a driver error. Called with 1
// once when installed and with 0 when the peer disconnects.
using Drvr_ConnectCallout = int32_t (*)(Drvr_Handle* handle, uint8_t connected, void* data);
using Drvr_LinkConnectCallout = int32_t (*)(Drvr_Handle* handle, int32_t link, uint8_t connected,
                                            void* data);

// The seventeen driver operations, always in this slot order.
//
// Contract every driver keeps:
// - Only control, status and the registration routines return a result; every other failure is
//   reported once through "ErrorNotify" and the reader sees its consequence as LEX_EOF, LEX_DCAS,
//   LEX_UNTERM or LEX_INTERRUPT. A handle that is null, closed or closing is refused with
//   DRVR_ERR_INVALID_HANDLE and that report names no handle, so no callback runs.
// - getChar blocks until a byte, a pseudo-character or a condition is there; LEX_EOF once the
//   driver cannot be entered (after ioc_reset_driver: the pseudo-character it gave, if positive).
//   After the last byte of a message ended by END comes LEX_END, or LEX_NL_END in place of a
//   final newline. ungetChar holds back exactly one value.
// - getBlock stops before a pseudo-character and at the end of a message (the end then pending
//   for getChar; a final newline is not counted); 0 for a maximum of 0 or less.
// - putChar above 255 ends the response (the transport's own message end). putBlock and
//   putBlockUnbuff ignore a length of 0 or less; null data or a null putCall routine reports
//   DRVR_ERR_PARAMETER.
// - An unsupported control or status code reports DRVR_ERR_NOT_SUPPORTED and returns 0.
// - Slot 0 never opens: each driver has its own open function.
struct Drvr_Vectors {
  Drvr_Handle* (*open)();                                              // 0: never used to open
  void (*close)(Drvr_Handle* handle);                                  // 1
  int16_t (*getChar)(Drvr_Handle* handle);                             // 2: 0..255 or pseudo-char
  void (*ungetChar)(Drvr_Handle* handle);                              // 3: one value of look-ahead
  int32_t (*getBlock)(Drvr_Handle* handle, uint8_t* buffer, int32_t maxLength);  // 4: bytes stored
  void (*putChar)(Drvr_Handle* handle, int16_t character);             // 5: >255 ends the response
  void (*putBlock)(Drvr_Handle* handle, const uint8_t* data, int32_t length);        // 6
  void (*putBlockUnbuff)(Drvr_Handle* handle, const uint8_t* data, int32_t length);  // 7
  void (*putCall)(Drvr_Handle* handle, void (*routine)(void*), void* argument);      // 8
  void (*putWait)(Drvr_Handle* handle);                                // 9
  int32_t (*control)(Drvr_Handle* handle, const Drvr_CtrlBlock* block);  // 10: 0 or happening code
  Drvr_Word (*status)(Drvr_Handle* handle, const Drvr_CtrlBlock* block); // 11: the status value
  void (*spollSet)(Drvr_Handle* handle, uint8_t mask);                 // 12: OR bits into the STB
  void (*spollClear)(Drvr_Handle* handle, uint8_t mask);               // 13: clear bits of the STB
  uint8_t (*spollRead)(Drvr_Handle* handle);                           // 14: STB, bit 6 = MSS
  void (*spollEnSet)(Drvr_Handle* handle, uint8_t enable);             // 15: stored without bit 6
  uint8_t (*spollEnRead)(Drvr_Handle* handle);                         // 16
};

// Public head of every driver handle; the driver's private fields follow it.
struct Drvr_Handle {
  int16_t (*getChar)(Drvr_Handle* handle);  // copy of vectors->getChar for the per-byte fast path
  const Drvr_Vectors* vectors;
  void* layerContext;                       // null from the driver; free for a stacking layer
  int16_t (*registerHandle)(Drvr_Handle* handle, const char* name, void* value);
  void* (*getHandle)(Drvr_Handle* handle, const char* name);
  int16_t (*registerFunction)(Drvr_Handle* handle, const char* name, Drvr_Routine routine,
                              void* data);
  Drvr_Routine (*getFunction)(Drvr_Handle* handle, const char* name, void** data);
};

// Pseudo-characters: values of getChar above 255, and of putChar above 255 (end of response).
constexpr int16_t LEX_END = 256;
constexpr int16_t LEX_NL_END = 257;
constexpr int16_t LEX_GET = 258;
constexpr int16_t LEX_DCAS = 259;
constexpr int16_t LEX_UNTERM = 260;
constexpr int16_t LEX_INTERRUPT = 261;
constexpr int16_t LEX_EOF = 262;
constexpr int16_t LEX_PROCINTR = 263;       // named only; no driver returns it
constexpr int16_t LEX_INVALID_CHAR = 0x7FFF;  // marks an empty saved-character slot

// Names of LEX_END .. LEX_PROCINTR, indexed by value - LEX_END, for diagnostic printing.
inline constexpr const char* drvr_lexNames[] = {"LEX_END",       "LEX_NL_END", "LEX_GET",
                                                "LEX_DCAS",      "LEX_UNTERM", "LEX_INTERRUPT",
                                                "LEX_EOF",       "LEX_PROCINTR"};
// The name of a pseudo-character, or null for any other value.
constexpr const char* drvr_lexName(int32_t value) {
  return value >= LEX_END && value <= LEX_PROCINTR ? drvr_lexNames[value - LEX_END] : nullptr;
}

// Driver error numbers. Positive: not yet reported; negated: reported.
constexpr int32_t DRVR_ERR_NONE = 0;
constexpr int32_t DRVR_ERR_SYNTAX = 1;
constexpr int32_t DRVR_ERR_DISCONNECT = 2;
constexpr int32_t DRVR_ERR_NOT_ACCESSIBLE = 3;
constexpr int32_t DRVR_ERR_INVALID_LINK = 4;
constexpr int32_t DRVR_ERR_PARAMETER = 5;
constexpr int32_t DRVR_ERR_NO_CHANNEL = 6;
constexpr int32_t DRVR_ERR_INVALID_HANDLE = 7;
constexpr int32_t DRVR_ERR_NOT_SUPPORTED = 8;
constexpr int32_t DRVR_ERR_NO_RESOURCES = 9;
constexpr int32_t DRVR_ERR_LOCKED_ELSEWHERE = 11;
constexpr int32_t DRVR_ERR_NO_LOCK = 12;
constexpr int32_t DRVR_ERR_IO_TIMEOUT = 15;
constexpr int32_t DRVR_ERR_IO_ERROR = 17;
constexpr int32_t DRVR_ERR_INVALID_ADDRESS = 21;
constexpr int32_t DRVR_ERR_ABORT_RESET = 23;
constexpr int32_t DRVR_ERR_ABORT_EOF = 24;
constexpr int32_t DRVR_ERR_CHANNEL_EXISTS = 29;
constexpr int32_t DRVR_ERR_SYSTEM = 30;
constexpr int32_t DRVR_ERR_NO_DRIVER = 31;
constexpr int32_t DRVR_ERR_DCAS = 32;
constexpr int32_t DRVR_ERR_DEADLOCK = 33;
constexpr int32_t DRVR_ERR_UNTERMINATED = 34;
constexpr int32_t DRVR_ERR_INTERRUPTED = 35;
constexpr int32_t DRVR_ERR_HANDLED = 36;  // never reported
constexpr int32_t DRVR_ERR_LAST_ERROR = 40;

constexpr int32_t DRVR_ERR_NUM(int32_t error) { return error < 0 ? -error : error; }

// Text printed after "ERROR %ld," for an error (reported or not).
constexpr const char* drvr_errorText(int32_t error) {
  switch (DRVR_ERR_NUM(error)) {
    case 1: return "syntax error";
    case 2: return "disconnect error";
    case 3: return "device not accessible";
    case 4: return "invalid link identifier";
    case 5: return "parameter error";
    case 6: return "channel not established";
    case 7: return "invalid driver handle";
    case 8: return "operation not supported";
    case 9: return "out of resources";
    case 11: return "device locked by different link";
    case 12: return "no lock this link";
    case 15: return "I/O timeout";
    case 17: return "I/O error";
    case 21: return "invalid address";
    case 23: return "I/O aborted, driver reset";
    case 24: return "I/O aborted, EOF terminate";
    case 29: return "channel already established";
    case 30: return "system error";
    case 31: return "driver not found";
    case 32: return "device clear occurred";
    case 33: return "deadlock error";
    case 34: return "unterminated error";
    case 35: return "interrupted error";
    default: return "unknown critical error";
  }
}

// Control codes (Drvr_CtrlBlock::code of control).
constexpr int32_t ioc_clear_input = 0;
constexpr int32_t ioc_clear_output = 1;
constexpr int32_t ioc_return_to_local = 2;
constexpr int32_t ioc_set_address = 3;       // new address in the low byte
constexpr int32_t ioc_set_input_dwell = 4;
constexpr int32_t ioc_set_output_dwell = 5;
constexpr int32_t ioc_release_error = 6;
constexpr int32_t ioc_eom_parsed = 7;        // result: a happening code
constexpr int32_t ioc_valid_query = 8;
constexpr int32_t ioc_mepe_off = 9;
constexpr int32_t ioc_eof_terminate = 10;
constexpr int32_t ioc_set_userptr = 11;
constexpr int32_t ioc_reset_driver = 12;     // pseudo-character in the low 16 bits
constexpr int32_t ioc_telnet_prompt = 13;    // pointer to the prompt text
constexpr int32_t ioc_telnet_echo_mode = 14;
constexpr int32_t ioc_device_clear = 15;
constexpr int32_t ioc_flush_output = 16;     // flag in the low byte
constexpr int32_t ioc_cmd_extension = 28;    // driver-specific codes start here
constexpr int32_t ioc_connect = 31;

// Status codes (Drvr_CtrlBlock::code of status).
constexpr int32_t ios_inbuff_count = 0;
constexpr int32_t ios_get_input_dwell = 1;
constexpr int32_t ios_get_output_dwell = 2;
constexpr int32_t ios_get_address = 3;
constexpr int32_t ios_address_status = 4;
constexpr int32_t ios_connection_type = 5;   // 2 raw socket, 3 telnet, 6 USB
constexpr int32_t ios_get_userptr = 6;
constexpr int32_t ios_driver_status = 7;
constexpr int32_t ios_hostname = 8;
constexpr int32_t ios_ipaddr = 9;
constexpr int32_t ios_sockets_portno = 10;
constexpr int32_t ios_telnet_prompt = 11;
constexpr int32_t ios_telnet_echo_mode = 12;
constexpr int32_t ios_cmd_extension = 28;    // driver-specific codes start here
constexpr int32_t ios_suspend_status = 29;
constexpr int32_t ios_connect = 30;
constexpr int32_t ios_received_packet_count = 31;
constexpr int32_t ios_transmitted_packet_count = 32;
constexpr int32_t ios_speed_status = 33;
constexpr int32_t ios_dma_direction = 34;

// Operation numbers, used in error reports and to track the running operation of each class.
constexpr int32_t DRVROP_NONE = 0;
constexpr int32_t DRVROP_CONTROL_BASE = 31;  // 31 + ioc_ code
constexpr int32_t DRVROP_STATUS_BASE = 61;   // 61 + ios_ code
constexpr int32_t DRVROP_COUNT = 112;        // size of the operation name table

// Name of an operation number; "" where the table has no name (the caller prints
// "Unknown(%ld)" for an empty name and for numbers outside 0..DRVROP_COUNT-1).
constexpr const char* drvr_operationName(int32_t op) {
  switch (op) {
    case 1: return "open";
    case 2: return "close";
    case 3: return "disconnect";
    case 4: return "device clear report";
    case 5: return "device clear release";
    case 6: return "system utility";
    case 8: return "registerHandle";
    case 9: return "getHandle";
    case 10: return "registerFunction";
    case 11: return "getFunction";
    case 14: return "getChar";
    case 15: return "ungetChar";
    case 16: return "getBlock";
    case 20: return "putChar";
    case 21: return "putBlock";
    case 22: return "putBlockUnbuff";
    case 23: return "putCall";
    case 24: return "putWait";
    case 30: return "control";
    case 31: return "ioc_clear_input";
    case 32: return "ioc_clear_output";
    case 33: return "ioc_return_to_local";
    case 34: return "ioc_set_address";
    case 35: return "ioc_set_input_dwell";
    case 36: return "ioc_set_output_dwell";
    case 37: return "ioc_release_error";
    case 38: return "ioc_eom_parsed";
    case 39: return "ioc_valid_query";
    case 40: return "ioc_mepe_off";
    case 41: return "ioc_eof_terminate";
    case 42: return "ioc_set_userptr";
    case 43: return "ioc_reset_driver";
    case 44: return "ioc_telnet_prompt";
    case 45: return "ioc_telnet_echo_mode";
    case 46: return "ioc_device_clear";
    case 47: return "ioc_flush_output";
    case 59: return "ioc_cmd_extension";
    case 60: return "status";
    case 61: return "ios_inbuff_count";
    case 62: return "ios_get_input_dwell";
    case 63: return "ios_get_output_dwell";
    case 64: return "ios_get_address";
    case 65: return "ios_address_status";
    case 66: return "ios_connection_type";
    case 67: return "ios_get_userptr";
    case 68: return "ios_driver_status";
    case 69: return "ios_hostname";
    case 70: return "ios_ipaddr";
    case 71: return "ios_sockets_portno";
    case 72: return "ios_telnet_prompt";
    case 73: return "ios_telnet_echo_mode";
    case 89: return "ios_cmd_extension";
    case 90: return "spollSet";
    case 91: return "spollClear";
    case 92: return "spollRead";
    case 93: return "spollEnSet";
    case 94: return "spollEnRead";
    case 97: return "mepe_deadlocked";
    case 98: return "mepe_unterminated";
    case 99: return "mepe_interrupted";
    case 100: return "driver routine";
    default: return "";
  }
}

// Driver state bits (driverState of every core handle; read through ios_driver_status).
constexpr uint32_t DRVRSTATE_CLOSED = 0x1;
constexpr uint32_t DRVRSTATE_DISCONNECT = 0x2;
constexpr uint32_t DRVRSTATE_EOF = 0x4;
constexpr uint32_t DRVRSTATE_DCAS = 0x8;
constexpr uint32_t DRVRSTATE_OPENING = 0x10;
constexpr uint32_t DRVRSTATE_DEADLOCK = 0x20;
constexpr uint32_t DRVRSTATE_INTERRUPTED = 0x40;
constexpr uint32_t DRVRSTATE_UNTERM = 0x80;
constexpr uint32_t DRVRSTATE_CLOSING = 0x100;
constexpr uint32_t DRVRACT_DISCONNECT = 0x200;
constexpr uint32_t DRVRACT_EOFTERM = 0x400;
constexpr uint32_t DRVRACT_DEVCLR_REPORT = 0x800;
constexpr uint32_t DRVRACT_DEVCLR_RELEASE = 0x1000;
constexpr uint32_t DRVRACT_DEADLOCK = 0x2000;
constexpr uint32_t DRVRACT_INTERRUPTED = 0x4000;
constexpr uint32_t DRVRACT_UNTERM = 0x8000;
constexpr uint32_t DRVRACT_RESET = 0x10000;
constexpr uint32_t DRVRSTATE_EOM = 0x20000;
constexpr uint32_t DRVRACT_ABORTINPUT = 0x40000;
constexpr uint32_t DRVRACT_ABORTOUTPUT = 0x80000;
constexpr uint32_t DRVRSTATE_READDONE = 0x1000000;
constexpr uint32_t DRVRSTATE_WRITEDONE = 0x2000000;
constexpr uint32_t DRVRSTATE_STATCTRLDONE = 0x4000000;
constexpr uint32_t DRVRSTATE_ERRREPORTED = 0x8000000;
constexpr uint32_t DRVRSTATE_MEPECOND = 0xE0;  // deadlock, interrupted, unterminated

// Status-byte bits the drivers own.
constexpr uint8_t DRVR_STB_MAV = 0x10;  // message available
constexpr uint8_t DRVR_STB_RQS = 0x40;  // request service / master summary
