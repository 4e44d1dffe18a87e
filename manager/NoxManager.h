// The instrument manager: the one object that opens the framework modules that live for the
// whole run, publishes their handles, and saves and recalls the instrument state in numbered
// state files under "/save/state".
//
// The constructor opens three groups in turn (global modules, happening reporters, front-panel
// modules); a failing group ends only itself and leaves its handles null. Reports into the tee
// reporter reach the front panel through the front-panel tee (output 0) and the shared SCPI
// happening reporter (output 1), so happenings raised outside a SCPI connection land in the SCPI
// error queue and status registers too.
//
// Should a task fail an assertion while it holds one of the locks of the modules opened here
// (state vector, resource locks, reporters), the assertion handler releases them on its behalf.
#pragma once
#include <cstdint>
#include <map>

#include "board/LanSubject.h"
#include "framework/savrcl.h"
#include "manager/NoxHandles.h"
#include "manager/SavRcl.h"
#include "src/fpanel/fpgroup.h"

struct MemMgr;
struct HrScpi_InfoData;
struct Hihr_Info;
struct Is_Info;
struct Scum_InfoData;
struct Rlock_InfoData;
struct Rlock_Handle;
struct Se_Info;
struct Mcat_Info;
struct Fp2_ControlInfo;
struct Is_RegionStruct;
struct Drvr_Handle;
struct Scpi_Handle;
struct Scpi_LanguageHandle;
struct Scpi_LanguageInfo;
class NoxRemoteConnection;
class NoxRemote;
struct NoxRemoteStarts;

class NoxManager : public SavRcl, public LanObserver {
 public:
  NoxManager(const HrScpi_InfoData* const* shrInfo, const Hihr_Info* hihrInfo,
             const Is_Info* isInfo, const Scum_InfoData* const* scumInfo,
             const Rlock_InfoData* const* rlInfo, const Se_Info* seInfo, const Mcat_Info* mcatInfo,
             const void* commandTree, const void* commonTree, const Fp2_ControlInfo* fpInfo);
  ~NoxManager() override;

  // Write or read the image on the already open state file.
  bool Save() override;
  bool Recall() override;
  // The state file of a register: written, or loaded into the state vector. A file that fails
  // any check (revision, framing, checksums) is refused before the state changes.
  virtual bool Save(short reg);
  virtual bool Recall(short reg);

  // Image-module reader and writer over the shared file object.
  static HapCode Read(void* place, uint32_t position, uint32_t length, void* buffer,
                      void* argument, SavRcl_Handle* handle, void* reserved1, void* reserved2);
  static HapCode Write(void* place, uint32_t position, uint32_t length, void* buffer,
                       void* argument, SavRcl_Handle* handle, void* reserved1, void* reserved2);

  MemMgr* GetMemMgrHandle() { return memMgr_; }
  Is_Handle* GetIStateHandle() { return istate_; }
  SavRcl_Handle* GetSavRclHandle() { return savRcl_; }
  Fp2_Handle* GetFrontPanelHandle() { return fp2_; }
  Fp2_MenuHandle* GetSoftkeyMenuHandle() { return menu_; }
  HrScpiHandle* GetGlobalHrScpiHandle() { return shr_; }
  Hr_TeeHandle* GetHrTeeHandle() { return tee_; }
  CNoxHandles* getNoxHandles() { return handles_; }

  // The SCPI chain of one connection. The happening reporter is the manager's, shared by all.
  struct ScpiHandles {
    Se_Handle* se = nullptr;
    HrScpiHandle* hrScpi = nullptr;
    Scpi_Handle* scpi = nullptr;
    Scpi_LanguageHandle* language = nullptr;
    Scum_Handle* scum = nullptr;
    Drvr_Handle* debugger = nullptr;  // the stream the parser reads and writes, over the driver
  };

  // Opens a connection's chain over its driver and enters it in the connection map; on any
  // failure what was opened is closed again and false is returned.
  bool OpenScpiModules(NoxRemoteConnection* connection, Drvr_Handle* driver);
  // Closes the chain and removes the entry; false when the connection has none.
  bool CloseScpiModules(NoxRemoteConnection* connection);
  // Runs the connection's parser until its stream ends; false when it would not start.
  bool ParseScpi(NoxRemoteConnection* connection);
  Scpi_Handle* GetScpiLpHandle(NoxRemoteConnection* connection);
  bool GetScpiHandles(NoxRemoteConnection* connection, ScpiHandles*& handles);
  // Traffic tracing of every connection, now and opened later: on traces, off only records.
  void ScpiDebugCtrl(bool on);
  static void ScpiDebugClbk(char** lines, short count, void* argument);
  // Parser arena of each connection: the largest command of the command set needs about 6 KB.
  static constexpr uint32_t scpiArenaSize = 8000;

  // The remote servers, created and started at construction: telnet, raw sockets and VXI-11 on
  // the LAN, GPIB at the host board's stored bus address, USB when the host board has it. Their
  // creation lives with the servers (manager/servers); a manager linked without them opens no
  // remote interface.
  bool LanRemoteStart();
  bool LanRemoteStop();
  bool GpibRemoteStart();
  void GpibRemoteStop();
  bool UsbRemoteStart();
  void UsbRemoteStop();
  // The start values the executable's options override: the raw-socket port (5025; 0 takes any
  // free port), the telnet port of the first start (-1: 23; later starts take the instrument
  // state's) and whether VXI-11 starts. Set before the manager is created.
  struct RemoteOverrides {
    int socketPort = 5025;
    int telnetPort = -1;
    bool vxi11 = true;
  };
  static void SetRemoteOverrides(const RemoteOverrides& overrides);
  static const RemoteOverrides& remoteOverrides();
  // The servers' starts and stops (noxRemoteStarts() of manager/servers), installed by the
  // program's start-up before the manager is created; a manager created without them has no
  // remote servers.
  static void SetRemoteStarts(const NoxRemoteStarts* starts);

  // The servers the questions below go to, in the order GPIB, telnet, sockets, VXI-11, USB; null
  // for one that does not exist. Tests hand in servers of their own.
  void SetRemoteServers(NoxRemote* gpib, NoxRemote* telnet, NoxRemote* sockets, NoxRemote* vxi11,
                        NoxRemote* usb);
  // The USB server (null when there is none).
  NoxRemote* GetUsbRemoteHandle() const { return usbRemote_; }
  // The LAN observer (attached for EVENT_NETWORK_RESTARTING and EVENT_NETWORK_RESTARTED), run in
  // the LAN manager's task: stops the LAN servers before a network restart (waiting for each
  // connection task) and starts them again on the same objects after it.
  void Update(LanSubject* subject) override;
  // True at the first server that reports the remote state; false when none does.
  bool isRemote();
  // Every server to local, then the measurement's local-mode set-up.
  void returnToLocal();
  // A new bus address for the GPIB connection's stream, kept in the host board's NVRAM. An
  // address outside 0 to 30, or no GPIB connection stream, is refused (false) and changes
  // nothing; false too when the host board cannot be reached (the bus has the address then).
  bool SetGpibAddress(int32_t address);
  // Asks the GPIB connection's input stream for its bus address (sign-extended from 16 bits)
  // and returns true; false, storing nothing, when there is no GPIB connection stream.
  bool GetGpibAddress(int32_t* address);

  // The region a state file holds (the non-volatile parameters); tests may choose another.
  void SetStateRegion(const Is_RegionStruct* region) { stateRegion_ = region; }

 private:
  friend class CNoxHandles;
  friend const NoxRemoteStarts* noxRemoteStarts();
  // The servers' side of the starts and stops, defined with the servers (manager/servers) and
  // reached through the installed table.
  bool startLan();
  bool stopLan();
  bool startGpib();
  void stopGpib();
  bool startUsb();
  void stopUsb();
  void deleteServers();
  static const NoxRemoteStarts* servers();
  bool OpenGlobalModules();
  bool OpenHappeningReporters();
  bool OpenFpModules();
  static void releaseForFailedTask(void* self);
  void reportRecallFault(const char* text);
  // The input stream of the GPIB connection's parser ("inStream"), or null.
  Drvr_Handle* gpibStream();

  const HrScpi_InfoData* const* shrInfo_;
  const Hihr_Info* hihrInfo_;
  const Is_Info* isInfo_;
  const Scum_InfoData* const* scumInfo_;
  const Rlock_InfoData* const* rlInfo_;
  const Se_Info* seInfo_;
  const Mcat_Info* mcatInfo_;
  const void* commandTree_;
  const void* commonTree_;
  const Fp2_ControlInfo* fpInfo_;

  MemMgr* memMgr_ = nullptr;
  Is_Handle* istate_ = nullptr;
  SavRcl_Handle* savRcl_ = nullptr;
  Mcat_Handle* mcat_ = nullptr;
  Rlock_Handle* rlock_ = nullptr;
  Fp2_Handle* fp2_ = nullptr;
  Fp2_AFHandle* af_ = nullptr;
  HrScpiHandle* shr_ = nullptr;
  Se_Handle* se_ = nullptr;
  Scum_Handle* scum_ = nullptr;
  Fp2_MenuHandle* menu_ = nullptr;
  Hr_TeeHandle* tee_ = nullptr;
  Hr_TeeHandle* fpTee_ = nullptr;
  Hihr_Handle* hihr_ = nullptr;
  Hihr_Handle* hist_ = nullptr;
  CNoxHandles* handles_ = nullptr;
  int32_t scpiDebugMode_ = 2;
  // Connection chains, by connection; every access holds the task lock.
  std::map<NoxRemoteConnection*, ScpiHandles*> connections_;
  const Is_RegionStruct* stateRegion_ = nullptr;
  NoxRemote* gpibRemote_ = nullptr;
  NoxRemote* telnetRemote_ = nullptr;
  NoxRemote* socketsRemote_ = nullptr;
  NoxRemote* vxi11Remote_ = nullptr;
  NoxRemote* usbRemote_ = nullptr;
  bool ownsServers_ = false;  // the pointers above are the servers this manager created
  long recallSize_ = 0;   // bytes of the state file being recalled
};

// The servers' side of the manager: the servers sit above the manager, which reaches them through
// this table once start-up has installed it (NoxManager::SetRemoteStarts).
struct NoxRemoteStarts {
  bool (*lanStart)(NoxManager*);
  bool (*lanStop)(NoxManager*);
  bool (*gpibStart)(NoxManager*);
  void (*gpibStop)(NoxManager*);
  bool (*usbStart)(NoxManager*);
  void (*usbStop)(NoxManager*);
  void (*deleteServers)(NoxManager*);
};
// The servers' table (manager/servers).
const NoxRemoteStarts* noxRemoteStarts();
// The servers' debug-console commands (manager/servers): going to local and logging the remote
// state of each interface, and the USB information and packet counts.
void noxRemoteShellCommandsAdd();

// Creates the manager from the instrument's generated tables and publishes the global handles.
bool NoxInit();

extern NoxManager* noxManager;
extern HrScpiHandle* hrScpiHandle;
extern Se_Handle* semevalHandle;
extern Fp2_AFHandle* afHandle;
extern Fp2_MenuHandle* menuHandle;
// Handed by name to every SCPI connection's evaluator; no results coordinator is built, so null.
extern void* resultsCoord;
