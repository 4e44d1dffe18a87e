#include "src/hardware/dapAssembly/dapShell.h"

#include "framework/logging.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr DAPMsg::MsgType kTestWord = 0x4000, kBlockSet = 0x4003, kBlockRead = 0x4004, kBlockReply = 0x8002,
                          kBlockWrite = 0x4005, kHostDmaReq = 0x400A, kHostDmaReply = 0x8004, kAcqDmaReq = 0x400B,
                          kAcqDmaReply = 0x8005;
constexpr UINT32 kTestWordValue = 0xDEADBEEF;
constexpr unsigned long kDmaStatWords = 12;
constexpr int kTestSectors = 64;
constexpr unsigned long kTestStride = 0x20000;

DAPHostToDSPCtrl* linkOf(int channel) {
  DAPAssemblyCtrl* ctrl = GetDAPCtrl(channel);
  return ctrl != nullptr ? &ctrl->link : nullptr;
}

DAPFlashDrv* flashOf(unsigned char channel) {
  DAPAssembly* board = GetDAPAssembly(channel);
  return board != nullptr ? board->GetFlashDrvHandle() : nullptr;
}

DAPMsg* newMessage(DAPMsg::MsgType type, unsigned long size) {
  DAPMsg* m = new (std::nothrow) DAPMsg(type, size);
  if (m != nullptr && !m->Created()) {
    delete m;
    return nullptr;
  }
  return m;
}

bool sendBlockSet(DAPHostToDSPCtrl* link, UINT32 address, UINT32 count) {
  DAPMsg* m = newMessage(kBlockSet, 2);
  if (m == nullptr) return false;
  m->data[0] = address;
  m->data[1] = count;
  return link->SendMessage(m);
}

// Sets the block, then sends `count` words: word i is fill(i).
template <typename Fill>
bool writeBlock(int channel, UINT32 address, UINT32 count, Fill fill) {
  DAPHostToDSPCtrl* link = linkOf(channel);
  if (link == nullptr || !sendBlockSet(link, address, count)) return false;
  DAPMsg* m = newMessage(kBlockWrite, count);
  if (m == nullptr) return false;
  for (UINT32 i = 0; i < count; ++i) m->data[i] = fill(i);
  return link->SendMessage(m);
}

// Exchanges `request` for `reply` and logs the 12 statistics words under `title`.
bool showDmaStatistics(DAPHostToDSPCtrl* link, DAPMsg::MsgType request, DAPMsg::MsgType reply, const char* title) {
  DAPMsg* m = newMessage(request, 0);
  if (m == nullptr || !link->RPCSendMessage(m, reply)) return false;
  if (m->size < kDmaStatWords) {  // a short reply holds no statistics to show
    delete m;
    return false;
  }
  const UINT32* w = m->data;
  corvid1_printf(1,
                 "%s\nlocked=%d, mode=%d, errCount=%d\nlinkIntCount=%d, linkLastInt=%d, linkSize =%d, linkNextTcb "
                 "=%d\nextIntCount =%d, extLastInt=%d, extSize=%d, extAddr=%d, extNextTcb=%d\n",
                 title, int(w[0]), int(w[1]), int(w[2]), int(w[3]), int(w[4]), int(w[5]), int(w[6]), int(w[7]),
                 int(w[8]), int(w[9]), int(w[10]), int(w[11]));
  delete m;
  return true;
}

}  // namespace

DAPAssemblyCtrl* GetDAPCtrl(int channel) { return DAPAssemblyCtrl::ForChannel(channel); }

DAPAssembly* GetDAPAssembly(unsigned char channel) {
  DAPAssemblyCtrl* ctrl = GetDAPCtrl(channel == 0 ? 0 : 1);
  return ctrl != nullptr ? ctrl->GetAssembly() : nullptr;
}

bool DAPHostToDSPCtrlTestTxMsg(int channel, DAPMsg::MsgType type) {
  DAPHostToDSPCtrl* link = linkOf(channel);
  if (link == nullptr) return false;
  DAPMsg* m = new (std::nothrow) DAPMsg(type);
  if (m == nullptr || !m->Created()) {
    delete m;
    return false;
  }
  if (type == kTestWord) m->data[0] = kTestWordValue;
  return link->SendMessage(m);
}

bool DAPHostToDSPCtrlTestRxMsg(int channel) {
  DAPHostToDSPCtrl* link = linkOf(channel);
  DAPMsg* m = nullptr;
  if (link == nullptr || !link->ReceiveMessage(m)) return false;
  corvid1_printf(4, "DAPHostToDSPCtrlTestRxMsg(): Received DSP message type 0x%08X.\n", unsigned(m->type));
  delete m;
  return true;
}

DAPMsg* DAPHostToDSPCtrlBlockMsgPeek(int channel, UINT32 address, UINT32 count) {
  DAPHostToDSPCtrl* link = linkOf(channel);
  if (link == nullptr || !sendBlockSet(link, address, count)) return nullptr;
  DAPMsg* m = newMessage(kBlockRead, 0);
  if (m == nullptr || !link->RPCSendMessage(m, kBlockReply)) return nullptr;
  return m;
}

bool DAPHostToDSPCtrlBlockMsgRead(int channel, UINT32 count) {
  DAPMsg* m = DAPHostToDSPCtrlBlockMsgPeek(channel, 0, count);
  if (m == nullptr) return false;
  bool ok = true;
  for (UINT32 i = 0; i < count && ok; ++i) {
    if (i >= m->size) {
      corvid1_printf(1, "DAPHostToDSPCtrlBlockMsgRead(): Reply holds %lu words, expected %lu.\n", m->size,
                     static_cast<unsigned long>(count));
      ok = false;
    } else if (m->data[i] != i) {
      corvid1_printf(1, "DAPHostToDSPCtrlBlockMsgRead(): Data error @ %d, (expected 0x%08X, received 0x%08X).\n",
                     int(i), unsigned(i), unsigned(m->data[i]));
      ok = false;
    }
  }
  if (ok) corvid1_printf(4, "DAPHostToDSPCtrlBlockMsgRead(): Data OK.\n");
  delete m;
  return true;
}

bool DAPHostToDSPCtrlBlockMsgWrite(int channel, UINT32 count) {
  return writeBlock(channel, 0, count, [](UINT32 i) { return i; });
}

bool DAPHostToDSPCtrlBlockMsgPoke(int channel, UINT32 address, UINT32 value, UINT32 count) {
  return writeBlock(channel, address, count, [value](UINT32 i) { return i == 0 ? value : 0; });
}

bool DAPHostToDSPCtrlBlockMsgTest(int channel, UINT32 count) {
  TbReading start{}, end{};
  tb_get(&start);
  if (!DAPHostToDSPCtrlBlockMsgWrite(channel, count)) return false;
  const bool read = DAPHostToDSPCtrlBlockMsgRead(channel, count);
  if (read) {
    tb_get(&end);
    const auto ticks = [](const TbReading& r) { return int64_t(uint64_t(r.upper) << 32 | r.lower); };
    corvid1_printf(1, "DAPHostToDSPCtrlBlockMsgTest():\n");
    tb_show_duration(ticks(end) - ticks(start), 0, 3);
  }
  return read;
}

bool DAPHostToDSPCtrlDisableInterrupt(int channel) {
  DAPHostToDSPCtrl* link = linkOf(channel);
  if (link == nullptr) return false;
  link->DisableInterrupt();
  return true;
}

bool DAPHostToDSPCtrlEnableInterrupt(int channel) {
  DAPHostToDSPCtrl* link = linkOf(channel);
  if (link == nullptr) return false;
  link->EnableInterrupt();
  return true;
}

bool DAPHostToDSPCtrlCopyImageToFlash(int channel, const char* fileName, unsigned long sector) {
  DAPHostToDSPCtrl* link = linkOf(channel);
  return link != nullptr && link->CopyImageToFlash(fileName, sector);
}

bool DAPHostToDSPCtrlLoadImageFromFlash(int channel) {
  DAPHostToDSPCtrl* link = linkOf(channel);
  return link != nullptr && link->LoadImageFromFlash();
}

bool DAPShowDMAInfo(int channel) {
  DAPHostToDSPCtrl* link = linkOf(channel);
  return link != nullptr && showDmaStatistics(link, kHostDmaReq, kHostDmaReply, "Host DMA:") &&
         showDmaStatistics(link, kAcqDmaReq, kAcqDmaReply, "Acq DMA:");
}

bool DAPShowDMAErrors(int channel) {
  DAPHostToDSPCtrl* link = linkOf(channel);
  if (link == nullptr) return false;
  const DAPHostToDSPCtrl::ErrorCounters e = link->GetErrorCounters();
  corvid1_printf(1,
                 "DMA errors:\nvirpt=%d, virptRetry=%d, readyForMsg=%d, readyForDMA=%d, abortDMA=%d, fifo=%d, "
                 "receive =%d\n",
                 int(e.virpt), int(e.virptRetry), int(e.readyForMsg), int(e.readyForDMA), int(e.abortDMA),
                 int(e.fifo), int(e.receive));
  return true;
}

void FlashByteWrite(unsigned char channel, unsigned long address, unsigned char data) {
  if (DAPFlashDrv* flash = flashOf(channel)) flash->testFlashByteWrite(address, data);
}

void FlashMultiByteProgram(unsigned char channel, unsigned long address, unsigned char first, unsigned char second,
                           unsigned char third) {
  if (DAPFlashDrv* flash = flashOf(channel)) flash->testFlashMultiByteProgram(address, first, second, third);
}

void FlashByteRead(unsigned char channel, unsigned long address) {
  if (DAPFlashDrv* flash = flashOf(channel)) flash->testFlashByteRead(address);
}

void FlashEraseSector(unsigned char channel, unsigned long first, unsigned long count) {
  if (DAPFlashDrv* flash = flashOf(channel)) flash->testFlashEraseSector(first, count);
}

void FlashEraseChip(unsigned char channel) {
  if (DAPFlashDrv* flash = flashOf(channel)) flash->testFlashEraseChip();
}

void FlashGetManuID(unsigned char channel) {
  if (DAPFlashDrv* flash = flashOf(channel)) corvid1_printf(1, "manufacturer ID is 0x%02X\n", flash->GetManufacturerID());
}

void FlashGetDeviceID(unsigned char channel) {
  if (DAPFlashDrv* flash = flashOf(channel)) corvid1_printf(1, "GetDeviceID() returns 0x%02X\n", flash->GetDeviceID());
}

void FlashTestAllSector(unsigned char channel, unsigned long offset) {
  for (int i = 0; i < kTestSectors; ++i) FlashMultiByteProgram(channel, i * kTestStride + offset, 0xAB, 0xCD, 0xEF);
}

// ---- the console ----

namespace {

using Args = std::vector<std::string>;

unsigned long number(const Args& a, size_t i) { return i < a.size() ? std::strtoul(a[i].c_str(), nullptr, 0) : 0; }
int channelArg(const Args& a) { return int(number(a, 1)); }
unsigned char channelByte(const Args& a) { return static_cast<unsigned char>(number(a, 1)); }
UINT32 word(const Args& a, size_t i) { return UINT32(number(a, i)); }
unsigned char byte(const Args& a, size_t i) { return static_cast<unsigned char>(number(a, i)); }

int answer(int fd, long value) {
  std::fflush(nullptr);
  char text[64];
  const int n = std::snprintf(text, sizeof text, "value = %ld = 0x%lx\n", value, static_cast<unsigned long>(value));
  ioWrite(fd, text, size_t(n));
  return int(value);
}

int shPeek(const Args& a, int fd) {
  DAPMsg* m = DAPHostToDSPCtrlBlockMsgPeek(channelArg(a), word(a, 2), word(a, 3));
  if (m == nullptr) return answer(fd, 0);
  for (unsigned long i = 0; i < m->size; ++i) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "0x%08X\n", unsigned(m->data[i]));
    ioWrite(fd, text, size_t(n));
  }
  const long words = long(m->size);
  delete m;
  return answer(fd, words);
}

struct Command {
  const char* name;
  ShellCommand run;
  const char* help;
};

const Command kCommands[] = {
    {"GetDAPCtrl", [](const Args& a, int fd) { return answer(fd, GetDAPCtrl(channelArg(a)) != nullptr); },
     "CH  1 when channel CH has a board controller"},
    {"DAPHostToDSPCtrlTestTxMsg",
     [](const Args& a, int fd) { return answer(fd, DAPHostToDSPCtrlTestTxMsg(channelArg(a), word(a, 2))); },
     "CH TYPE  send a DSP message of TYPE one-way"},
    {"DAPHostToDSPCtrlTestRxMsg",
     [](const Args& a, int fd) { return answer(fd, DAPHostToDSPCtrlTestRxMsg(channelArg(a))); },
     "CH  wait for the next DSP message and log its type"},
    {"DAPHostToDSPCtrlBlockMsgPeek", shPeek, "CH ADDRESS COUNT  read COUNT DSP words at ADDRESS"},
    {"DAPHostToDSPCtrlBlockMsgRead",
     [](const Args& a, int fd) { return answer(fd, DAPHostToDSPCtrlBlockMsgRead(channelArg(a), word(a, 2))); },
     "CH COUNT  read COUNT DSP words at 0 and check word i is i"},
    {"DAPHostToDSPCtrlBlockMsgWrite",
     [](const Args& a, int fd) { return answer(fd, DAPHostToDSPCtrlBlockMsgWrite(channelArg(a), word(a, 2))); },
     "CH COUNT  write the words 0 .. COUNT-1 at DSP address 0"},
    {"DAPHostToDSPCtrlBlockMsgPoke",
     [](const Args& a, int fd) {
       return answer(fd, DAPHostToDSPCtrlBlockMsgPoke(channelArg(a), word(a, 2), word(a, 3), word(a, 4)));
     },
     "CH ADDRESS VALUE COUNT  write COUNT DSP words at ADDRESS, VALUE first"},
    {"DAPHostToDSPCtrlBlockMsgTest",
     [](const Args& a, int fd) { return answer(fd, DAPHostToDSPCtrlBlockMsgTest(channelArg(a), word(a, 2))); },
     "CH COUNT  timed block write and read"},
    {"DAPHostToDSPCtrlDisableInterrupt",
     [](const Args& a, int fd) { return answer(fd, DAPHostToDSPCtrlDisableInterrupt(channelArg(a))); },
     "CH  disable the board's DSP interrupt"},
    {"DAPHostToDSPCtrlEnableInterrupt",
     [](const Args& a, int fd) { return answer(fd, DAPHostToDSPCtrlEnableInterrupt(channelArg(a))); },
     "CH  enable the board's DSP interrupt"},
    {"DAPHostToDSPCtrlCopyImageToFlash",
     [](const Args& a, int fd) {
       return answer(fd, DAPHostToDSPCtrlCopyImageToFlash(channelArg(a), a.size() > 2 ? a[2].c_str() : "",
                                                          number(a, 3)));
     },
     "CH FILE SECTOR  check an image file of the flash file system and program it from SECTOR"},
    {"DAPHostToDSPCtrlLoadImageFromFlash",
     [](const Args& a, int fd) { return answer(fd, DAPHostToDSPCtrlLoadImageFromFlash(channelArg(a))); },
     "CH  restart the DSP application from the board flash"},
    {"DAPShowDMAInfo", [](const Args& a, int fd) { return answer(fd, DAPShowDMAInfo(channelArg(a))); },
     "CH  log the DSP's DMA statistics"},
    {"DAPShowDMAErrors", [](const Args& a, int fd) { return answer(fd, DAPShowDMAErrors(channelArg(a))); },
     "CH  log the link's error counters"},
    {"FlashByteWrite",
     [](const Args& a, int fd) {
       FlashByteWrite(channelByte(a), number(a, 2), byte(a, 3));
       return answer(fd, 0);
     },
     "CH ADDRESS BYTE  raw byte store to the board flash"},
    {"FlashMultiByteProgram",
     [](const Args& a, int fd) {
       FlashMultiByteProgram(channelByte(a), number(a, 2), byte(a, 3), byte(a, 4), byte(a, 5));
       return answer(fd, 0);
     },
     "CH ADDRESS B1 B2 B3  program three bytes (no driver lock)"},
    {"FlashByteRead",
     [](const Args& a, int fd) {
       FlashByteRead(channelByte(a), number(a, 2));
       return answer(fd, 0);
     },
     "CH ADDRESS  read one flash byte"},
    {"FlashEraseSector",
     [](const Args& a, int fd) {
       FlashEraseSector(channelByte(a), number(a, 2), number(a, 3));
       return answer(fd, 0);
     },
     "CH FIRST COUNT  erase sectors (no driver lock)"},
    {"FlashEraseChip",
     [](const Args& a, int fd) {
       FlashEraseChip(channelByte(a));
       return answer(fd, 0);
     },
     "CH  erase the whole board flash"},
    {"FlashGetManuID",
     [](const Args& a, int fd) {
       FlashGetManuID(channelByte(a));
       return answer(fd, 0);
     },
     "CH  log the flash manufacturer id"},
    {"FlashGetDeviceID",
     [](const Args& a, int fd) {
       FlashGetDeviceID(channelByte(a));
       return answer(fd, 0);
     },
     "CH  log the flash device id"},
    {"FlashTestAllSector",
     [](const Args& a, int fd) {
       FlashTestAllSector(channelByte(a), number(a, 2));
       return answer(fd, 0);
     },
     "CH OFFSET  program AB CD EF at OFFSET in 64 blocks of 128 KB (no driver lock)"},
};

}  // namespace

void dapShellCommandsAdd() {
  for (const Command& c : kCommands) shellCommandAdd(c.name, c.run, c.help);
}
