#include "upgrade-tool/exchanges.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <vector>

namespace {

constexpr int kMaxQueueReads = 100;  // an error queue is finite; a meter that never empties it is

// A decimal integer at the start of reply (after blanks); false when there is none.
bool decimal(const std::string& reply, long& value) {
  const char* s = reply.c_str();
  char* end = nullptr;
  errno = 0;
  value = std::strtol(s, &end, 10);
  return end != s && errno == 0;
}

std::string format(const char* fmt, const std::string& a) {
  std::vector<char> buf(a.size() + 128);
  std::snprintf(buf.data(), buf.size(), fmt, a.c_str());
  return buf.data();
}

struct Model {
  const char* prefix[2];
  bool dual;
  const char *model, *family, *product;
};
const Model kModels[] = {
    {{"Morvane Technologies,Q7732", "Quantrel Technologies,Q7732"}, true, "Q7732", "Q773x", "Q7732"},
    {{"Morvane Technologies,Q7731", "Quantrel Technologies,Q7731"}, false, "Q7731", "Q773x", "Q7732"},
    {{"Morvane Technologies,Q5540", "Quantrel Technologies,Q5540"}, true, "Q5540", "Q554x", "Q5540"},
};

}  // namespace

bool identityFromReply(const std::string& reply, Identity& id) {
  for (const Model& m : kModels)
    for (const char* p : m.prefix)
      if (reply.compare(0, std::string(p).size(), p) == 0) {
        id = Identity{m.dual, m.model, m.family, m.product};
        return true;
      }
  return false;
}

VisaExchanges::VisaExchanges(IVisa& visa, Sink out, Sink err, Pause pause)
    : visa_(visa), out_(std::move(out)), err_(std::move(err)), pause_(std::move(pause)) {}

void VisaExchanges::statusLine(ViStatus st) {
  char desc[256] = {};
  visa_.statusDesc(0, st, desc);
  char line[400];
  std::snprintf(line, sizeof line, "VISA error: %d - %s\n", static_cast<int>(st), desc);
  err_(line);
}

void VisaExchanges::visaError(ViStatus st) {
  if (st == VI_ERROR_TMO)
    err_("Command timed out!\n");
  else
    statusLine(st);
}

bool VisaExchanges::open(const std::string& resource, Link& link) {
  ViStatus st = visa_.openDefaultRM(&link.rm);
  if (st < VI_SUCCESS) {
    err_("update: viOpenDefaultRM failed\n");
    statusLine(st);
    return false;
  }
  st = visa_.open(link.rm, resource.c_str(), VI_NO_LOCK, 0, &link.vi);
  if (st < VI_SUCCESS) {
    err_("update: viOpen failed\n");
    statusLine(st);
    visa_.close(link.rm);
    return false;
  }
  st = visa_.lock(link.vi, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr);
  if (st < VI_SUCCESS) {
    if (st == VI_ERROR_TMO) {
      err_("update: Device locked by another process.\n");
    } else {
      err_("update: viLock failed\n");
      statusLine(st);
    }
    visa_.close(link.vi);
    visa_.close(link.rm);
    return false;
  }
  return true;
}

void VisaExchanges::close(Link& link) {
  visa_.unlock(link.vi);
  visa_.close(link.vi);
  visa_.close(link.rm);
}

bool VisaExchanges::setup(Link& link, bool timeout, ViUInt32 ms, bool termChar) {
  ViStatus st = VI_SUCCESS;
  if (timeout) st = visa_.setAttribute(link.vi, VI_ATTR_TMO_VALUE, ms);
  if (st >= VI_SUCCESS && termChar) {
    uint16_t intf = 0;
    st = visa_.getAttribute(link.vi, VI_ATTR_INTF_TYPE, &intf);
    if (st >= VI_SUCCESS && intf == VI_INTF_TCPIP) st = visa_.setAttribute(link.vi, VI_ATTR_TERMCHAR_EN, 1);
  }
  if (st < VI_SUCCESS) visaError(st);
  return st >= VI_SUCCESS;
}

bool VisaExchanges::send(Link& link, const std::string& text) {
  ViUInt32 n = 0;
  ViStatus st = visa_.write(link.vi, reinterpret_cast<ViConstBuf>(text.data()),
                            static_cast<ViUInt32>(text.size()), &n);
  if (st < VI_SUCCESS) {
    visaError(st);
    return false;
  }
  return n == text.size();
}

bool VisaExchanges::receive(Link& link, size_t capacity, std::string& reply) {
  std::vector<unsigned char> buf(capacity);
  ViUInt32 n = 0;
  ViStatus st = visa_.read(link.vi, buf.data(), static_cast<ViUInt32>(capacity), &n);
  if (st < VI_SUCCESS) {
    visaError(st);
    return false;
  }
  reply.assign(reinterpret_cast<const char*>(buf.data()), n);
  return true;
}

bool VisaExchanges::query(Link& link, const std::string& text, size_t capacity, std::string& reply) {
  return send(link, text) && receive(link, capacity, reply);
}

int VisaExchanges::drainErrors(Link& link) {
  int first = 0;
  for (int i = 0; i < kMaxQueueReads; ++i) {
    std::string reply;
    if (!query(link, ":SYST:ERR?\n", 256, reply)) return 0;
    long number = 0;
    if (!decimal(reply, number) || number == 0) break;
    if (i == 0) first = static_cast<int>(number);
    err_("update: SCPI error - " + reply);
  }
  return first;
}

bool VisaExchanges::identityCheck(const std::string& resource, std::string& reply, Identity& id) {
  Link link;
  if (!open(resource, link)) return false;
  bool ok = setup(link, true, kQueryTimeout, true) && query(link, "*IDN?\n", 255, reply);
  close(link);
  return ok && identityFromReply(reply, id);
}

bool VisaExchanges::boardRevisions(const std::string& resource, bool dual, int& revA, int& revB) {
  Link link;
  if (!open(resource, link)) return false;
  bool ok = setup(link, true, kQueryTimeout, true);
  const char* queries[2] = {"DIAG:HW:DAP:REV?\n", "DIAG2:HW:DAP:REV?\n"};
  int* revs[2] = {&revA, &revB};
  for (int i = 0; ok && i < (dual ? 2 : 1); ++i) {
    std::string reply;
    ok = query(link, queries[i], 511, reply);
    if (!ok) break;
    long value = 0;
    if (!decimal(reply, value)) {
      err_(format("update: illegal board revision reported '%s'\n", reply));
      *revs[i] = 0;
      ok = false;
    } else {
      *revs[i] = static_cast<int>(value);
    }
  }
  close(link);
  return ok;
}

bool VisaExchanges::motherboardInfo(const std::string& resource, std::string& reply) {
  Link link;
  if (!open(resource, link)) return false;
  bool ok = setup(link, true, kQueryTimeout, true) && query(link, "DIAG:HW:INFO? MBOARD\n", 255, reply);
  close(link);
  return ok;
}

bool VisaExchanges::startUpdate(const std::string& resource, bool upd2) {
  Link link;
  if (!open(resource, link)) return false;
  bool ok = setup(link, true, kUpdateTimeout, true) && send(link, "*cls\n") &&
            send(link, upd2 ? "DIAG:UPD2:STARt\n" : "DIAG:UPD:STARt\n");
  if (ok) drainErrors(link);
  close(link);
  return ok;
}

void VisaExchanges::endUpdate(const std::string& resource, bool upd2) {
  Link link;
  if (!open(resource, link)) return;
  send(link, upd2 ? "DIAG:UPD2:END\n" : "DIAG:UPD:END\n");
  close(link);
}

void VisaExchanges::reboot(const std::string& resource) {
  Link link;
  if (!open(resource, link)) return;
  pause_(kRebootPauseMs);
  send(link, "DIAG:HW:HOST:REBoot\n");
  close(link);
}

int VisaExchanges::transferImage(const std::string& resource, const std::string& tag,
                                 const std::string& path, bool upd2) {
  const std::string upd = upd2 ? "DIAG:UPD2" : "DIAG:UPD";
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    err_(format("update: can't open file '%s'\n", path));
    return 1;
  }
  file.seekg(0, std::ios::end);
  std::streamoff length = file.tellg();
  file.seekg(0, std::ios::beg);
  if (length <= 0 || length > 0x7FFFFFFF - 64) {
    char line[600];
    std::snprintf(line, sizeof line, "update: file '%s' length is %ld\n", path.c_str(), static_cast<long>(length));
    err_(line);
    return 1;
  }
  Link link;
  if (!open(resource, link)) return 1;
  std::string reply;
  long value = 0;
  bool ok = setup(link, false, 0, true) && send(link, "DIAG:SCPI:DEBUG ON\n") && send(link, "*cls\n") &&
            query(link, upd + ":SSIZ? " + tag + "\n", 511, reply);
  if (ok && !decimal(reply, value)) err_(format("update: illegal sector size reported '%s'\n", reply));
  std::vector<char> buffer;
  if (ok) {
    try {
      buffer.resize(static_cast<size_t>(length) + 64);
    } catch (const std::bad_alloc&) {
      err_("update: failed to allocate buffer\n");
      ok = false;
    }
  }
  if (!ok) {
    close(link);
    return 1;
  }

  // From here on every failure ends the image on the meter with DONE.
  const std::string len = std::to_string(length);
  bool sent = setup(link, true, kUpdateTimeout, false) &&
              query(link, upd + ":INIT? " + tag + "," + len + "," + len + "\n", 511, reply);
  if (sent) {
    if (!decimal(reply, value)) {
      err_(format("update: illegal error return '%s'\n", reply));
      sent = false;
    } else if (value != 0) {
      sent = false;
    }
    // Drained whatever the reply said: the queued errors tell why the meter refused the image.
    if (drainErrors(link) != 0) sent = false;
  }
  long bytesSent = 0;
  if (sent) {
    std::string header = upd + ":BLOC? #" + std::to_string(len.size()) + len;
    header.copy(buffer.data(), header.size());
    file.read(buffer.data() + header.size(), length);
    if (file.gcount() != length) {
      err_("update: failed to read image file\n");
      sent = false;
    } else {
      out_("Sending file, please wait.\n");
      size_t total = header.size() + static_cast<size_t>(length);
      ViStatus st = visa_.setAttribute(link.vi, VI_ATTR_SEND_END_EN, 0);
      if (st < VI_SUCCESS) {
        visaError(st);
        sent = false;
      }
      for (size_t at = 0; sent && at < total;) {
        ViUInt32 piece = static_cast<ViUInt32>(std::min<size_t>(kPieceSize, total - at));
        ViUInt32 n = 0;
        st = visa_.write(link.vi, reinterpret_cast<ViConstBuf>(buffer.data() + at), piece, &n);
        if (st < VI_SUCCESS) visaError(st);
        if (st < VI_SUCCESS || n != piece) sent = false;
        at += n;
        bytesSent += n;
      }
      st = visa_.setAttribute(link.vi, VI_ATTR_SEND_END_EN, 1);
      if (sent && st < VI_SUCCESS) {
        visaError(st);
        sent = false;
      }
      sent = sent && send(link, "\n") && receive(link, 511, reply) &&
             decimal(reply, value) && value == 0;
    }
  }
  if (sent) {
    char line[64];
    std::snprintf(line, sizeof line, "Bytes sent = %ld.\n", bytesSent);
    out_(line);
    out_("Programming flash, please wait.\n");
    if (drainErrors(link) != 0) sent = false;
  }
  send(link, upd + ":DONE\n");
  if (!sent) out_("\nUpdate failed.  Please re-run the application.\n");
  close(link);
  return sent ? 0 : 1;
}
