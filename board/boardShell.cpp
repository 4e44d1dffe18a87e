// The board's service routines, run by name from the debug console. Each prints what the routine
// prints (on the executable's standard output and error) and answers its result on the console
// as "value = N = 0xN".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/flashLib.h"
#include "board/fpgaLib.h"
#include "board/sysLib.h"
#include "board/updLib.h"
#include "platform/files.h"
#include "platform/shell.h"

namespace {

int answer(int outFd, int value) { return shellAnswer(outFd, value); }

unsigned int number(const std::vector<std::string>& args, size_t i) {
  return i < args.size() ? unsigned(std::strtoul(args[i].c_str(), nullptr, 0)) : 0;
}

const char* text(const std::vector<std::string>& args, size_t i) {
  return i < args.size() ? args[i].c_str() : "";
}

int shBootromLoad(const std::vector<std::string>& a, int fd) { return answer(fd, bootromLoad(text(a, 1))); }
int shFlashLoadFromFile(const std::vector<std::string>& a, int fd) {
  return answer(fd, flashLoadFromFile(text(a, 1), number(a, 2)));
}
int shFpgaLoad(const std::vector<std::string>& a, int fd) { return answer(fd, fpgaLoad(text(a, 1))); }
int shSysInfoShow(const std::vector<std::string>&, int fd) {
  sysInfoShow();
  return answer(fd, 0);
}
int shUpdShowAll(const std::vector<std::string>&, int fd) {
  updShowAll();
  return answer(fd, 0);
}
int shUpdTableShow(const std::vector<std::string>&, int fd) {
  updTableShow(nullptr);
  return answer(fd, 0);
}
// On the stored table: read, add, write back.
int shUpdAddEntry(const std::vector<std::string>& a, int fd) {
  unsigned char t[16];
  if (updTableGet(t) != 0) return answer(fd, -1);
  const int r = updAddEntry(number(a, 1), int(number(a, 2)), t);
  if (r == 0 && updTableSet(t) != 0) return answer(fd, -1);
  return answer(fd, r);
}
int shSysReset(const std::vector<std::string>& a, int fd) {
  answer(fd, 0);
  (void)a;
  sysReset();
  return 0;
}

}  // namespace

void flashShellCommandsAdd() {
  shellCommandAdd("bootromLoad", shBootromLoad, "FILE  program the boot ROM from FILE (.hex or .bin)");
  shellCommandAdd("flashLoadFromFile", shFlashLoadFromFile, "FILE ADDRESS  program FILE into the flash");
  shellCommandAdd("fpgaLoad", shFpgaLoad, "FILE  configure the host FPGA from FILE");
  shellCommandAdd("sysInfoShow", shSysInfoShow, "print the board information");
  shellCommandAdd("updShowAll", shUpdShowAll, "print the boot table and the images in flash");
  shellCommandAdd("updTableShow", shUpdTableShow, "print the boot table");
  shellCommandAdd("updAddEntry", shUpdAddEntry, "ADDRESS PRIORITY  record an image in the boot table");
  shellCommandAdd("sysReset", shSysReset, "reset the board");
}
