// The FTP-server controller: logins against the boot line, the server following the LAN events,
// and real clients (ftplib, curl) on the flash volume.
#include "board/FTPCtrl.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "board/secretDigest.h"
#include "boardFixture.h"
#include "platform/files.h"
#include "platform/ftpd.h"
#include "platform/tests/ftpClient.h"
#include "platform/tests/kernel_fixture.h"

namespace {

using S = LanSubject;

class FtpCtrlTest : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    freshPlatform();
    tffs = ioDevRoot("/tffs");
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(tffs)) std::filesystem::remove_all(e, ignored);
    ftpdPortOverrideSet(0);
    ftpdIdleTimeoutMs = 300000;
    ftpdTransferTimeoutMs = 60000;
    ASSERT_EQ(ppmcSetFTPUserName("ftpuser"), 0);
    ASSERT_EQ(ppmcSetFTPPassword("Secret7"), 0);
    // Wrong logins wait only a little here; the throttle's own test sets its figures.
    ftpPasswordThrottle().limitsSet(1, 4);
    ftpPasswordThrottle().passed();
    ctrl = std::make_unique<FTPCtrl>("/tffs", 2);
    ASSERT_TRUE(subject.Attach(S::EVENT_NETWORK_INITIALISED | S::EVENT_NETWORK_RESTARTING |
                                   S::EVENT_NETWORK_RESTARTED,
                               ctrl.get()));
  }
  void TearDown() override {
    ftpPasswordThrottle().limitsSet(250, 4000);
    ftpPasswordThrottle().passed();
    ctrl.reset();
    ftpdPortOverrideSet(-1);
    BoardFixture::TearDown();
  }
  bool run(const std::string& body, std::string* out) {
    return ftptest::runFtpScript(body, ftpdPort(), tffs, out);
  }
  std::string curl(const std::string& args) {
    const std::string cmd = "curl -s -S --max-time 20 " + args + " 2>&1; echo \"rc=$?\"";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buffer[256];
    while (p && fgets(buffer, sizeof buffer, p)) out += buffer;
    if (p) pclose(p);
    return out;
  }
  std::string url(const std::string& path) {
    return "ftp://127.0.0.1:" + std::to_string(ftpdPort()) + path;
  }

  std::string tffs;
  LanSubject subject;
  std::unique_ptr<FTPCtrl> ctrl;
};

TEST_F(FtpCtrlTest, LoginUserVerifyComparesBothExactly) {
  struct Case {
    const char* user;
    const char* password;
    int result;
  } cases[] = {{"ftpuser", "Secret7", 0}, {"ftpuser", "secret7", -1}, {"ftpuser", "SECRET7", -1},
               {"FtpUser", "Secret7", -1}, {"ftpuser ", "Secret7", -1}, {"ftpuser", "Secret", -1},
               {"ftpuser", "", -1}, {"", "", -1}};
  for (const Case& c : cases) {
    std::string u = c.user, p = c.password;
    EXPECT_EQ(c.result, FTPCtrl::LoginUserVerify(u.data(), p.data())) << c.user << "/" << c.password;
  }
  // A boot line without a password admits nobody, not even with an empty one.
  ASSERT_EQ(ppmcSetFTPPassword(""), 0);
  std::string u = "ftpuser", p = "";
  EXPECT_EQ(-1, FTPCtrl::LoginUserVerify(u.data(), p.data()));
}

// Guessing is slowed: each refused login in a row answers later than the one before (up to the
// bound), whoever the user; the right password answers at once and ends the row.
TEST_F(FtpCtrlTest, RefusedLoginsAnswerLaterAndLaterUntilTheRightOne) {
  using Clock = std::chrono::steady_clock;
  ftpPasswordThrottle().limitsSet(40, 100);
  auto timed = [](const char* user, const char* password, int* result) {
    std::string u = user, p = password;
    const auto start = Clock::now();
    *result = FTPCtrl::LoginUserVerify(u.data(), p.data());
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };
  int result = 0;
  const struct {
    const char* user;
    const char* password;
    int atLeastMs;
  } wrong[] = {{"ftpuser", "guess1", 40}, {"ftpuser", "guess2", 80}, {"nobody", "Secret7", 100},
               {"ftpuser", "guess3", 100}};
  for (const auto& w : wrong) {
    EXPECT_GE(timed(w.user, w.password, &result), w.atLeastMs) << w.password;
    EXPECT_EQ(-1, result);
  }
  EXPECT_LT(timed("ftpuser", "Secret7", &result), 40);
  EXPECT_EQ(0, result);
  EXPECT_EQ(0, ftpPasswordThrottle().failures());
  EXPECT_EQ(40, ftpPasswordThrottle().nextDelayMs());
}

TEST_F(FtpCtrlTest, ServerFollowsTheNetworkEvents) {
  EXPECT_FALSE(ctrl->IsRunning());  // construction does not start it
  EXPECT_EQ(0, ftpdPort());
  subject.Notify(S::EVENT_NETWORK_INITIALISED);
  ASSERT_TRUE(ctrl->IsRunning());
  const int port = ftpdPort();
  EXPECT_NE(0, port);
  subject.Notify(S::EVENT_NETWORK_INITIALISED);  // the second start does nothing
  EXPECT_TRUE(ctrl->IsRunning());
  EXPECT_EQ(port, ftpdPort());
  subject.Notify(S::EVENT_NETWORK_RESTARTING);
  EXPECT_FALSE(ctrl->IsRunning());
  EXPECT_EQ(0, ftpdPort());
  EXPECT_TRUE(ctrl->Stop());  // stopped already
  subject.Notify(S::EVENT_NETWORK_RESTARTED);
  EXPECT_TRUE(ctrl->IsRunning());
  std::string out;
  EXPECT_TRUE(run("f = login(); assert f.pwd() == '/tffs'; f.quit()", &out)) << out;
}

TEST_F(FtpCtrlTest, BootLineLoginWithFtplibAndAChangedPasswordAtTheNextLogin) {
  ASSERT_TRUE(ctrl->Start());
  std::string out;
  EXPECT_TRUE(run(R"(
f = login()
stor(f, 'note.txt', b'stored over ftp')
assert host('note.txt') == b'stored over ftp'
g = connect()
refused(g.login, 'ftpuser', 'secret7', code='530')
refused(g.login, 'target', 'Secret7', code='530')
c = socket.create_connection(('127.0.0.1', PORT), timeout=10)
assert c.recv(100).startswith(b'421')   # a third client
)", &out)) << out;
  ASSERT_TRUE(eventually([] { return ftpdClientCount() == 0; }));
  ASSERT_EQ(ppmcSetFTPPassword("Other8"), 0);
  EXPECT_TRUE(run(R"(
g = connect()
refused(g.login, 'ftpuser', 'Secret7', code='530')
g.quit()
for i in range(100):
    try:
        f = login('ftpuser', 'Other8')
        break
    except ftplib.error_temp:
        time.sleep(0.05)
assert retr(f, 'note.txt') == b'stored over ftp'
f.delete('note.txt')
refused(retr, f, '../host-nvram.bin')
f.quit()
)", &out)) << out;
}

TEST_F(FtpCtrlTest, CurlListsRetrievesStoresAndDeletes) {
  ASSERT_TRUE(ctrl->Start());
  std::ofstream(tffs + "/fromMeter.txt") << "meter data\n";
  char upload[] = "/tmp/tess-curl-XXXXXX";
  const int fd = mkstemp(upload);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(6, write(fd, "upload", 6));
  close(fd);
  const std::string login = "--user ftpuser:Secret7 ";
  EXPECT_EQ("meter data\nrc=0\n", curl(login + url("/fromMeter.txt")));
  EXPECT_NE(std::string::npos, curl(login + "--list-only " + url("/")).find("fromMeter.txt"));
  EXPECT_EQ("rc=0\n", curl(login + "-T " + upload + " " + url("/up.txt")));
  std::ifstream in(tffs + "/up.txt");
  std::string text;
  in >> text;
  EXPECT_EQ("upload", text);
  EXPECT_EQ("rc=0\n", curl(login + "-o /dev/null -Q 'DELE up.txt' " + url("/")));
  EXPECT_FALSE(std::filesystem::exists(tffs + "/up.txt"));
  // Refused: a wrong password (curl 67) and names outside the volume. Names in the URLs are
  // taken from the home directory.
  EXPECT_NE(std::string::npos, curl("--user ftpuser:secret7 " + url("/fromMeter.txt")).find("rc=67"));
  EXPECT_EQ(std::string::npos, curl(login + "--path-as-is " + url("/../bench.txt")).find("rc=0"));
  EXPECT_EQ(std::string::npos, curl(login + url("//save/x")).find("rc=0"));
  unlink(upload);
}

}  // namespace
