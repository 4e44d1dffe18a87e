// The USB remote interface of the instrument manager and its one connection.
#include "manager/servers/NoxUsbRemote.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "board/nvRam.h"
#include "framework/logging.h"
#include "framework/memmgr.h"
#include "framework/scpi/scpi.h"
#include "framework/semeval/fcode.h"
#include "generated/fcodes/fcodes.h"
#include "manager/NoxManager.h"
#include "platform/tasks.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

// Runs the instrument's USB port: a server object fills one static device record, opens the USB
// driver with it and gives the driver to a connection whose spawned task parses the traffic.
// Driver and parser callbacks return through static functions that take the connection as last
// argument, then log or set its atomic flags. The task can end by itself and clear the server's
// connection pointer, so Stop() and the queries read that pointer under the task lock and make
// driver calls after releasing it. SetIdentity() affects only servers constructed after it.
NoxUsbRemote* noxUsbRemote = nullptr;
UsbProductData NoxUsbRemote::ms_usbProductData{};

namespace {

// Guards the three settings below as one set, so a constructor cannot pair the vendor id of one
// SetIdentity() call with the product id of another.
std::mutex g_identityMutex;
uint16_t g_vendorId = 0xF055;
uint16_t g_productId = 0x7732;
std::string g_manufacturer = "Quantrel Technologies";

// Reads one status word from the driver, selected by the code; the second field of the block stays
// 0. Callers release the task lock first, because the query enters the driver.
Drvr_Word driverStatus(Drvr_Handle* driver, int32_t code) {
  const Drvr_CtrlBlock block{code, 0};
  return driver->vectors->status(driver, &block);
}

// Task lock held for the scope; nothing inside may wait on a driver.
struct TaskLockGuard {
  // TaskEnding() takes the same lock, so a connection found under this guard cannot be dropped
  // from the server until the guard goes out of scope.
  TaskLockGuard() { taskLock(); }
  ~TaskLockGuard() { taskUnlock(); }
};

}  // namespace

// ---- connection ----

NoxUsbRemoteConnection::NoxUsbRemoteConnection(Drvr_Handle* driver, NoxManager* manager)
    : NoxRemoteConnection(driver, manager, connTypeOfDriver(driver), "Usb", usbTeeHrIndex) {}

NoxUsbRemoteConnection::~NoxUsbRemoteConnection() {}

// The comparison with this leaves the server alone when Stop() has already cleared the pointer or
// when another connection has become the current one.
void NoxUsbRemoteConnection::TaskEnding() {
  // The server forgets a connection whose task ends, before the object goes.
  TaskLockGuard hold;
  if (noxUsbRemote && noxUsbRemote->Connection() == this) noxUsbRemote->GoneConnection();
}

// Separate from the constructor so that Start() can store the connection before its task exists; a
// task that ends at once then still finds itself in the server and clears the pointer. After a
// successful spawn the object may already be gone, so no member is touched past that point.
bool NoxUsbRemoteConnection::StartTask() {
  const int tid = taskSpawn(ConnectionName(), noxConnectionPriority, 0, noxConnectionStackSize,
                            &NoxRemoteConnection::Handle_Connection,
                            reinterpret_cast<_Vx_usr_arg_t>(this));
  if (tid == ERROR) {
    corvid1_printf(1, "NoxUsbRemoteConnection::NoxUsbRemoteConnection(): taskSpawn() call "
                      "failed.\n");
    return false;
  }
  return true;
}

// Each registration passes this as the argument that the static functions cast back to a
// connection, so the type handed over here and the type cast to there must stay the same. The
// parser callback is skipped when there is no manager or no parser; the driver notifications do
// not depend on either.
void NoxUsbRemoteConnection::PreParse() {
  Drvr_Handle* driver = DrvrHandle();
  driver->registerFunction(driver, DRVR_NAME_ERROR, reinterpret_cast<Drvr_Routine>(&Error_Notify),
                           this);
  driver->registerFunction(driver, DRVR_NAME_SUSPENDRESUME,
                           reinterpret_cast<Drvr_Routine>(&SuspendResume_Notify), this);
  driver->registerFunction(driver, DRVR_NAME_ACTIVITY,
                           reinterpret_cast<Drvr_Routine>(&Activity_Notify), this);
  if (NoxManagerHandle())
    if (Scpi_Handle* parser = NoxManagerHandle()->GetScpiLpHandle(this))
      parser->registerCallback(parser, "PMTNotify", reinterpret_cast<Nox_Function>(&PMT_Notify),
                               this);
}

// Sorts the driver's error number into a text and a log level and does nothing else; no state
// changes. For example, 12 is logged as non-critical at level 3, 33 as a DCAS or MEPE error at
// level 4, and 2 falls to the default as critical, also at level 3.
void NoxUsbRemoteConnection::ErrorNotify(long errNo, long operation, const char* text,
                                         unsigned char) {
  const char* kind;
  int level = 3;
  switch (errNo) {
    case 0: kind = "Unknown error"; break;
    case 1: case 5: case 6: case 8: case 11: case 12: case 21: case 29: case 36:
      kind = "Non-critical error";
      break;
    case 32: case 33: case 34: case 35:
      kind = "DCAS or MEPE error";
      level = 4;
      break;
    default: kind = "Critical error"; break;
  }
  corvid1_printf(level, "NoxUsbRemoteConnection::ErrorNotify(): %s: (%s), (errNo=%d), "
                        "(operation=%d)\n",
                 kind, text ? text : "", static_cast<int>(errNo), static_cast<int>(operation));
}

// The sole writer of connected_, which starts at 0: ConnectionStatus() therefore reports
// NotConnected for a running connection until the first resume arrives.
void NoxUsbRemoteConnection::SuspendResumeNotify(unsigned char suspended) {
  if (suspended) {
    connected_.store(0);
    corvid1_printf(3, "NoxUsbRemoteConnection::SuspendResumeNotify(): Suspended.\n");
  } else {
    connected_.store(1);
    corvid1_printf(3, "NoxUsbRemoteConnection::SuspendResumeNotify(): Resumed.\n");
  }
}

void NoxUsbRemoteConnection::ActivityNotify(long* flags) {
  corvid1_printf(3, "NoxUsbRemoteConnection::ActivityNotify(): flag=0x%X.\n",
                 static_cast<unsigned>(flags ? *flags : 0));
}

// Any operation except the one with FCOD_local_serial marks the interface remote, and so does a
// call without an operation, whose fcode is null here. The excepted operation leaves the flag as
// it was; only ClearRemoteFlag() resets it. The incoming status is ignored.
HapCode NoxUsbRemoteConnection::PmtNotify(Scpi_OpInfo* opInfo, HapCode) {
  const Se_FcodeBodyS* fcode = opInfo && opInfo->operation ? opInfo->operation->fcode : nullptr;
  if (fcode != FCOD_local_serial) remoteFlag_.store(1);
  return hap_OK;
}

void NoxUsbRemoteConnection::Error_Notify(int32_t errNo, int32_t operation, const char* text,
                                          uint8_t flag, void* connection) {
  static_cast<NoxUsbRemoteConnection*>(connection)->ErrorNotify(errNo, operation, text, flag);
}
void NoxUsbRemoteConnection::SuspendResume_Notify(uint8_t suspended, void* connection) {
  static_cast<NoxUsbRemoteConnection*>(connection)->SuspendResumeNotify(suspended);
}
void NoxUsbRemoteConnection::Activity_Notify(int32_t* flags, void* connection) {
  // The driver passes a 32-bit word while the method takes a long, which is wider on some
  // platforms, so the value is copied instead of casting the pointer. A change made through the
  // pointer would stay in this local.
  long word = flags ? *flags : 0;
  static_cast<NoxUsbRemoteConnection*>(connection)->ActivityNotify(&word);
}
HapCode NoxUsbRemoteConnection::PMT_Notify(Scpi_OpInfo* opInfo, HapCode status,
                                           void* connection) {
  return static_cast<NoxUsbRemoteConnection*>(connection)->PmtNotify(opInfo, status);
}

// ---- server ----

void NoxUsbRemote::SetIdentity(uint16_t vendorId, uint16_t productId, const char* manufacturer) {
  // A null manufacturer is stored as empty text, because assigning a null pointer to a std::string
  // is undefined.
  std::lock_guard<std::mutex> g(g_identityMutex);
  g_vendorId = vendorId;
  g_productId = productId;
  g_manufacturer = manufacturer ? manufacturer : "";
}

// Fills the static record from the driver's defaults and then overrides the identity fields. The
// record belongs to the class, not to the object, so constructing another server rewrites it.
NoxUsbRemote::NoxUsbRemote(NoxManager* manager) : NoxRemote(manager) {
  UsbProductData& pd = ms_usbProductData;
  pd = usb_defaultProductData();
  {
    std::lock_guard<std::mutex> g(g_identityMutex);
    pd.idVendor = g_vendorId;
    pd.idProduct = g_productId;
    manufacturer_ = g_manufacturer;
  }
  // The record points at the server's own copy, which a later change of the setting leaves
  // valid while the driver is open.
  pd.manufacturer = manufacturer_.c_str();
  // Product and serial number stay null until Start() points them at this object's buffers.
  pd.product = nullptr;
  pd.serialNumber = nullptr;
  noxUsbRemote = this;
}

NoxUsbRemote::~NoxUsbRemote() {
  // The driver was opened with a record that points into this object, so the connection is stopped
  // before the members go.
  Stop();
  // A server constructed later has taken over the global pointer, and that one must stay.
  if (noxUsbRemote == this) noxUsbRemote = nullptr;
}

// Turns the driver's check round: its zero result, meaning nothing illegal was found, becomes 1
// here.
int NoxUsbRemote::CheckForIllegalCharacters(const char* text) {
  return text && !checkForIllegalCharacters(text) ? 1 : 0;
}

// Prepares the strings, opens the driver, stores the connection and only then spawns its task.
// Each failure after the open undoes the earlier steps, so that -1 leaves no connection behind and
// a later call can try again.
long NoxUsbRemote::Start(long inputBufferSize, long outputBufferSize) {
  if (connection_) return 0;
  // The clearing also terminates the text: strncpy() below writes at most 40 of the 41 bytes, so
  // the last one stays zero.
  std::memset(product_, 0, sizeof product_);
  std::memset(serial_, 0, sizeof serial_);
  std::strncpy(product_, "Q7732A", sizeof product_ - 1);
  if (ppmcNvProductSerialNumberRead(serial_, 32) < 0) {
    corvid1_printf(1, "NoxUsbRemote::Start(): ppmcNvProductSerialNumberRead() failed\n");
    // A failed read may have left part of a number in the buffer; it is dropped and the start goes
    // on.
    std::memset(serial_, 0, sizeof serial_);
  }
  // The read may fill all 32 bytes without a terminator, which the 33rd byte supplies.
  serial_[32] = 0;
  // The record holds pointers to the buffers, so a recovery text copied into them below reaches
  // the driver without setting these fields again.
  ms_usbProductData.product = product_;
  ms_usbProductData.serialNumber = serial_;
  if (!CheckForIllegalCharacters(product_)) {
    corvid1_printf(1, "NoxUsbRemote::Start(): Illegal ProductString->\"%s\". Using \"%s\" "
                      "instead.\n", product_, RECOVERY_PRODUCT_STRING);
    std::strncpy(product_, RECOVERY_PRODUCT_STRING, sizeof product_ - 1);
  }
  if (!CheckForIllegalCharacters(serial_)) {
    corvid1_printf(1, "NoxUsbRemote::Start(): Illegal SerialNumberString->\"%s\". Using \"%s\" "
                      "instead.\n", serial_, RECOVERY_SERIAL_NUMBER);
    std::memset(serial_, 0, sizeof serial_);
    std::strncpy(serial_, RECOVERY_SERIAL_NUMBER, sizeof serial_ - 1);
  }
  // Without a manager the global memory manager serves the driver.
  MemMgr* mm = manager_ ? manager_->GetMemMgrHandle() : memMgrHandle;
  int32_t error = 0;
  Drvr_Handle* driver = usb_Open(static_cast<int32_t>(inputBufferSize),
                                 static_cast<int32_t>(outputBufferSize), mm, &ms_usbProductData,
                                 &error);
  if (!driver || error != 0) {
    corvid1_printf(1, "NoxUsbRemote::Start(): Could not open USB driver. error = %d.\n",
                   static_cast<int>(error));
    return -1;
  }
  auto* connection = new (std::nothrow) NoxUsbRemoteConnection(driver, manager_);
  // No connection has taken the driver over, so it is closed here.
  if (!connection) {
    driver->vectors->close(driver);
    return -1;
  }
  {
    TaskLockGuard hold;
    // Must come before StartTask(): stored afterwards, the pointer could name a connection that
    // had already ended and been deleted.
    connection_ = connection;
  }
  if (!connection->StartTask()) {
    {
      TaskLockGuard hold;
      // No task ran, so nobody else will clear the pointer, delete the connection or close the
      // driver; all three are done here.
      connection_ = nullptr;
    }
    delete connection;
    driver->vectors->close(driver);
    return -1;
  }
  return 0;
}

// Takes what it needs from the connection under the lock and waits outside it, since the ending
// task needs the same lock in TaskEnding(). The pointer is cleared before the wait, so a second
// call returns 0 at once and the ending task finds nothing to forget.
long NoxUsbRemote::Stop() {
  NoxRemoteConnection::StopRequest request;
  {
    // The connection may end by itself at any moment; it is read only while it is held here.
    TaskLockGuard hold;
    if (!connection_) return 0;
    request = connection_->RequestStop();
    connection_ = nullptr;
  }
  const int result = request.Stop();
  if (result != 0)
    corvid1_printf(1, "NoxUsbRemote::Stop(): Could not stop USB connection. error = %d.\n",
                   result);
  return result;
}

// Takes no lock itself; TaskEnding() already holds it around both the comparison and this call.
void NoxUsbRemote::GoneConnection() { connection_ = nullptr; }

void NoxUsbRemote::GoToLocal() {
  Drvr_Handle* driver = nullptr;
  {
    TaskLockGuard hold;
    if (!connection_) return;
    driver = connection_->DrvrHandle();
    // The flag drops before the driver is asked, and the driver's answer is not examined, so
    // IsRemote() turns false whatever the control call returns.
    connection_->ClearRemoteFlag();
  }
  const Drvr_CtrlBlock block{ioc_return_to_local, 0};
  driver->vectors->control(driver, &block);
}

bool NoxUsbRemote::IsRemote() {
  TaskLockGuard hold;
  return connection_ ? connection_->RemoteFlag() != 0 : false;
}

// The lock covers only the test, because the status calls further down take it themselves and one
// of them queries the driver. If the connection ends in between, those calls find no pointer and
// give NotConnected and SpeedUnknown.
int NoxUsbRemote::GetInfo(USB_Info* info) {
  {
    TaskLockGuard hold;
    if (!info || !connection_) return 0;
  }
  info->vendorId = ms_usbProductData.idVendor;
  info->productId = ms_usbProductData.idProduct;
  // Read from storage again instead of from serial_, so a recovery number chosen by Start() does
  // not show up here.
  char serial[33] = {};
  if (ppmcNvProductSerialNumberRead(serial, 32) < 0) {
    corvid1_printf(1, "NoxUsbRemote::GetInfo(): ppmcNvProductSerialNumberRead() failed\n");
    serial[0] = 0;
  }
  std::memset(info->serialNumber, 0, sizeof info->serialNumber);
  std::memcpy(info->serialNumber, serial, strnlen(serial, 32));  // the rest stays zero
  info->connectionStatus = ConnectionStatus();
  info->speedStatus = SpeedStatus();
  return 1;
}

// The two counters come from separate driver queries, so packets may pass between them and the
// pair is not one exact snapshot.
int NoxUsbRemote::GetStats(USB_Stats* stats) {
  Drvr_Handle* driver = nullptr;
  {
    TaskLockGuard hold;
    if (!stats || !connection_) return 0;
    driver = connection_->DrvrHandle();
  }
  stats->packetsIn = static_cast<int32_t>(driverStatus(driver, ios_received_packet_count));
  stats->packetsOut = static_cast<int32_t>(driverStatus(driver, ios_transmitted_packet_count));
  return 1;
}

NoxUsbRemote::USB_SpeedStatus NoxUsbRemote::SpeedStatus() {
  Drvr_Handle* driver = nullptr;
  {
    TaskLockGuard hold;
    if (!connection_) return SpeedUnknown;
    driver = connection_->DrvrHandle();
  }
  const Drvr_Word s = driverStatus(driver, ios_speed_status);
  // The enum lies one above the driver's word, which leaves 0 for unknown: a word of 0 becomes
  // SpeedFull (1) and 1 becomes SpeedHigh (2).
  return static_cast<USB_SpeedStatus>(s + 1);
}

NoxUsbRemote::USB_ConnectionStatus NoxUsbRemote::ConnectionStatus() {
  TaskLockGuard hold;
  if (!connection_) return NotConnected;
  return connection_->IsConnected() ? Connected : NotConnected;
}

const char* NoxUsbRemote::SpeedStatus(USB_SpeedStatus status) {
  switch (status) {
    case SpeedFull: return "Full";
    case SpeedHigh: return "High";
    default: return "Unknown";
  }
}

const char* NoxUsbRemote::ConnectionStatus(USB_ConnectionStatus status) {
  return status == Connected ? "Connected" : "Not connected";
}

void NoxUsbRemote::ShowInfo() {
  // Zeroed because GetInfo() leaves it untouched without a connection; the listing then shows ids
  // of 0x0000, an empty serial number, "Not connected" and "Unknown".
  USB_Info info{};
  GetInfo(&info);
  corvid1_printf(3, "************************************\n");
  corvid1_printf(3, "Vendor ID:    0x%04X\n", info.vendorId);
  corvid1_printf(3, "Product ID:   0x%04X\n", info.productId);
  corvid1_printf(3, "Serial #:     %s\n", info.serialNumber);
  corvid1_printf(3, "Connection:   %s\n",
                 ConnectionStatus(static_cast<USB_ConnectionStatus>(info.connectionStatus)));
  corvid1_printf(3, "Speed:        %s\n",
                 SpeedStatus(static_cast<USB_SpeedStatus>(info.speedStatus)));
  corvid1_printf(3, "************************************\n");
}

void NoxUsbRemote::ShowStats() {
  // Without a connection GetStats() fills nothing and both counts print as 0.
  USB_Stats stats{};
  GetStats(&stats);
  corvid1_printf(3, "**************************\n");
  corvid1_printf(3, "Packets in:  %d\n", static_cast<int>(stats.packetsIn));
  corvid1_printf(3, "Packets out: %d\n", static_cast<int>(stats.packetsOut));
  corvid1_printf(3, "**************************\n");
}

// This and the three functions below act on the most recently constructed server and do nothing,
// not even print, when there is none.
void UsbRemoteShowInfo() {
  if (noxUsbRemote) noxUsbRemote->ShowInfo();
}
void UsbRemoteShowStats() {
  if (noxUsbRemote) noxUsbRemote->ShowStats();
}
void UsbRemoteGoToLocal() {
  if (noxUsbRemote) noxUsbRemote->GoToLocal();
}
void UsbRemoteIsRemote() {
  if (noxUsbRemote)
    corvid1_printf(1, "UsbRemoteIsRemote(): remote=%d\n", noxUsbRemote->IsRemote() ? 1 : 0);
}

