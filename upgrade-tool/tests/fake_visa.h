// A recording stand-in for the VISA library: every call becomes one line of calls, and reads
// answer from a table keyed by the last text written (a missing answer is a time-out).
#pragma once
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/visa/visa_api.h"

// Joins writes to reads through last_: a write stores its text there and the next read looks up
// the answer for it. Handles are fixed numbers, 1 for the resource manager, 2 for a session and 3
// for a find list, which is how close can name what it closed. Two calls leave no line in calls:
// statusDesc, and getAttribute for an attribute other than the interface type. Results that a test
// wants to force are set in the public fields beforehand.
class FakeVisa : public IVisa {
public:
  std::vector<std::string> calls;
  std::map<std::string, std::string> replies;               // answered every time
  std::map<std::string, std::deque<std::string>> once;      // answered once each, first
  ViStatus openStatus = VI_SUCCESS, lockStatus = VI_SUCCESS;
  std::vector<std::string> findNames;
  // Sizes and bytes pile up over all transfers of a test; nothing here clears them, so a test that
  // sends two images finds both in block.
  std::vector<size_t> pieceSizes;  // writes made while the end indicator was off
  std::string block;               // their bytes
  uint16_t intf = VI_INTF_TCPIP;

  // The lines of calls that start with prefix.
  std::vector<std::string> matching(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
  }
  std::vector<std::string> writes() const { return matching("write "); }

  ViStatus openDefaultRM(ViSession* rm) override {
    calls.push_back("openDefaultRM");
    *rm = 1;
    return VI_SUCCESS;
  }
  ViStatus findRsrc(ViSession, const char* expr, ViFindList* list, ViUInt32* count, char* desc) override {
    calls.push_back(std::string("findRsrc ") + expr);
    // findRsrc and findNext share this position: the first name is handed out here and findNext
    // continues from the second. A new search starts over.
    next_ = 0;
    *count = static_cast<ViUInt32>(findNames.size());
    if (findNames.empty()) return VI_ERROR_RSRC_NFOUND;
    *list = 3;
    std::snprintf(desc, VI_FIND_BUFLEN, "%s", findNames[next_++].c_str());
    return VI_SUCCESS;
  }
  ViStatus findNext(ViFindList, char* desc) override {
    calls.push_back("findNext");
    if (next_ >= findNames.size()) return VI_ERROR_RSRC_NFOUND;
    std::snprintf(desc, VI_FIND_BUFLEN, "%s", findNames[next_++].c_str());
    return VI_SUCCESS;
  }
  ViStatus open(ViSession, const char* name, ViAccessMode mode, ViUInt32 tmo, ViSession* vi) override {
    calls.push_back("open " + std::string(name) + " " + std::to_string(mode) + " " + std::to_string(tmo));
    *vi = 2;
    // The session number is filled in even when a test sets openStatus to an error, so the status
    // alone tells the caller that the open failed.
    return openStatus;
  }
  ViStatus close(ViObject obj) override {
    calls.push_back(obj == 1 ? "close rm" : obj == 2 ? "close vi" : "close list");
    return VI_SUCCESS;
  }
  ViStatus getAttribute(ViObject, ViAttr attr, void* value) override {
    if (attr != VI_ATTR_INTF_TYPE) return VI_ERROR_NSUP_ATTR;
    calls.push_back("get INTF_TYPE");
    *static_cast<uint16_t*>(value) = intf;
    return VI_SUCCESS;
  }
  ViStatus setAttribute(ViObject, ViAttr attr, ViAttrState value) override {
    const char* name = attr == VI_ATTR_TMO_VALUE     ? "TMO_VALUE"
                       : attr == VI_ATTR_TERMCHAR_EN ? "TERMCHAR_EN"
                       : attr == VI_ATTR_SEND_END_EN ? "SEND_END_EN"
                                                     : "?";
    // This attribute changes how write records: while it is 0, data counts as pieces of a block
    // instead of a command.
    if (attr == VI_ATTR_SEND_END_EN) sendEnd_ = value != 0;
    calls.push_back(std::string("set ") + name + " " + std::to_string(value));
    return VI_SUCCESS;
  }
  ViStatus statusDesc(ViObject, ViStatus status, char* desc) override {
    std::snprintf(desc, 256, "status %d", static_cast<int>(status));
    return VI_SUCCESS;
  }
  ViStatus lock(ViSession, ViAccessMode type, ViUInt32 tmo, const char*, char*) override {
    calls.push_back("lock " + std::to_string(type) + " " + std::to_string(tmo));
    return lockStatus;
  }
  ViStatus unlock(ViSession) override {
    calls.push_back("unlock");
    return VI_SUCCESS;
  }
  ViStatus read(ViSession, ViBuf buf, ViUInt32 count, ViUInt32* ret) override {
    calls.push_back("read " + std::to_string(count));
    std::string reply;
    auto q = once.find(last_);
    // The lookup goes from narrow to wide: the whole text in once, its first word in once, then
    // the same two in replies. "DIAG:UPD:INIT? HPAP,5000,5000" is thus answered under the key
    // "DIAG:UPD:INIT?". A queue that has run empty counts as no entry, so a test can give one
    // special answer and then fall back to the standing one.
    if (q == once.end() || q->second.empty()) q = once.find(last_.substr(0, last_.find(' ')));
    if (q != once.end() && !q->second.empty()) {
      reply = q->second.front();
      q->second.pop_front();
    } else if (replies.count(last_)) {
      reply = replies[last_];
    } else if (replies.count(last_.substr(0, last_.find(' ')))) {
      reply = replies[last_.substr(0, last_.find(' '))];
    } else {
      *ret = 0;
      return VI_ERROR_TMO;
    }
    *ret = static_cast<ViUInt32>(std::min<size_t>(count, reply.size()));
    // A reply longer than count is cut and the rest is not kept for a further read. No terminating
    // zero is added; the caller has to go by *ret.
    std::memcpy(buf, reply.data(), *ret);
    return VI_SUCCESS_TERM_CHAR;
  }
  ViStatus write(ViSession, ViConstBuf buf, ViUInt32 count, ViUInt32* ret) override {
    std::string text(reinterpret_cast<const char*>(buf), count);
    if (!sendEnd_) {
      pieceSizes.push_back(count);
      block += text;
      calls.push_back("piece " + std::to_string(count));
      // Image bytes would make a useless key, so a fixed name stands for the whole block.
      last_ = "<block>";
    } else {
      calls.push_back("write " + text);
      // The line end that closes a block, written with the end indicator on again, gives the key
      // "<block>\n", under which answerAsMeter holds the transfer's result. A "\n" after an
      // ordinary command is stored as it is.
      last_ = text == "\n" && last_ == "<block>" ? "<block>\n" : text;
    }
    *ret = count;
    return VI_SUCCESS;
  }

private:
  std::string last_;
  size_t next_ = 0;
  bool sendEnd_ = true;
};

// A meter that answers every query of the tool: a two-channel Q7732 with boards of revision 0.
inline void answerAsMeter(FakeVisa& v) {
  v.replies["*IDN?\n"] = "Quantrel Technologies,Q7732A,1234,A2.06.01\n";
  v.replies["DIAG:HW:DAP:REV?\n"] = "0\n";
  v.replies["DIAG2:HW:DAP:REV?\n"] = "0\n";
  // Hardware revision 2 is the lowest the sequence accepts. A release whose motherboard version is
  // "0101" counts as already installed on this meter.
  v.replies["DIAG:HW:INFO? MBOARD\n"] =
      "Name,Front panel and motherboard assembly,Serial Number,MB0001,Hardware Revision,2,"
      "Firmware Revision,0101\n";
  v.replies[":SYST:ERR?\n"] = "+0,\"No error\"\n";
  v.replies["<block>\n"] = "0\n";
  for (const char* upd : {"DIAG:UPD", "DIAG:UPD2"}) {
    // These keys have no line end because they are meant for the first-word lookup, which finds
    // them whatever arguments follow the query. Both command forms are answered, so a test can
    // raise a board revision to 1 without adding replies for them.
    v.replies[std::string(upd) + ":SSIZ?"] = "65536\n";
    v.replies[std::string(upd) + ":INIT?"] = "0\n";
  }
}
