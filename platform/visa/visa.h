// The instrument I/O library: the VISA calls a separate Linux process can make to a meter.
//
// Resources reachable here:
//   TCPIP[n]::host[::device]::INSTR   the VXI-11 core channel (device default "inst0"); the
//                                     port comes from the host's port mapper
//   TCPIP[n]::host::port::SOCKET      raw TCP; the message end is the newline
// GPIB, USB and serial (ASRL) resources are well-formed but not reachable: viOpen answers
// VI_ERROR_RSRC_NFOUND. Every call is bounded by the session's time-out (VI_ATTR_TMO_VALUE,
// default 2000 ms; VI_TMO_INFINITE waits for ever). Sessions may be used from any thread, one
// call at a time per session.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using ViStatus = int32_t;
using ViSession = uint32_t;
using ViObject = uint32_t;
using ViFindList = uint32_t;
using ViUInt32 = uint32_t;
using ViAttr = uint32_t;
using ViAttrState = uint64_t;
using ViAccessMode = uint32_t;
using ViBuf = unsigned char*;
using ViConstBuf = const unsigned char*;

constexpr ViStatus VI_SUCCESS = 0;
constexpr ViStatus VI_SUCCESS_TERM_CHAR = 0x3FFF0005;
constexpr ViStatus VI_SUCCESS_MAX_CNT = 0x3FFF0006;
constexpr ViStatus VI_ERROR_SYSTEM_ERROR = static_cast<ViStatus>(0xBFFF0000);
constexpr ViStatus VI_ERROR_INV_OBJECT = static_cast<ViStatus>(0xBFFF000E);
constexpr ViStatus VI_ERROR_RSRC_LOCKED = static_cast<ViStatus>(0xBFFF000F);
constexpr ViStatus VI_ERROR_INV_EXPR = static_cast<ViStatus>(0xBFFF0010);
constexpr ViStatus VI_ERROR_RSRC_NFOUND = static_cast<ViStatus>(0xBFFF0011);
constexpr ViStatus VI_ERROR_INV_RSRC_NAME = static_cast<ViStatus>(0xBFFF0012);
constexpr ViStatus VI_ERROR_TMO = static_cast<ViStatus>(0xBFFF0015);
constexpr ViStatus VI_ERROR_NSUP_ATTR = static_cast<ViStatus>(0xBFFF001D);
constexpr ViStatus VI_ERROR_NSUP_ATTR_STATE = static_cast<ViStatus>(0xBFFF001E);
constexpr ViStatus VI_ERROR_INV_LOCK_TYPE = static_cast<ViStatus>(0xBFFF0020);
constexpr ViStatus VI_ERROR_SESN_NLOCKED = static_cast<ViStatus>(0xBFFF009C);
constexpr ViStatus VI_ERROR_IO = static_cast<ViStatus>(0xBFFF003E);
constexpr ViStatus VI_ERROR_CONN_LOST = static_cast<ViStatus>(0xBFFF00A6);

constexpr ViAttr VI_ATTR_TMO_VALUE = 0x3FFF001A;
constexpr ViAttr VI_ATTR_SEND_END_EN = 0x3FFF0016;
constexpr ViAttr VI_ATTR_TERMCHAR = 0x3FFF0018;
constexpr ViAttr VI_ATTR_TERMCHAR_EN = 0x3FFF0038;
constexpr ViAttr VI_ATTR_INTF_TYPE = 0x3FFF0171;

constexpr ViUInt32 VI_INTF_TCPIP = 6;
constexpr ViUInt32 VI_TMO_IMMEDIATE = 0;
constexpr ViUInt32 VI_TMO_INFINITE = 0xFFFFFFFFu;
constexpr ViAccessMode VI_NO_LOCK = 0;
constexpr ViAccessMode VI_EXCLUSIVE_LOCK = 1;
constexpr ViUInt32 VI_NULL = 0;
constexpr ViUInt32 VI_FIND_BUFLEN = 256;

// Opens the resource manager session. Never blocks. The first call ignores SIGPIPE when the
// process left it at its default, so that a peer that goes away fails the call in progress.
ViStatus viOpenDefaultRM(ViSession* rm);
// Lists the resources that match expr ("?*INSTR" or "?*"): for each host of the host list, a
// VXI-11 "TCPIP0::host::inst0::INSTR" when its port mapper knows program 395183 version 1.
// Each host's port mapper is asked with a bounded wait (1 s). The first name goes to desc
// (VI_FIND_BUFLEN bytes); VI_ERROR_RSRC_NFOUND when nothing matches.
ViStatus viFindRsrc(ViSession rm, const char* expr, ViFindList* list, ViUInt32* count, char* desc);
// The next name of a find list; VI_ERROR_RSRC_NFOUND after the last.
ViStatus viFindNext(ViFindList list, char* desc);
// Opens a resource: connects (bounded by the default time-out) and, for INSTR, creates the link.
// mode VI_EXCLUSIVE_LOCK also takes the lock with the given open time-out.
ViStatus viOpen(ViSession rm, const char* name, ViAccessMode mode, ViUInt32 openTimeout,
                ViSession* vi);
// Closes any session; closing the resource manager closes every session it opened.
ViStatus viClose(ViObject obj);
ViStatus viGetAttribute(ViObject obj, ViAttr attr, void* value);
ViStatus viSetAttribute(ViObject obj, ViAttr attr, ViAttrState value);
// The text of a status code into desc (at least 256 bytes).
ViStatus viStatusDesc(ViObject obj, ViStatus status, char* desc);
// Takes the exclusive lock, waiting up to timeout ms; a lock held elsewhere that is not freed in
// time answers VI_ERROR_TMO. On INSTR the lock is the device's (device_lock); on SOCKET it is
// this library's own, shared by every process that uses it (a lock file per host and port).
ViStatus viLock(ViSession vi, ViAccessMode type, ViUInt32 timeout, const char* requestedKey,
                char* accessKey);
ViStatus viUnlock(ViSession vi);
// Reads up to count bytes; ends at the termination character when VI_ATTR_TERMCHAR_EN is on
// (VI_SUCCESS_TERM_CHAR), at the device's END (VI_SUCCESS), or at count (VI_SUCCESS_MAX_CNT).
ViStatus viRead(ViSession vi, ViBuf buf, ViUInt32 count, ViUInt32* retCount);
// Writes count bytes; on INSTR the last piece carries END when VI_ATTR_SEND_END_EN is on.
ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* retCount);

// The host list viFindRsrc asks (a setting of the tool; default {"127.0.0.1"}).
void visaSetHostList(const std::vector<std::string>& hosts);
std::vector<std::string> visaHostList();

// The parts of a resource name; false for a name of no known form.
struct VisaResource {
  enum Kind { Instr, Socket, Unreachable } kind = Instr;
  std::string host;
  std::string device;   // INSTR: the VXI-11 device name
  unsigned port = 0;    // SOCKET
};
bool visaParseResource(const std::string& name, VisaResource& out);
