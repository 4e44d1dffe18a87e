// The instrument I/O library over raw TCP and the VXI-11 core channel (libtirpc).
#include "platform/visa/visa.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <csignal>
#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr ViUInt32 kDefaultTmo = 2000;
constexpr int kPortMapperWaitMs = 1000;
constexpr u_long kVxi11Core = 395183;
constexpr u_long kVxi11Version = 1;

// VXI-11 core procedures, flags, reasons and errors.
enum : u_long { CREATE_LINK = 10, DEVICE_WRITE = 11, DEVICE_READ = 12, DEVICE_LOCK = 18,
                DEVICE_UNLOCK = 19, DESTROY_LINK = 23 };
constexpr int kFlagEnd = 8;
constexpr int kReasonReqCnt = 1, kReasonChr = 2, kReasonEnd = 4;
constexpr int kErrLocked = 11, kErrIoTimeout = 15;

struct Session {
  enum Type { Rm, Find, Socket, Instr } type;
  ViSession rm = 0;
  ViUInt32 tmo = kDefaultTmo;
  bool termEn = false, sendEnd = true;
  unsigned char termChar = '\n';
  bool locked = false;
  // Find list
  std::vector<std::string> names;
  size_t next = 0;
  // Socket
  int fd = -1;
  int lockFd = -1;
  std::string lockPath;
  std::string pending;
  // Instr
  CLIENT* clnt = nullptr;
  int lid = -1;
  u_int maxRecv = 0;

  explicit Session(Type t) : type(t) {}
  ~Session() {
    if (clnt) clnt_destroy(clnt);
    if (fd >= 0) ::close(fd);
    if (lockFd >= 0) ::close(lockFd);
  }
};

std::mutex gMutex;
std::map<ViObject, std::shared_ptr<Session>> gSessions;
ViObject gNextId = 1;
std::vector<std::string> gHosts{"127.0.0.1"};

std::shared_ptr<Session> find(ViObject id) {
  std::lock_guard<std::mutex> l(gMutex);
  auto it = gSessions.find(id);
  return it == gSessions.end() ? nullptr : it->second;
}

ViObject add(std::shared_ptr<Session> s) {
  std::lock_guard<std::mutex> l(gMutex);
  ViObject id = gNextId++;
  gSessions[id] = std::move(s);
  return id;
}

int pollMs(ViUInt32 tmo) { return tmo == VI_TMO_INFINITE ? -1 : static_cast<int>(std::min<ViUInt32>(tmo, 0x7FFFFFFF)); }

struct timeval rpcWait(ViUInt32 tmo) {
  // The RPC call waits the I/O time-out and a second for the reply to travel.
  struct timeval tv;
  if (tmo == VI_TMO_INFINITE) {
    tv.tv_sec = 365L * 24 * 3600;
    tv.tv_usec = 0;
  } else {
    tv.tv_sec = tmo / 1000 + 1;
    tv.tv_usec = (tmo % 1000) * 1000;
  }
  return tv;
}

bool resolve(const std::string& host, unsigned port, sockaddr_in& addr) {
  addrinfo hints{}, *res = nullptr;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
  addr = *reinterpret_cast<sockaddr_in*>(res->ai_addr);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  freeaddrinfo(res);
  return true;
}

// A connected TCP socket, or -1; the connect waits at most waitMs.
int connectTcp(const sockaddr_in& addr, int waitMs) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) { ::close(fd); return -1; }
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    if (poll(&p, 1, waitMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err) {
      ::close(fd);
      return -1;
    }
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

CLIENT* rpcClient(sockaddr_in addr, u_long prog, u_long vers, int waitMs) {
  int fd = connectTcp(addr, waitMs);
  if (fd < 0) return nullptr;
  CLIENT* c = clnttcp_create(&addr, prog, vers, &fd, 0, 0);
  if (!c) { ::close(fd); return nullptr; }
  clnt_control(c, CLSET_FD_CLOSE, nullptr);
  return c;
}

// The TCP port of the VXI-11 core channel from host's port mapper; 0 when it has none.
unsigned vxi11Port(const std::string& host) {
  sockaddr_in addr;
  if (!resolve(host, PMAPPORT, addr)) return 0;
  CLIENT* c = rpcClient(addr, PMAPPROG, PMAPVERS, kPortMapperWaitMs);
  if (!c) return 0;
  pmap req{kVxi11Core, kVxi11Version, IPPROTO_TCP, 0};
  u_int port = 0;
  timeval tv{1, 0};
  if (clnt_call(c, PMAPPROC_GETPORT, reinterpret_cast<xdrproc_t>(xdr_pmap), reinterpret_cast<caddr_t>(&req),
                reinterpret_cast<xdrproc_t>(xdr_u_int), reinterpret_cast<caddr_t>(&port), tv) != RPC_SUCCESS)
    port = 0;
  clnt_destroy(c);
  return port > 0xFFFF ? 0 : port;
}

// VXI-11 records, field by field as the protocol orders them.
struct LinkParms { int clientId; bool_t lockDevice; u_int lockTimeout; char* device; };
struct LinkResp { int error; int lid; u_int abortPort; u_int maxRecvSize; };
struct WriteParms { int lid; u_int ioTimeout; u_int lockTimeout; int flags; u_int len; char* data; };
struct WriteResp { int error; u_int size; };
struct ReadParms { int lid; u_int requestSize; u_int ioTimeout; u_int lockTimeout; int flags; int termChar; };
struct ReadResp { int error; int reason; u_int len; char* data; u_int cap; };
struct LockParms { int lid; int flags; u_int lockTimeout; };

bool_t xdrLinkParms(XDR* x, LinkParms* p) {
  return xdr_int(x, &p->clientId) && xdr_bool(x, &p->lockDevice) && xdr_u_int(x, &p->lockTimeout) &&
         xdr_string(x, &p->device, 256);
}
bool_t xdrLinkResp(XDR* x, LinkResp* r) {
  return xdr_int(x, &r->error) && xdr_int(x, &r->lid) && xdr_u_int(x, &r->abortPort) &&
         xdr_u_int(x, &r->maxRecvSize);
}
bool_t xdrWriteParms(XDR* x, WriteParms* p) {
  return xdr_int(x, &p->lid) && xdr_u_int(x, &p->ioTimeout) && xdr_u_int(x, &p->lockTimeout) &&
         xdr_int(x, &p->flags) && xdr_bytes(x, &p->data, &p->len, ~0u);
}
bool_t xdrWriteResp(XDR* x, WriteResp* r) { return xdr_int(x, &r->error) && xdr_u_int(x, &r->size); }
bool_t xdrReadParms(XDR* x, ReadParms* p) {
  return xdr_int(x, &p->lid) && xdr_u_int(x, &p->requestSize) && xdr_u_int(x, &p->ioTimeout) &&
         xdr_u_int(x, &p->lockTimeout) && xdr_int(x, &p->flags) && xdr_int(x, &p->termChar);
}
// The reply's data lands in the caller's buffer; more than it holds fails the decode.
bool_t xdrReadResp(XDR* x, ReadResp* r) {
  return xdr_int(x, &r->error) && xdr_int(x, &r->reason) && xdr_bytes(x, &r->data, &r->len, r->cap);
}
bool_t xdrLockParms(XDR* x, LockParms* p) {
  return xdr_int(x, &p->lid) && xdr_int(x, &p->flags) && xdr_u_int(x, &p->lockTimeout);
}

template <class A, class R>
ViStatus call(Session& s, u_long proc, bool_t (*xa)(XDR*, A*), A* a, bool_t (*xr)(XDR*, R*), R* r,
              ViUInt32 tmo) {
  enum clnt_stat st = clnt_call(s.clnt, proc, reinterpret_cast<xdrproc_t>(xa), reinterpret_cast<caddr_t>(a),
                                reinterpret_cast<xdrproc_t>(xr), reinterpret_cast<caddr_t>(r), rpcWait(tmo));
  if (st == RPC_SUCCESS) return VI_SUCCESS;
  return st == RPC_TIMEDOUT ? VI_ERROR_TMO : VI_ERROR_CONN_LOST;
}

ViStatus deviceError(int error) {
  switch (error) {
    case 0: return VI_SUCCESS;
    case kErrIoTimeout: return VI_ERROR_TMO;
    case kErrLocked: return VI_ERROR_RSRC_LOCKED;
    default: return VI_ERROR_IO;
  }
}

bool_t xdrInt(XDR* x, int* v) { return xdr_int(x, v); }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = s.find("::", start);
    parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return parts;
    start = p + 2;
  }
}

bool boardPrefix(const std::string& first, const std::string& word) {
  if (first.compare(0, word.size(), word) != 0) return false;
  return std::all_of(first.begin() + static_cast<long>(word.size()), first.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

ViStatus openSocket(Session& s, const VisaResource& r) {
  sockaddr_in addr;
  if (!resolve(r.host, r.port, addr)) return VI_ERROR_RSRC_NFOUND;
  s.fd = connectTcp(addr, pollMs(kDefaultTmo));
  if (s.fd < 0) return VI_ERROR_RSRC_NFOUND;
  std::string host = r.host;
  for (char& c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
  s.lockPath = "/tmp/visa-lock-" + host + "-" + std::to_string(r.port);
  return VI_SUCCESS;
}

ViStatus openInstr(Session& s, const VisaResource& r) {
  unsigned port = vxi11Port(r.host);
  sockaddr_in addr;
  if (!port || !resolve(r.host, port, addr)) return VI_ERROR_RSRC_NFOUND;
  s.clnt = rpcClient(addr, kVxi11Core, kVxi11Version, pollMs(kDefaultTmo));
  if (!s.clnt) return VI_ERROR_RSRC_NFOUND;
  LinkParms p{static_cast<int>(getpid() & 0x7FFFFFFF), 0, 0, const_cast<char*>(r.device.c_str())};
  LinkResp resp{};
  ViStatus st = call(s, CREATE_LINK, xdrLinkParms, &p, xdrLinkResp, &resp, kDefaultTmo);
  if (st != VI_SUCCESS) return st;
  if (resp.error) return VI_ERROR_RSRC_NFOUND;
  s.lid = resp.lid;
  s.maxRecv = resp.maxRecvSize ? resp.maxRecvSize : 4096;
  return VI_SUCCESS;
}

void closeLink(Session& s) {
  if (s.clnt && s.lid >= 0) {
    int lid = s.lid, err = 0;
    call(s, DESTROY_LINK, xdrInt, &lid, xdrInt, &err, kDefaultTmo);
    s.lid = -1;
  }
}

ViStatus socketRead(Session& s, ViBuf buf, ViUInt32 count, ViUInt32* ret) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.tmo == VI_TMO_INFINITE ? 0 : s.tmo);
  for (;;) {
    if (s.termEn) {
      size_t nl = s.pending.find(static_cast<char>(s.termChar));
      if (nl != std::string::npos && nl < count) {
        std::memcpy(buf, s.pending.data(), nl + 1);
        *ret = static_cast<ViUInt32>(nl + 1);
        s.pending.erase(0, nl + 1);
        return VI_SUCCESS_TERM_CHAR;
      }
    }
    if (s.pending.size() >= count || (!s.termEn && !s.pending.empty())) {
      ViUInt32 n = static_cast<ViUInt32>(std::min<size_t>(count, s.pending.size()));
      std::memcpy(buf, s.pending.data(), n);
      s.pending.erase(0, n);
      *ret = n;
      return n == count ? VI_SUCCESS_MAX_CNT : VI_SUCCESS;
    }
    int wait = -1;
    if (s.tmo != VI_TMO_INFINITE) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return VI_ERROR_TMO;
      wait = static_cast<int>(left);
    }
    pollfd p{s.fd, POLLIN, 0};
    int r = poll(&p, 1, wait);
    if (r == 0) return VI_ERROR_TMO;
    if (r < 0) { if (errno == EINTR) continue; return VI_ERROR_IO; }
    char chunk[4096];
    ssize_t n = recv(s.fd, chunk, sizeof chunk, 0);
    if (n <= 0) return VI_ERROR_CONN_LOST;
    s.pending.append(chunk, static_cast<size_t>(n));
  }
}

ViStatus socketWrite(Session& s, ViConstBuf buf, ViUInt32 count, ViUInt32* ret) {
  ViUInt32 done = 0;
  while (done < count) {
    pollfd p{s.fd, POLLOUT, 0};
    int r = poll(&p, 1, pollMs(s.tmo));
    if (r == 0) break;
    if (r < 0) { if (errno == EINTR) continue; *ret = done; return VI_ERROR_IO; }
    ssize_t n = send(s.fd, buf + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      *ret = done;
      return VI_ERROR_CONN_LOST;
    }
    done += static_cast<ViUInt32>(n);
  }
  *ret = done;
  return done == count ? VI_SUCCESS : VI_ERROR_TMO;
}

ViStatus instrRead(Session& s, ViBuf buf, ViUInt32 count, ViUInt32* ret) {
  ViUInt32 done = 0;
  while (done < count) {
    // The meter ends every reply with END; its server mis-serves reads that ask it to stop at
    // a termination character, so the character is matched here, on what END delivered.
    ReadParms p{s.lid, count - done, s.tmo, 0, 0, s.termChar};
    ReadResp r{0, 0, 0, reinterpret_cast<char*>(buf + done), count - done};
    ViStatus st = call(s, DEVICE_READ, xdrReadParms, &p, xdrReadResp, &r, s.tmo);
    if (st == VI_SUCCESS) st = deviceError(r.error);
    if (st != VI_SUCCESS) { *ret = done; return st; }
    done += r.len;
    if (r.reason & kReasonEnd) {
      *ret = done;
      return s.termEn && done > 0 && buf[done - 1] == s.termChar ? VI_SUCCESS_TERM_CHAR : VI_SUCCESS;
    }
    if (r.reason & kReasonChr) { *ret = done; return VI_SUCCESS_TERM_CHAR; }
    if (r.reason & kReasonReqCnt && done >= count) break;
  }
  *ret = done;
  return VI_SUCCESS_MAX_CNT;
}

ViStatus instrWrite(Session& s, ViConstBuf buf, ViUInt32 count, ViUInt32* ret) {
  ViUInt32 done = 0;
  do {
    u_int piece = std::min<u_int>(count - done, s.maxRecv);
    bool last = done + piece == count;
    WriteParms p{s.lid, s.tmo, 0, last && s.sendEnd ? kFlagEnd : 0, piece,
                 const_cast<char*>(reinterpret_cast<const char*>(buf + done))};
    WriteResp r{};
    ViStatus st = call(s, DEVICE_WRITE, xdrWriteParms, &p, xdrWriteResp, &r, s.tmo);
    if (st == VI_SUCCESS) st = deviceError(r.error);
    if (st != VI_SUCCESS) { *ret = done; return st; }
    done += std::min<u_int>(r.size, piece);
    if (r.size < piece) { *ret = done; return VI_ERROR_IO; }
  } while (done < count);
  *ret = done;
  return VI_SUCCESS;
}

}  // namespace

void visaSetHostList(const std::vector<std::string>& hosts) {
  std::lock_guard<std::mutex> l(gMutex);
  gHosts = hosts;
}

std::vector<std::string> visaHostList() {
  std::lock_guard<std::mutex> l(gMutex);
  return gHosts;
}

bool visaParseResource(const std::string& name, VisaResource& out) {
  std::vector<std::string> parts = split(name);
  if (parts.size() < 2) return false;
  std::string first = upper(parts[0]), last = upper(parts.back());
  if (boardPrefix(first, "GPIB") || boardPrefix(first, "USB") || boardPrefix(first, "ASRL")) {
    out = VisaResource{VisaResource::Unreachable, "", "", 0};
    return true;
  }
  if (!boardPrefix(first, "TCPIP") || parts[1].empty()) return false;
  if (last == "INSTR" && (parts.size() == 3 || parts.size() == 4)) {
    out = VisaResource{VisaResource::Instr, parts[1], parts.size() == 4 ? parts[2] : "inst0", 0};
    return !out.device.empty();
  }
  if (last == "SOCKET" && parts.size() == 4 && !parts[2].empty() && parts[2].size() <= 5 &&
      std::all_of(parts[2].begin(), parts[2].end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    unsigned port = static_cast<unsigned>(std::stoul(parts[2]));
    if (port == 0 || port > 0xFFFF) return false;
    out = VisaResource{VisaResource::Socket, parts[1], "", port};
    return true;
  }
  return false;
}

ViStatus viOpenDefaultRM(ViSession* rm) {
  if (!rm) return VI_ERROR_SYSTEM_ERROR;
  // The RPC run time writes to its sockets without MSG_NOSIGNAL: a meter that reboots under an
  // open link must fail the call, not end the process.
  static std::once_flag pipe;
  std::call_once(pipe, [] {
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
  });
  *rm = add(std::make_shared<Session>(Session::Rm));
  return VI_SUCCESS;
}

ViStatus viFindRsrc(ViSession rm, const char* expr, ViFindList* list, ViUInt32* count, char* desc) {
  auto s = find(rm);
  if (!s || s->type != Session::Rm) return VI_ERROR_INV_OBJECT;
  std::string e = expr ? upper(expr) : "";
  if (e != "?*INSTR" && e != "?*") return VI_ERROR_INV_EXPR;
  auto f = std::make_shared<Session>(Session::Find);
  f->rm = rm;
  for (const std::string& host : visaHostList())
    if (vxi11Port(host)) f->names.push_back("TCPIP0::" + host + "::inst0::INSTR");
  if (count) *count = static_cast<ViUInt32>(f->names.size());
  if (f->names.empty()) return VI_ERROR_RSRC_NFOUND;
  f->next = 1;
  if (desc) std::snprintf(desc, VI_FIND_BUFLEN, "%s", f->names[0].c_str());
  ViObject id = add(f);
  if (list) *list = id;
  return VI_SUCCESS;
}

ViStatus viFindNext(ViFindList list, char* desc) {
  auto s = find(list);
  if (!s || s->type != Session::Find) return VI_ERROR_INV_OBJECT;
  if (s->next >= s->names.size()) return VI_ERROR_RSRC_NFOUND;
  if (desc) std::snprintf(desc, VI_FIND_BUFLEN, "%s", s->names[s->next].c_str());
  s->next++;
  return VI_SUCCESS;
}

ViStatus viOpen(ViSession rm, const char* name, ViAccessMode mode, ViUInt32 openTimeout, ViSession* vi) {
  auto r = find(rm);
  if (!r || r->type != Session::Rm) return VI_ERROR_INV_OBJECT;
  VisaResource res;
  if (!name || !visaParseResource(name, res)) return VI_ERROR_INV_RSRC_NAME;
  if (res.kind == VisaResource::Unreachable) return VI_ERROR_RSRC_NFOUND;
  auto s = std::make_shared<Session>(res.kind == VisaResource::Socket ? Session::Socket : Session::Instr);
  s->rm = rm;
  ViStatus st = res.kind == VisaResource::Socket ? openSocket(*s, res) : openInstr(*s, res);
  if (st != VI_SUCCESS) {
    closeLink(*s);
    return st;
  }
  ViObject id = add(s);
  if (mode & VI_EXCLUSIVE_LOCK) {
    st = viLock(id, VI_EXCLUSIVE_LOCK, openTimeout, nullptr, nullptr);
    if (st != VI_SUCCESS) {
      viClose(id);
      return st;
    }
  }
  if (vi) *vi = id;
  return VI_SUCCESS;
}

ViStatus viClose(ViObject obj) {
  std::vector<std::shared_ptr<Session>> gone;
  {
    std::lock_guard<std::mutex> l(gMutex);
    auto it = gSessions.find(obj);
    if (it == gSessions.end()) return VI_ERROR_INV_OBJECT;
    gone.push_back(it->second);
    gSessions.erase(it);
    if (gone[0]->type == Session::Rm) {
      for (auto i = gSessions.begin(); i != gSessions.end();) {
        if (i->second->rm == obj) {
          gone.push_back(i->second);
          i = gSessions.erase(i);
        } else {
          ++i;
        }
      }
    }
  }
  for (auto& s : gone) {
    if (s->type == Session::Instr) {
      if (s->locked) {
        int lid = s->lid, err = 0;
        call(*s, DEVICE_UNLOCK, xdrInt, &lid, xdrInt, &err, kDefaultTmo);
      }
      closeLink(*s);
    }
  }
  return VI_SUCCESS;
}

ViStatus viGetAttribute(ViObject obj, ViAttr attr, void* value) {
  auto s = find(obj);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (!value) return VI_ERROR_SYSTEM_ERROR;
  bool io = s->type == Session::Socket || s->type == Session::Instr;
  switch (attr) {
    case VI_ATTR_TMO_VALUE: *static_cast<ViUInt32*>(value) = s->tmo; return VI_SUCCESS;
    case VI_ATTR_INTF_TYPE:
      if (!io) return VI_ERROR_NSUP_ATTR;
      *static_cast<uint16_t*>(value) = VI_INTF_TCPIP;
      return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN: *static_cast<uint16_t*>(value) = s->termEn; return VI_SUCCESS;
    case VI_ATTR_SEND_END_EN: *static_cast<uint16_t*>(value) = s->sendEnd; return VI_SUCCESS;
    case VI_ATTR_TERMCHAR: *static_cast<unsigned char*>(value) = s->termChar; return VI_SUCCESS;
    default: return VI_ERROR_NSUP_ATTR;
  }
}

ViStatus viSetAttribute(ViObject obj, ViAttr attr, ViAttrState value) {
  auto s = find(obj);
  if (!s) return VI_ERROR_INV_OBJECT;
  switch (attr) {
    // A negative time-out, as a signed caller writes it, means wait for ever.
    case VI_ATTR_TMO_VALUE: s->tmo = static_cast<int64_t>(value) < 0 || static_cast<ViUInt32>(value) == VI_TMO_INFINITE
                                         ? VI_TMO_INFINITE : static_cast<ViUInt32>(value);
      return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN: s->termEn = value != 0; return VI_SUCCESS;
    case VI_ATTR_SEND_END_EN: s->sendEnd = value != 0; return VI_SUCCESS;
    case VI_ATTR_TERMCHAR:
      if (value > 0xFF) return VI_ERROR_NSUP_ATTR_STATE;
      s->termChar = static_cast<unsigned char>(value);
      return VI_SUCCESS;
    default: return VI_ERROR_NSUP_ATTR;
  }
}

ViStatus viStatusDesc(ViObject, ViStatus status, char* desc) {
  static const std::map<ViStatus, const char*> texts = {
      {VI_SUCCESS, "VI_SUCCESS: Operation completed successfully."},
      {VI_SUCCESS_TERM_CHAR, "VI_SUCCESS_TERM_CHAR: The specified termination character was read."},
      {VI_SUCCESS_MAX_CNT, "VI_SUCCESS_MAX_CNT: The number of bytes read is equal to the input count."},
      {VI_ERROR_SYSTEM_ERROR, "VI_ERROR_SYSTEM_ERROR: Unknown system error."},
      {VI_ERROR_INV_OBJECT, "VI_ERROR_INV_OBJECT: The given session or object reference is invalid."},
      {VI_ERROR_RSRC_LOCKED, "VI_ERROR_RSRC_LOCKED: The resource is locked by another session."},
      {VI_ERROR_INV_EXPR, "VI_ERROR_INV_EXPR: Invalid expression specified for search."},
      {VI_ERROR_RSRC_NFOUND, "VI_ERROR_RSRC_NFOUND: Insufficient location information or resource not present."},
      {VI_ERROR_INV_RSRC_NAME, "VI_ERROR_INV_RSRC_NAME: Invalid resource reference specified."},
      {VI_ERROR_TMO, "VI_ERROR_TMO: Timeout expired before operation completed."},
      {VI_ERROR_NSUP_ATTR, "VI_ERROR_NSUP_ATTR: The specified attribute is not supported."},
      {VI_ERROR_NSUP_ATTR_STATE, "VI_ERROR_NSUP_ATTR_STATE: The attribute state is not supported."},
      {VI_ERROR_INV_LOCK_TYPE, "VI_ERROR_INV_LOCK_TYPE: The specified type of lock is not supported."},
      {VI_ERROR_SESN_NLOCKED, "VI_ERROR_SESN_NLOCKED: The session does not hold a lock."},
      {VI_ERROR_IO, "VI_ERROR_IO: Could not perform operation because of I/O error."},
      {VI_ERROR_CONN_LOST, "VI_ERROR_CONN_LOST: The connection for the given session has been lost."},
  };
  if (!desc) return VI_ERROR_SYSTEM_ERROR;
  auto it = texts.find(status);
  if (it != texts.end())
    std::snprintf(desc, 256, "%s", it->second);
  else
    std::snprintf(desc, 256, "Unknown status 0x%08X.", static_cast<unsigned>(status));
  return VI_SUCCESS;
}

ViStatus viLock(ViSession vi, ViAccessMode type, ViUInt32 timeout, const char*, char* accessKey) {
  auto s = find(vi);
  if (!s || (s->type != Session::Socket && s->type != Session::Instr)) return VI_ERROR_INV_OBJECT;
  if (type != VI_EXCLUSIVE_LOCK) return VI_ERROR_INV_LOCK_TYPE;
  if (accessKey) accessKey[0] = '\0';
  if (s->locked) return VI_SUCCESS;
  if (s->type == Session::Instr) {
    // The device's own time-out bounds the wait; a lock still held then is a time-out.
    LockParms p{s->lid, timeout ? 1 : 0, timeout == VI_TMO_INFINITE ? 0x7FFFFFFFu : timeout};
    int err = 0;
    ViStatus st = call(*s, DEVICE_LOCK, xdrLockParms, &p, xdrInt, &err, timeout);
    if (st != VI_SUCCESS) return st;
    if (err == kErrLocked) return VI_ERROR_TMO;
    if (err) return VI_ERROR_IO;
  } else {
    s->lockFd = ::open(s->lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (s->lockFd < 0) return VI_ERROR_SYSTEM_ERROR;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout == VI_TMO_INFINITE ? 0 : timeout);
    while (flock(s->lockFd, LOCK_EX | LOCK_NB) != 0) {
      if (timeout != VI_TMO_INFINITE && std::chrono::steady_clock::now() >= deadline) {
        ::close(s->lockFd);
        s->lockFd = -1;
        return VI_ERROR_TMO;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  s->locked = true;
  return VI_SUCCESS;
}

ViStatus viUnlock(ViSession vi) {
  auto s = find(vi);
  if (!s || (s->type != Session::Socket && s->type != Session::Instr)) return VI_ERROR_INV_OBJECT;
  if (!s->locked) return VI_ERROR_SESN_NLOCKED;
  s->locked = false;
  if (s->type == Session::Instr) {
    int lid = s->lid, err = 0;
    ViStatus st = call(*s, DEVICE_UNLOCK, xdrInt, &lid, xdrInt, &err, kDefaultTmo);
    return st != VI_SUCCESS ? st : deviceError(err);
  }
  ::close(s->lockFd);
  s->lockFd = -1;
  return VI_SUCCESS;
}

ViStatus viRead(ViSession vi, ViBuf buf, ViUInt32 count, ViUInt32* retCount) {
  auto s = find(vi);
  ViUInt32 dummy = 0;
  if (!retCount) retCount = &dummy;
  *retCount = 0;
  if (!s || (s->type != Session::Socket && s->type != Session::Instr)) return VI_ERROR_INV_OBJECT;
  if (count == 0) return VI_SUCCESS_MAX_CNT;
  return s->type == Session::Socket ? socketRead(*s, buf, count, retCount) : instrRead(*s, buf, count, retCount);
}

ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* retCount) {
  auto s = find(vi);
  ViUInt32 dummy = 0;
  if (!retCount) retCount = &dummy;
  *retCount = 0;
  if (!s || (s->type != Session::Socket && s->type != Session::Instr)) return VI_ERROR_INV_OBJECT;
  return s->type == Session::Socket ? socketWrite(*s, buf, count, retCount) : instrWrite(*s, buf, count, retCount);
}
