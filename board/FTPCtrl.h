// The FTP-server controller: runs the platform's FTP server on the flash volume while the
// network is up. It starts the server on the first EVENT_NETWORK_INITIALISED, stops it on
// EVENT_NETWORK_RESTARTING and starts it again on EVENT_NETWORK_RESTARTED. Logins are checked
// against the boot line's FTP user name and stored password digest.
#pragma once
#include "board/LanSubject.h"

class FTPCtrl : public LanObserver {
 public:
  static constexpr int STACK_SIZE = 0x2000;
  static constexpr int TASK_PRIORITY = 200;
  static constexpr int PORT_NUMBER = 21;

  // Sets the server library's priorities, stack and client limit, its home directory and login
  // check, and attaches to lanManager (when it exists). Does not start the server.
  FTPCtrl(const char* homeDir, int maxClients);
  virtual ~FTPCtrl();
  FTPCtrl(const FTPCtrl&) = delete;
  FTPCtrl& operator=(const FTPCtrl&) = delete;

  // Starts the server when it is not running; true when it runs.
  bool Start();
  // Stops the server when it runs; true when it is stopped.
  bool Stop();
  void Debug(bool on);
  bool IsRunning() const { return running != 0; }
  // 0 for the boot line's FTP user name and password (exact, case-sensitive), else -1.
  static int LoginUserVerify(char* user, char* password);
  void Update(LanSubject* subject) override;

 private:
  int running = 0;
};

extern FTPCtrl* ftpCtrl;

// Creates lanManager and then ftpCtrl ("/tffs", 2 clients); false when either cannot be made
// (without a manager no controller is made).
bool NetInit();
