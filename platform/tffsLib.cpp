#include "platform/tffsLib.h"

#include <chrono>
#include <mutex>

#include "board/sysTffs.h"

int noOfDrives = 0;

namespace {

struct Table {
  std::recursive_mutex lock;
  bool registered = false;
  FLSocket sockets[DRIVES] = {};
  FLFlash flash[DRIVES] = {};
  bool identified[DRIVES] = {};
  FLMTDIdentify mtds[MTDS] = {};
  int noOfMTDs = 0;
};

Table& table() {
  static Table* t = new Table;
  return *t;
}

}  // namespace

FLSocket* flSocketOf(unsigned volNo) {
  return volNo < unsigned(noOfDrives) ? &table().sockets[volNo] : nullptr;
}

FLSocket* flSocketAdd() {
  Table& t = table();
  std::lock_guard g(t.lock);
  if (noOfDrives >= DRIVES) return nullptr;
  FLSocket* s = &t.sockets[noOfDrives];
  *s = FLSocket{};
  s->volNo = unsigned(noOfDrives++);
  return s;
}

FLStatus flRegisterMTD(FLMTDIdentify identify) {
  Table& t = table();
  std::lock_guard g(t.lock);
  if (t.noOfMTDs >= MTDS) return flTooManyComponents;
  t.mtds[t.noOfMTDs++] = identify;
  return flOK;
}

void flSetWindowBusWidth(FLSocket* socket, int width) { socket->window.busWidth = width; }
void flSetWindowSpeed(FLSocket* socket, int nsec) { socket->window.speed = nsec; }
void flSetWindowSize(FLSocket* socket, unsigned long sizeIn4KUnits) { socket->window.size = sizeIn4KUnits; }

UINT32 flMap(FLSocket* socket, CardAddress address) {
  if (socket == nullptr || address >= socket->window.size * 0x1000UL) return 0;
  return UINT32(socket->window.baseAddress * 0x1000UL + address);
}

unsigned long flMsecCounter() {
  using namespace std::chrono;
  return static_cast<unsigned long>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

FLStatus tffsDriveConfigure(int drive) {
  Table& t = table();
  std::lock_guard g(t.lock);
  if (!t.registered) {
    t.registered = true;
    flRegisterComponents();
  }
  FLSocket* s = drive >= 0 ? flSocketOf(unsigned(drive)) : nullptr;
  if (s == nullptr) return flUnknownMedia;
  if (s->initSocket && s->initSocket(s) != flOK) return flUnknownMedia;
  if (s->setWindow) s->setWindow(s);
  if (s->cardDetected && !s->cardDetected(s)) return flUnknownMedia;
  if (s->VCCon) s->VCCon(s);
  FLStatus status = flUnknownMedia;
  for (int i = 0; i < t.noOfMTDs && status != flOK; ++i) {
    FLFlash f{};
    f.socket = s;
    status = t.mtds[i](&f);
    if (status == flOK) t.flash[drive] = f;
  }
  t.identified[drive] = status == flOK;
  return status;
}

FLFlash* flFlashOf(int drive) {
  Table& t = table();
  std::lock_guard g(t.lock);
  return drive >= 0 && drive < DRIVES && t.identified[drive] ? &t.flash[drive] : nullptr;
}

FLStatus flGetPhysicalInfo(int drive, PhysicalInfo* info) {
  const FLFlash* f = flFlashOf(drive);
  if (f == nullptr || info == nullptr) return flUnknownMedia;
  info->type = f->type;
  info->unitSize = f->erasableBlockSize;
  info->mediaSize = f->chipSize * f->noOfChips;
  return flOK;
}

void flResetComponents() {
  Table& t = table();
  std::lock_guard g(t.lock);
  noOfDrives = 0;
  t.noOfMTDs = 0;
  t.registered = false;
  for (int i = 0; i < DRIVES; ++i) t.identified[i] = false;
}
