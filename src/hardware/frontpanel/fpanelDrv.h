// Host side of the serial line to the front-panel processor ("/tyCo/1", 57600 baud, one frame
// per line). One driver object (a singleton) with a receive task "tFPanelDrv" that delivers key
// and knob events to a callback and hands replies to the one waiting requester. Callers reach
// every operation through the object's table. Results: 0 done; 1..0x1F the panel's error status;
// FP_ERR_TIMEOUT, FP_ERR_BAD_ARG, FP_ERR_RECOVERY, FP_ERR_IMAGE.
#pragma once
#include "platform/vxtypes.h"

constexpr UINT32 FP_ERR_TIMEOUT = 0x100;
constexpr UINT32 FP_ERR_BAD_ARG = 0x200;
constexpr UINT32 FP_ERR_RECOVERY = 0x400;
constexpr UINT32 FP_ERR_IMAGE = 0x800;

constexpr unsigned char FUNC_KEY_CODE = 0xA5;
constexpr unsigned char FUNC_KEY_CODE_REPEAT = 0xA6;
constexpr unsigned char FUNC_RPG_CW = 0xA7;
constexpr unsigned char FUNC_RPG_CCW = 0xA8;
constexpr unsigned char FUNC_RPG_SWITCH = 0x96;
constexpr unsigned char FUNC_INITIALIZED = 0x81;
constexpr unsigned char FUNC_POWER_ON_KEY = 0x85;
constexpr unsigned char FUNC_FW_DOWNLOAD = 0xA4;

// Event callback: (function code, value): a key code, a signed knob count or 0x80 for the switch.
using FpanelCallback = void (*)(unsigned int func, unsigned int value);

struct fpanelSelfTestRecord {
  UINT32 checksum;
  float supplyVolts;
  float refVolts;
  int keypadMatrixPassed;
  char keypadMatrixText[16];
  int intLogicResult;
  int lvdsGpi0;
};

struct fpanelInfoRecord {
  char field1[5];
  char field2[12];
  char serialNumber[12];
  char firmwareRev[5];
};

struct fpanelOnTimeRecord {
  UINT16 hours;
  UINT8 minutes;
  UINT8 seconds;
};

struct fpanelDrvPrivate;
struct fpanelDrv;
using FPD = fpanelDrv*;
using FpCodes = const unsigned char*;

struct fpanelDrv {
  fpanelDrvPrivate* priv;
  void (*start)(FPD, FpanelCallback callback, int priority);
  void (*setKeyCallback)(FPD, FpanelCallback callback);
  UINT32 (*init)(FPD);
  UINT32 (*firmwareRevision)(FPD, char* text);  // text: room for 254 characters and the NUL
  UINT32 (*powerOnKey)(FPD, unsigned char* key);
  UINT32 (*enableAllKeys)(FPD);
  UINT32 (*disableAllKeys)(FPD);
  UINT32 (*enableKey)(FPD, FpCodes codes, unsigned char count);
  UINT32 (*disableKey)(FPD, FpCodes codes, unsigned char count);
  UINT32 (*keyRepeatRate)(FPD, unsigned short ms);
  UINT32 (*keyRepeatDelay)(FPD, unsigned short ms);
  UINT32 (*enableKeyRepeat)(FPD, FpCodes codes, unsigned char count);
  UINT32 (*disableKeyRepeat)(FPD, FpCodes codes, unsigned char count);
  UINT32 (*enableKeyClicks)(FPD);
  UINT32 (*disableKeyClicks)(FPD);
  UINT32 (*soundBeeper)(FPD, unsigned short volume, unsigned short ms);
  UINT32 (*rpgGateTime)(FPD, unsigned short ms);
  UINT32 (*enableRpg)(FPD);
  UINT32 (*disableRpg)(FPD);
  UINT32 (*enableRpgSwitch)(FPD);
  UINT32 (*disableRpgSwitch)(FPD);
  UINT32 (*ledOn)(FPD, FpCodes codes, unsigned char count);
  UINT32 (*ledOff)(FPD, FpCodes codes, unsigned char count);
  UINT32 (*displayDutyCycle)(FPD, unsigned char percent);
  UINT32 (*displayThermVoltage)(FPD, float* volts);
  UINT32 (*enableLvds)(FPD);
  UINT32 (*disableLvds)(FPD);
  UINT32 (*lcdVccOn)(FPD);
  UINT32 (*lcdVccOff)(FPD);
  UINT32 (*selfTest)(FPD, fpanelSelfTestRecord* record);
  UINT32 (*errorStatus)(FPD, unsigned char* status);
  UINT32 (*fwUpdate)(FPD, const char* image, long size, bool noStart);
  UINT32 (*fwUpdateFromFile)(FPD, const char* path, bool noStart);
  UINT32 (*backlightOn)(FPD);
  UINT32 (*backlightOff)(FPD);
  UINT32 (*dutyCycleScale)(FPD, unsigned char percent);
  UINT32 (*clearOnTime)(FPD);
  UINT32 (*onTime)(FPD, fpanelOnTimeRecord* record);
  UINT32 (*readInfo)(FPD, fpanelInfoRecord* record);
  UINT32 (*setSerialNumber)(FPD, const char* serial);
  UINT32 (*diagAveraging)(FPD, unsigned char count);
  UINT32 (*diagTemperature)(FPD, float* celsius);
};

// The driver, created on first use; null when it could not be built.
FPD fpanelDrv_create();
// Ends the receive task (cancelling its pending read) and frees the driver.
void fpanelDrv_delete(FPD driver);
// Checks an Intel HEX image with CR LF line ends and puts a line feed after each record's
// checksum; false (logged) when it is unusable.
bool fpanelDrv_validateImage(char* image, long size);
// Replaces every reply wait by `ms` milliseconds (0: the protocol's own waits); for tests.
void fpanelDrvWaitSet(int ms);
