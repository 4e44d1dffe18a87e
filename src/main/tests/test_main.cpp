// Starts the real executable on a fresh data directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Has no destructor: whoever starts a child must reap it with waitExit and close `out`.
struct Child {
  pid_t pid = -1;
  int out = -1;  // read end of the child's stdout and stderr
};

// Taken by value because execv wants writable char pointers; they point into these strings, which
// stay alive until the call.
Child start(std::vector<std::string> args) {
  int fds[2];
  EXPECT_EQ(0, pipe(fds));
  Child r;
  r.pid = fork();
  if (r.pid == 0) {
    // Both streams go into one pipe, so a test finds a message whichever of the two it was written
    // to.
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    std::vector<char*> argv;
    std::string exe = TESSALINE_EXE;
    argv.push_back(exe.data());
    for (std::string& a : args) argv.push_back(a.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and buffered output that the
    // fork copied from the test process.
    _exit(127);
  }
  // The parent must give up its write end, or the pipe would never report its end and readUntil
  // would block after the child has gone.
  close(fds[1]);
  r.out = fds[0];
  return r;
}

// Reads until `text` appears or the child closes its output.
std::string readUntil(int fd, const std::string& text) {
  // Searches all the text so far, so a match split over two reads is found. It may return more
  // than `text`, and what it has taken is gone for the next call. There is no timeout: a child
  // that stays silent but alive blocks it.
  std::string got;
  char buf[512];
  while (got.find(text) == std::string::npos) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Gives the child 500 polls of 10 ms, about five seconds. The result is its exit status, -1 when a
// signal ended it, or -2 when it had to be killed here; neither can be mistaken for a real status.
int waitExit(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  // Blocks, but only until the kill takes effect, and reaps the child so that no zombie is left.
  waitpid(pid, &status, 0);
  return -2;
}

std::string freshDir() {
  // An array, not a pointer to a literal, because mkdtemp writes the generated name over the X's.
  char tmpl[] = "/tmp/tess-main-XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "";
}

TEST(Executable, StartsThePlatformAndStopsCleanlyOnSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    // The last part does not exist yet, so the executable has to create its data directory itself.
    const std::string dir = freshDir() + "/instance";
    // Port 0 takes any free one, so the test does not collide with services or other runs on the
    // machine.
    Child r = start({"--data-dir", dir, "--socket-port", "0", "--telnet-port", "0", "--log-port", "0", "--http-port", "0"});
    const std::string out = readUntil(r.out, "ready:");
    EXPECT_NE(std::string::npos, out.find("ready: SCPI raw socket on 127.0.0.1:")) << out;
    EXPECT_NE(std::string::npos, out.find("platform up")) << out;
    // Compares only the last path component, "/instance".
    EXPECT_NE(std::string::npos, out.find(dir.substr(dir.rfind('/')))) << out;
    struct stat st;
    EXPECT_EQ(0, stat((dir + "/tffs").c_str(), &st));
    kill(r.pid, sig);
    EXPECT_EQ(0, waitExit(r.pid));
    // The first read stopped around "ready:". What the child wrote afterwards is still in the pipe
    // after its exit, so it can be read here.
    EXPECT_NE(std::string::npos, readUntil(r.out, "stopping").find("stopping"));
    close(r.out);
    std::error_code ignored;
    // Cuts off "/instance" to remove the directory freshDir made around it.
    std::filesystem::remove_all(dir.substr(0, dir.rfind('/')), ignored);
  }
}

// Only connects over loopback and sends nothing: it shows that something listens on the port, not
// that it speaks the protocol.
bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// The ready line names every service with the port it really serves on.
TEST(Executable, TheReadyLineNamesEveryServiceWithItsPort) {
  const std::string dir = freshDir() + "/instance";
  Child r = start({"--data-dir", dir, "--socket-port", "0", "--telnet-port", "0", "--log-port", "0",
                   "--http-port", "0", "--ftp-port", "0"});
  // Waits for a later text than "ready:", because stopping there could leave the rest of the line
  // unread.
  const std::string out = readUntil(r.out, "on the bench");
  const size_t at = out.find("ready:");
  ASSERT_NE(std::string::npos, at) << out;
  // If the newline has not been read yet, find gives npos and substr simply takes everything up to
  // the end.
  const std::string line = out.substr(at, out.find('\n', at) - at);
  for (const char* service : {"SCPI raw socket", "telnet", "web server", "FTP", "log sink"}) {
    SCOPED_TRACE(service);
    std::smatch m;
    // An ASSERT because the port below is taken from the match.
    ASSERT_TRUE(std::regex_search(line, m, std::regex(std::string(service) + " on 127\\.0\\.0\\.1:([0-9]+)"))) << line;
    EXPECT_TRUE(accepts(std::stoi(m[1]))) << line;
  }
  for (const char* named : {"VXI-11 \"inst0\" and \"qxib7,13\"", "GPIB at address", "USBTMC", "LCD and front panel"})
    EXPECT_NE(std::string::npos, line.find(named)) << line;
  kill(r.pid, SIGTERM);
  EXPECT_EQ(0, waitExit(r.pid));
  close(r.out);
  std::error_code ignored;
  std::filesystem::remove_all(dir.substr(0, dir.rfind('/')), ignored);
}

TEST(Executable, OptionsAreChecked) {
  // `says` is a fragment of the expected message. Both ways of passing a value are tried, "--name
  // value" and "--name=value", and "--help" appears twice to look for two different lines of its
  // text.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  } cases[] = {
      {{"--help"}, 0, "--console-port N"},
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{"--data-dir"}, 2, "needs a value"},
      {{"--console-port", "0"}, 2, "1 to 65535"},
      {{"--console-port=70000"}, 2, "1 to 65535"},
      {{"--socket-port", "x"}, 2, "to 65535"},
      {{"--telnet-port=65536"}, 2, "to 65535"},
      {{"--bind", "localhost:1"}, 2, "IPv4 address"},
      {{"--log-port", "-1"}, 2, "to 65535"},
      {{"--bench"}, 2, "needs a value"},
      {{"--bench-set", "host.gpib"}, 2, "KEY=VALUE"},
      {{"--bench-port", "x"}, 2, "--bench-port needs a port"},
      {{"--bench-port=70000"}, 2, "--bench-port needs a port"},
      {{"--help"}, 0, "--bench-port N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Child r = start(c.args);
    const std::string out = readUntil(r.out, "\x01");  // everything until it exits
    // Comes after the output has been read to its end, so a child with much to say cannot hang on
    // a full pipe while it is waited for.
    EXPECT_EQ(c.exitCode, waitExit(r.pid));
    EXPECT_NE(std::string::npos, out.find(c.says)) << out;
    close(r.out);
  }
}

TEST(Executable, WritesTheDefaultBenchAtFirstStartAndRefusesABadOne) {
  const std::string root = freshDir();
  const std::string dir = root + "/instance";
  {
    Child r = start({"--data-dir", dir, "--socket-port", "0", "--telnet-port", "0", "--log-port", "0", "--http-port", "0"});
    const std::string out = readUntil(r.out, "ready:");
    EXPECT_NE(std::string::npos, out.find("ready:")) << out;
    kill(r.pid, SIGTERM);
    EXPECT_EQ(0, waitExit(r.pid));
    close(r.out);
    struct stat st;
    // The directory was new, so the file can only come from this start. The cases below use the
    // same directory and so find it already there.
    EXPECT_EQ(0, stat((dir + "/bench.txt").c_str(), &st));
  }
  const std::string bad = root + "/bad-bench.txt";
  FILE* f = std::fopen(bad.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("host.gpib = 7\nhost.gpib = 31\n", f);
  std::fclose(f);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--bench", bad}, "line 2: host.gpib needs an address from 0 to 30"},
      {{"--bench-set", "host.bootflags=lots"}, "host.bootflags needs a number"},
      {{"--bench-set", "host.colour=red"}, "unknown key host.colour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = {"--data-dir", dir, "--socket-port", "0", "--telnet-port", "0",
                                     "--log-port", "0", "--http-port", "0"};
    // The case's options follow the common ones, so each start differs only in its bench setting.
    args.insert(args.end(), c.args.begin(), c.args.end());
    Child r = start(args);
    const std::string out = readUntil(r.out, "\x01");
    // Status 1 stands for a well-formed option with bad content, such as "host.colour=red"; a
    // malformed one, such as "host.gpib" without a value, ends with 2 in OptionsAreChecked.
    EXPECT_EQ(1, waitExit(r.pid));
    EXPECT_NE(std::string::npos, out.find(c.says)) << out;
    close(r.out);
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

}  // namespace
