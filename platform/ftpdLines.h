// The FTP server's reading of its control connection: received bytes cut into command lines, a
// line split into its verb and argument, the names and the PORT argument a client sends.
#pragma once
#include <netinet/in.h>

#include <cstddef>
#include <string>

// What FtpdLineBuffer::next found.
enum class FtpdLine {
  None,      // no complete line yet: more bytes are needed
  Command,   // a command line (without its line end), not empty
  Skipped,   // an empty line, or the end of a line whose start was dropped
  TooLong,   // a whole line longer than FTPD_LINE_MAX bytes with its line end
  Overflow,  // FTPD_LINE_MAX bytes without a line end: they and the rest of the line are dropped
};

class FtpdLineBuffer {
 public:
  void append(const char* data, size_t length) { buffer_.append(data, length); }
  // The next line ended by LF (a CR before it is dropped).
  FtpdLine next(std::string& line);
  // Bytes of an unfinished line are held (or being dropped).
  bool pending() const { return !buffer_.empty() || discarding_; }

 private:
  std::string buffer_;
  bool discarding_ = false;
};

// The verb (upper case) and the argument (after the first space) of a command line.
void ftpdSplitCommand(const std::string& line, std::string& verb, std::string& argument);

// The firmware name of a client's name taken from the directory `cwd`; false when it would leave
// `home` (a ".." component, or an absolute name outside it).
bool ftpdResolveName(const std::string& cwd, const std::string& home, const std::string& name, std::string& out);

// PORT's argument h1,h2,h3,h4,p1,p2 (each 0-255); false for any other text.
bool ftpdParsePort(const std::string& argument, sockaddr_in& out);
