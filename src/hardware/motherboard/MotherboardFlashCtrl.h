// The motherboard FPGA's serial configuration device (524288 bytes), reprogrammed from the host by
// driving its pins by hand through the pin and direction registers of the host peripheral-bus
// block. An update erases the whole device, writes the image in 256-byte pages, reads it all back
// and compares, and runs that cycle at most twice. While it works the display is locked and the
// motherboard interrupt is off. All waits are busy waits.
#pragma once
#include "platform/semaphores.h"
#include "platform/vxtypes.h"

// What the programmer needs of the motherboard: its interrupt switched off, masked and back.
class MotherboardInterruptGate {
 public:
  virtual void DisableInterrupt() = 0;
  virtual void EnableInterrupt(bool clear) = 0;
  // Writes the interrupt-enable word and returns the old one.
  virtual unsigned short ConfigureInterruptPin(unsigned short mask) = 0;

 protected:
  ~MotherboardInterruptGate() = default;
};

class MotherboardFlashCtrl {
 public:
  static constexpr int kDeviceSize = 524288;
  static constexpr int kPageSize = 256;
  static constexpr unsigned char kDeviceId = 0x12;

  enum Error { errNone = 0, errTooLarge = 1, errNoDevice = 2, errEraseTimeout = 3, errPageTimeout = 4,
               errVerify = 5 };

  // The waits of an update; the defaults are the device's. Tests shorten them.
  struct Timing {
    int startDelayMs = 200;
    int eraseWaitMs = 5000;  // before the first status read
    int erasePollMs = 100;
    int erasePolls = 60;
    int pageWaitUs = 1500;
    int pagePollUs = 100;
    int pagePolls = 45;
  };
  static void SetTiming(const Timing& timing);
  static Timing GetTiming();

  MotherboardFlashCtrl(MotherboardInterruptGate* board, unsigned long pinRegister,
                       unsigned long directionRegister);
  ~MotherboardFlashCtrl();
  MotherboardFlashCtrl(const MotherboardFlashCtrl&) = delete;
  MotherboardFlashCtrl& operator=(const MotherboardFlashCtrl&) = delete;

  // Programs an image in memory; takes the buffer (array new) and frees it whatever the result.
  bool Update(unsigned char* image, int size, bool restoreInterrupt);
  // Programs the image in a file of the flash file system.
  bool Update(const char* path, bool restoreInterrupt);
  int GetLastError() const { return lastError; }

 private:
  bool CopyImageToRAM(const char* path);
  bool ProgramDevice(bool restoreInterrupt);
  bool ProgramAttempt();
  bool WaitErase();
  bool WaitPage();

  void SetPins(UINT16 mask, bool on);
  void Select(bool on);
  void WriteByte(UINT8 b, bool lsbFirst);
  UINT8 ReadByte(bool lsbFirst);
  void Command(UINT8 code);
  UINT8 ReadStatus();
  UINT8 ReadId();

  MotherboardInterruptGate* board;
  SEM_ID lock;
  unsigned long pinReg;
  unsigned long dirReg;
  int imageSize = 0;
  unsigned char* imageData = nullptr;
  int lastError = errNone;
};

// Shell command: logs the last error code of the motherboard's controller; `path` is not used.
void MBFlashUpdate(const char* path);
// The controller the shell command uses (the motherboard sets its own when it is built).
void MBFlashCtrlSet(MotherboardFlashCtrl* ctrl);
