#include "board/FTPCtrl.h"

#include <cstring>
#include <new>

#include "board/LanManager.h"
#include "board/nvBootParams.h"
#include "board/secretDigest.h"
#include "framework/logging.h"
#include "platform/ftpd.h"

FTPCtrl* ftpCtrl = nullptr;

FTPCtrl::FTPCtrl(const char* homeDir, int maxClients) {
  ftpdTaskPriority = TASK_PRIORITY;
  ftpdWorkTaskPriority = TASK_PRIORITY - 5;
  ftpdWorkTaskStackSize = STACK_SIZE;
  ftpsMaxClients = maxClients;
  if (ftpdHomeDirSet(homeDir) != OK) corvid1_printf(1, "FTPCtrl::FTPCtrl(): ftpdHomeDirSet(%s) failed.\n", homeDir);
  ftpdLoginInstall(LoginUserVerify);
  if (lanManager != nullptr)
    lanManager->Attach(LanSubject::EVENT_NETWORK_INITIALISED | LanSubject::EVENT_NETWORK_RESTARTING |
                           LanSubject::EVENT_NETWORK_RESTARTED,
                       this);
}

FTPCtrl::~FTPCtrl() { Stop(); }

bool FTPCtrl::Start() {
  if (!running && ftpdInit(PORT_NUMBER, STACK_SIZE) == OK) running = 1;
  return running != 0;
}

bool FTPCtrl::Stop() {
  if (running && ftpdDelete() == OK) running = 0;
  return running == 0;
}

void FTPCtrl::Debug(bool on) { ftpdDebug = on ? 1 : 0; }

namespace {
bool loginAccepted(const char* user, const char* password) {
  if (user == nullptr || password == nullptr) return false;
  const char* stored = ppmcGetNvFTPUserName();
  // A boot line without an FTP user admits nobody.
  if (stored == nullptr || stored[0] == '\0' || std::strcmp(user, stored) != 0) return false;
  // Nor does one without a password: no login without one.
  if (ppmcGetNvFTPPassword()[0] == '\0') return false;
  return ppmcCheckFTPPassword(password) == 1;
}
}  // namespace

// A refused login answers only after the throttle's delay.
int FTPCtrl::LoginUserVerify(char* user, char* password) {
  if (!loginAccepted(user, password)) {
    ftpPasswordThrottle().failed();
    return -1;
  }
  ftpPasswordThrottle().passed();
  return 0;
}

void FTPCtrl::Update(LanSubject* subject) {
  const unsigned int event = subject->GetEvent();
  corvid1_printf(4, "FTPCtrl::Update() called,  event=%d\n", static_cast<int>(event));
  switch (event) {
    case LanSubject::EVENT_NETWORK_RESTARTING:
      if (!Stop()) corvid1_printf(1, "FTPCtrl::Stop() failed\n");
      break;
    case LanSubject::EVENT_NETWORK_INITIALISED:
    case LanSubject::EVENT_NETWORK_RESTARTED:
      if (!Start()) corvid1_printf(1, "FTPCtrl::Start() failed\n");
      break;
    default:
      corvid1_printf(1, "ERROR: FTPCtrl::Update() for event=%d not handled\n", static_cast<int>(event));
      break;
  }
}

bool NetInit() {
  if (lanManager == nullptr) lanManager = new (std::nothrow) LanManager;
  if (lanManager == nullptr) return false;
  lanManagerShellCommandsAdd();
  if (ftpCtrl == nullptr) ftpCtrl = new (std::nothrow) FTPCtrl("/tffs", 2);
  return ftpCtrl != nullptr;
}
