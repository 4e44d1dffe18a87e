// The tool's exchanges with a meter: each one short VISA connection with an exclusive lock.
#pragma once
#include <functional>
#include <string>

#include "platform/visa/visa_api.h"

struct Identity {
  bool dual = false;
  std::string model;    // "Q7731", "Q7732" or "Q5540"
  std::string family;   // "Q773x" or "Q554x"
  std::string product;  // "Q7732" or "Q5540"; part of the host image names
};

// The identity reply's model, or false for a meter the tool does not support.
bool identityFromReply(const std::string& reply, Identity& id);

class VisaExchanges {
public:
  using Sink = std::function<void(const std::string&)>;
  using Pause = std::function<void(int ms)>;
  // out takes the progress texts, err the "update:" messages; pause waits the given time.
  VisaExchanges(IVisa& visa, Sink out, Sink err, Pause pause);

  bool identityCheck(const std::string& resource, std::string& reply, Identity& id);
  // Reads board A's revision, and board B's when dual; a reply that is no number sets it to 0
  // and fails; a failed exchange leaves the revisions as they were.
  bool boardRevisions(const std::string& resource, bool dual, int& revA, int& revB);
  bool motherboardInfo(const std::string& resource, std::string& reply);
  bool startUpdate(const std::string& resource, bool upd2);
  void endUpdate(const std::string& resource, bool upd2);
  void reboot(const std::string& resource);
  // Sends one image file whole under tag; 0 success, 1 failure.
  int transferImage(const std::string& resource, const std::string& tag, const std::string& path, bool upd2);

  static constexpr ViUInt32 kQueryTimeout = 2000;
  static constexpr ViUInt32 kUpdateTimeout = 120000;
  static constexpr int kRebootPauseMs = 4000;
  static constexpr ViUInt32 kPieceSize = 4096;

private:
  struct Link {
    ViSession rm = 0, vi = 0;
  };
  bool open(const std::string& resource, Link& link);
  void close(Link& link);
  bool setup(Link& link, bool timeout, ViUInt32 ms, bool termChar);
  void statusLine(ViStatus st);
  void visaError(ViStatus st);
  bool send(Link& link, const std::string& text);
  bool receive(Link& link, size_t capacity, std::string& reply);
  bool query(Link& link, const std::string& text, size_t capacity, std::string& reply);
  int drainErrors(Link& link);

  IVisa& visa_;
  Sink out_, err_;
  Pause pause_;
};
