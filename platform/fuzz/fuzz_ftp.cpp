// The control connection's bytes go block by block through the server's line buffer; each command
// line is split into verb and argument, a PORT argument parsed, any other argument resolved as a
// name from the current directory (which CWD moves). The entry aborts where a result breaks what
// the server relies on: lines without line ends and within the length limit, names inside the
// home directory without empty, "." or ".." components, a parsed PORT argument that prints back.
#include "platform/fuzz/fuzz_ftp.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ftpd.h"
#include "platform/ftpdLines.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void run(const std::string& line, const std::string& home, std::string& cwd) {
  check(!line.empty() && line.find('\n') == std::string::npos && line.size() + 1 <= FTPD_LINE_MAX);
  std::string verb, argument;
  ftpdSplitCommand(line, verb, argument);
  check(verb.size() <= line.size() && verb.find(' ') == std::string::npos);
  for (size_t i = 0; i < verb.size(); ++i)
    check(verb[i] == static_cast<char>(std::toupper(static_cast<unsigned char>(line[i]))));
  if (verb == "PORT") {
    sockaddr_in to{};
    if (!ftpdParsePort(argument, to)) return;
    const uint32_t h = ntohl(to.sin_addr.s_addr);
    const unsigned p = ntohs(to.sin_port);
    unsigned v[6];
    check(std::sscanf(argument.c_str(), "%u,%u,%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6);
    check(v[0] == h >> 24 && v[1] == ((h >> 16) & 0xFF) && v[2] == ((h >> 8) & 0xFF) && v[3] == (h & 0xFF) &&
          v[4] == p >> 8 && v[5] == (p & 0xFF));
    return;
  }
  if (argument.empty()) return;
  std::string name;
  if (!ftpdResolveName(cwd, home, argument, name)) return;
  check(name == home || name.rfind(home + "/", 0) == 0);
  check(name.find("//") == std::string::npos && name.find('\\') == std::string::npos);
  check(name.find("/./") == std::string::npos && name.find("/../") == std::string::npos);
  auto endsWith = [&](const std::string& tail) {
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  check(!endsWith("/.") && !endsWith("/.."));
  if (verb == "CWD" || verb == "XCWD") cwd = name;
}

}  // namespace

int fuzzFtpCommands(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string home = "/tffs";
  std::string cwd = home;
  FtpdLineBuffer lines;
  std::string line;
  const size_t block = data[0] % 64 + 1;
  bool overflowed = false;
  for (size_t at = 1; at < size;) {
    const size_t n = std::min(block, size - at);
    lines.append(reinterpret_cast<const char*>(data + at), n);
    at += n;
    for (FtpdLine found; (found = lines.next(line)) != FtpdLine::None;) {
      if (found == FtpdLine::Overflow) {
        check(!overflowed && lines.pending());
        overflowed = true;
        continue;
      }
      // A line dropped after an overflow ends as a skipped one.
      if (overflowed) check(found == FtpdLine::Skipped);
      overflowed = false;
      if (found == FtpdLine::Command) run(line, home, cwd);
    }
  }
  return 0;
}
