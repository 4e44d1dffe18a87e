// The instrument manager's USBTMC/USB488 remote interface: it describes the USB device in one
// settings record, opens the USB instrument driver with it and runs the one connection task on
// the driver's stream. It also reports USB information and packet statistics and logs the
// driver's error, suspend/resume and activity notifications.
//
// The connected and remote flags are single words written by the notify task or the connection
// task and read anywhere; no lock guards them.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "manager/NoxRemote.h"
#include "src/usb/usbdrv.h"

struct Scpi_OpInfo;
using HapCode = int16_t;

class NoxUsbRemoteConnection : public NoxRemoteConnection {
 public:
  NoxUsbRemoteConnection(Drvr_Handle* driver, NoxManager* manager);
  ~NoxUsbRemoteConnection() override;
  void PreParse() override;
  virtual void ErrorNotify(long errNo, long operation, const char* text, unsigned char flag);
  virtual void SuspendResumeNotify(unsigned char suspended);
  virtual void ActivityNotify(long* flags);
  virtual HapCode PmtNotify(Scpi_OpInfo* opInfo, HapCode status);

  static void Error_Notify(int32_t errNo, int32_t operation, const char* text, uint8_t flag,
                           void* connection);
  static void SuspendResume_Notify(uint8_t suspended, void* connection);
  static void Activity_Notify(int32_t* flags, void* connection);
  static HapCode PMT_Notify(Scpi_OpInfo* opInfo, HapCode status, void* connection);

  int32_t IsConnected() const { return connected_.load(); }
  int32_t RemoteFlag() const { return remoteFlag_.load(); }
  void ClearRemoteFlag() { remoteFlag_.store(0); }
  // Spawns the connection task; false when it could not be spawned (logged).
  bool StartTask();

 protected:
  void TaskEnding() override;

 private:
  std::atomic<int32_t> connected_{0};
  std::atomic<int32_t> remoteFlag_{0};
};

class NoxUsbRemote : public NoxRemote {
 public:
  enum USB_SpeedStatus : int32_t { SpeedUnknown = 0, SpeedFull = 1, SpeedHigh = 2 };
  enum USB_ConnectionStatus : int32_t { NotConnected = 0, Connected = 1 };
  using USB_Info = NoxUsbInfo;
  struct USB_Stats {
    int32_t packetsIn;
    int32_t packetsOut;
  };

  static constexpr const char* RECOVERY_PRODUCT_STRING = "Q7732A";
  static constexpr const char* RECOVERY_SERIAL_NUMBER = "1234567890";

  // The USB identity the record carries (settings): vendor id, product id, manufacturer text
  // (copied). Defaults 0xF055, 0x7732, "Quantrel Technologies". Read by the constructor.
  static void SetIdentity(uint16_t vendorId, uint16_t productId, const char* manufacturer);

  explicit NoxUsbRemote(NoxManager* manager);
  ~NoxUsbRemote() override;
  // 0 on success or when already started, -1 when the driver cannot be opened.
  long Start(long inputBufferSize, long outputBufferSize);
  // The connection's stop result; 0 without a connection.
  long Stop();
  void GoToLocal() override;
  bool IsRemote() override;
  // 1 when filled; 0 for a null argument or without a connection.
  int GetInfo(USB_Info* info);
  int GetUsbInfo(USB_Info* info) override { return GetInfo(info); }
  int GetStats(USB_Stats* stats);
  USB_SpeedStatus SpeedStatus();
  USB_ConnectionStatus ConnectionStatus();
  static const char* SpeedStatus(USB_SpeedStatus status);
  static const char* ConnectionStatus(USB_ConnectionStatus status);
  void ShowInfo();
  void ShowStats();
  // 1 when the text is usable, 0 when null or holding a character the driver refuses.
  static int CheckForIllegalCharacters(const char* text);

  NoxUsbRemoteConnection* Connection() { return connection_; }
  // Called under the task lock by a connection whose task ends.
  void GoneConnection();
  const UsbProductData& ProductData() const { return ms_usbProductData; }

 private:
  static UsbProductData ms_usbProductData;
  NoxUsbRemoteConnection* connection_ = nullptr;
  char product_[41] = {};
  char serial_[33] = {};
  std::string manufacturer_;
};

extern NoxUsbRemote* noxUsbRemote;
void UsbRemoteShowInfo();
void UsbRemoteShowStats();
void UsbRemoteGoToLocal();
void UsbRemoteIsRemote();
