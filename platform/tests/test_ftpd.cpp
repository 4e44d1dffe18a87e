// The FTP server library against python3's ftplib over loopback.
#include "platform/ftpd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ftpClient.h"
#include "kernel_fixture.h"
#include "platform/files.h"
#include "platform/ftpdLines.h"
#include "platform/logger.h"
#include "platform/tffs.h"

namespace {

// Returns 0 to accept a login and -1 to refuse it. Both strings are compared byte for byte, so a
// change of case is enough for a refusal.
int verify(char* user, char* password) {
  return std::strcmp(user, "ftpuser") == 0 && std::strcmp(password, "Secret7") == 0 ? 0 : -1;
}

// The server's limits and timeouts are globals that outlast a test, so SetUp gives them known
// values and empties the volume for each one. The server is not started there: a test first
// changes the settings or lays out files, then calls start() and run().
class FtpdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    freshPlatform();
    tffs = ioDevRoot("/tffs");
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of SetUp.
    for (const auto& e : std::filesystem::directory_iterator(tffs)) std::filesystem::remove_all(e, ignored);
    ftpsMaxClients = 2;
    ftpdIdleTimeoutMs = 300000;
    ftpdTransferTimeoutMs = 60000;
    ftpdLineTimeoutMs = 30000;
    ftpdPortOverrideSet(-1);
    ASSERT_EQ(OK, ftpdHomeDirSet("/tffs"));
    ftpdLoginInstall(verify);
  }
  void TearDown() override {
    // A nonzero port marks a running server. Tests that deleted theirs or never started one skip
    // the call, because a second ftpdDelete() returns ERROR.
    if (ftpdPort() != 0) {
      EXPECT_EQ(OK, ftpdDelete());
    }
  }
  // A failed ASSERT leaves only this helper, not the test that called it.
  void start() {
    ASSERT_EQ(OK, ftpdInit(0, 8192));
    ASSERT_NE(0, ftpdPort());
  }
  // Runs a Python body against the port of the moment, so start() must have come first. The
  // script's output is shown only when it fails.
  void run(const std::string& body) {
    std::string out;
    EXPECT_TRUE(ftptest::runFtpScript(body, ftpdPort(), tffs, &out)) << out;
  }
  std::string tffs;
};

// The control connection's bytes cut into lines: each piece arrives, then every result until more
// bytes are needed ("C:" a command, "S" skipped, "T" too long, "O" overflow).
TEST(FtpdLines, LinesLimitsAndDroppedRests) {
  // Drains the buffer until it asks for more bytes and joins the results into one string, so a
  // comparison checks their kind, number and order together. The text in `line` is used only for a
  // Command.
  auto take = [](FtpdLineBuffer& b) {
    std::string out, line;
    for (FtpdLine r; (r = b.next(line)) != FtpdLine::None;) {
      if (r == FtpdLine::Command) out += "C:" + line + ";";
      if (r == FtpdLine::Skipped) out += "S;";
      if (r == FtpdLine::TooLong) out += "T;";
      if (r == FtpdLine::Overflow) out += "O;";
    }
    return out;
  };
  // With CR LF these 510 characters make 512 bytes, the longest line accepted.
  const std::string a510(510, 'A');
  struct Case {
    const char* name;
    // Results pair with pieces by index, so both lists need the same length; a piece that
    // completes nothing has an empty result.
    std::vector<std::string> pieces;
    std::vector<std::string> results;
  };
  // In the last case 511 bytes without an end give nothing yet, and the 512th gives one Overflow.
  // "BBB" is then dropped silently, "C\r\n" ends the dropped line as Skipped, and NOOP is read as
  // a command again.
  const Case cases[] = {
      {"two lines", {"USER a\r\nPASS b\n"}, {"C:USER a;C:PASS b;"}},
      {"empty lines", {"\r\n\n"}, {"S;S;"}},
      {"split line", {"NO", "OP\r", "\n"}, {"", "", "C:NOOP;"}},
      {"longest line", {a510 + "\r\n"}, {"C:" + a510 + ";"}},
      {"one byte longer", {a510 + "A\r\n" + "NOOP\n"}, {"T;C:NOOP;"}},
      {"overflow drops the rest", {std::string(511, 'A'), "A", "BBB", "C\r\nNOOP\r\n"},
       {"", "O;", "", "S;C:NOOP;"}},
  };
  for (const Case& c : cases) {
    // A new buffer for each case, since the state of a dropped line carries over from one piece to
    // the next.
    FtpdLineBuffer b;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      b.append(c.pieces[i].data(), c.pieces[i].size());
      EXPECT_EQ(take(b), c.results[i]) << c.name << ", piece " << i;
    }
    EXPECT_FALSE(b.pending()) << c.name;
  }
  // Two bytes without a line end give no result, yet they count as pending.
  FtpdLineBuffer partial;
  partial.append("PW", 2);
  EXPECT_EQ(take(partial), "");
  EXPECT_TRUE(partial.pending());
}

// Each wrong pair is followed by PWD, which shows that the refusal left the session logged out.
// ftplib sends an empty user name as "anonymous". The lone PASS with the right password gets 503,
// because no USER precedes it.
TEST_F(FtpdTest, LoginNeedsTheExactUserAndPassword) {
  start();
  run(R"(
f = connect()
assert f.getwelcome().startswith('220')
assert f.sendcmd('SYST').startswith('215')
refused(f.sendcmd, 'PWD', code='530')
refused(f.sendcmd, 'RETR x', code='530')
for user, password in [('ftpuser', 'secret7'), ('ftpuser', 'Secret'), ('FTPUSER', 'Secret7'),
                       ('ftpuser', ''), ('', 'Secret7')]:
    refused(f.login, user, password, code='530')
    refused(f.sendcmd, 'PWD', code='530')
refused(f.sendcmd, 'PASS Secret7', code='503')
f.login('ftpuser', 'Secret7')
assert f.pwd() == '/tffs'
f.quit()
)");
}

TEST_F(FtpdTest, PasswordNeverReachesTheLogEvenWithDebug) {
  start();
  // SetUp does not touch this flag, so the test itself must set it back to 0.
  ftpdDebug = 1;
  const int saved = logFdGet();
  // mkstemp writes the chosen name over the X's, so this has to be a writable array.
  char path[] = "/tmp/tess-ftplog-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  logFdSet(fd);
  // One accepted and one refused login, so both outcomes pass through the log with different
  // passwords.
  run("f = login(); f.quit()\nrefused(login, 'ftpuser', 'Wrong9Pass', code='530')");
  // Flushed while the log still points at the temporary file, before the old descriptor returns
  // and the file is read.
  logFlush();
  logFdSet(saved);
  ftpdDebug = 0;
  std::ifstream in(path);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  close(fd);
  unlink(path);
  // Finding the masked command proves that the debug log was captured; on an empty file the two
  // checks for absence would pass without showing anything.
  EXPECT_NE(std::string::npos, log.find("PASS ****")) << log;
  EXPECT_EQ(std::string::npos, log.find("Secret7")) << log;
  EXPECT_EQ(std::string::npos, log.find("Wrong9Pass")) << log;
}

// Every file command over both kinds of data connection.
TEST_F(FtpdTest, FileCommandsWorkInsideTheVolumeOverPasvAndPort) {
  start();
  // The words are pasted into the script as Python literals. Each pass deletes all it stored and
  // ends on an empty listing, so the second one starts from the same state.
  for (const char* passive : {"True", "False"}) {
    SCOPED_TRACE(passive);
    // The blob holds every byte value and bare line ends, so any text conversion in a binary
    // transfer would change its 76806 bytes. The text file shows the opposite: it is kept with LF
    // on the volume and travels with CR LF in type A.
    run(std::string("passive = ") + passive + R"(
f = login(passive=passive)
data = bytes(range(256)) * 300 + b'\r\nend\n'
stor(f, 'blob.bin', data)
assert host('blob.bin') == data
assert f.size('blob.bin') == len(data)
assert retr(f, '/tffs/blob.bin') == data
f.storlines('STOR text.txt', io.BytesIO(b'one\ntwo\n'))
assert host('text.txt') == b'one\ntwo\n', host('text.txt')
lines = []
f.retrlines('RETR text.txt', lines.append)
assert lines == ['one', 'two'], lines
f.sendcmd('TYPE A')
with f.transfercmd('RETR text.txt') as conn:
    raw = conn.makefile('rb').read()
f.voidresp()
assert raw == b'one\r\ntwo\r\n', raw
assert f.mkd('sub') == '/tffs/sub'
f.cwd('sub')
assert f.pwd() == '/tffs/sub'
stor(f, 'inner.txt', b'x')
assert host('sub/inner.txt') == b'x'
f.sendcmd('CDUP')
assert f.pwd() == '/tffs'
assert sorted(f.nlst()) == ['blob.bin', 'sub', 'text.txt'], f.nlst()
listing = []
f.retrlines('LIST', listing.append)
assert any(l.startswith('d') and l.endswith(' sub') for l in listing), listing
assert any(l.startswith('-') and (' %d ' % len(data)) in l and l.endswith(' blob.bin') for l in listing), listing
assert f.nlst('sub') == ['inner.txt']
refused(f.rmd, 'sub')
f.delete('sub/inner.txt')
f.rmd('sub')
f.delete('blob.bin')
f.delete('text.txt')
assert f.nlst() == []
refused(f.delete, 'blob.bin')
refused(f.size, 'gone')
refused(retr, f, 'gone')
f.quit()
)");
  }
}

// The links lie inside the volume while their targets lie outside, so checking the spelling of a
// name is not enough to refuse them.
TEST_F(FtpdTest, NamesOutsideTheVolumeAndSymlinksAreRefused) {
  std::filesystem::create_directory(tffs + "/d");
  std::ofstream(tffs + "/d/inside.txt") << "in";
  const std::string outside = freshPlatform() + "/outside.txt";
  std::ofstream(outside) << "secret";
  std::filesystem::create_symlink(outside, tffs + "/link.txt");
  std::filesystem::create_directory_symlink(freshPlatform(), tffs + "/linkdir");
  start();
  // '/tffs2/x' begins with the same characters as the home but is not below it, so a plain prefix
  // comparison would let it through. 'd/../..' starts inside and climbs out. The listing shows
  // only 'd', so links are left out of it too, while './' within the volume still works.
  run(R"(
f = login()
for name in ['../outside.txt', '/tffs/../outside.txt', 'd/../../outside.txt', '/etc/passwd',
             '/save/x', '/', '/tffs2/x', 'link.txt', 'linkdir/outside.txt']:
    refused(retr, f, name)
    refused(f.size, name)
    refused(stor, f, name, b'no')
    refused(f.delete, name)
for name in ['..', '/', '/etc', 'linkdir', 'd/../..', '/save']:
    refused(f.cwd, name)
    refused(f.mkd, name + '/new')
refused(f.sendcmd, 'CDUP')
assert f.pwd() == '/tffs'
assert sorted(f.nlst()) == ['d'], f.nlst()
refused(f.nlst, '..')
assert retr(f, '/tffs/d/./inside.txt') == b'in'
f.cwd('/tffs/d')
f.sendcmd('CDUP')
assert f.pwd() == '/tffs'
f.quit()
)");
  // Read on the host's side: the content is unchanged, so no refused STOR or DELE reached the file
  // through a link.
  std::ifstream in(outside);
  std::string text;
  in >> text;
  EXPECT_EQ("secret", text);
  EXPECT_TRUE(std::filesystem::is_symlink(tffs + "/link.txt"));
}

TEST_F(FtpdTest, PortConnectsOnlyBackToTheClient) {
  start();
  // The last two PORT numbers are the high and low byte of the port: 200,10 is 51210, 0,21 is 21
  // and 3,255 is 1023. A foreign address or a low port gets 500; a malformed argument, such as a
  // byte of 300, gets 501. The intruder connects first, and the pause lets the server meet it
  // before the real client arrives; it must then read end of file, not the data.
  run(R"(
f = login()
for target in ['127,0,0,2,200,10', '10,0,0,1,200,10', '127,0,0,1,0,21', '127,0,0,1,3,255']:
    refused(f.sendcmd, 'PORT ' + target, code='500')
refused(f.sendcmd, 'PORT 1,2,3', code='501')
refused(f.sendcmd, 'PORT 127,0,0,1,300,1', code='501')
stor(f, 'a.txt', b'kept')
# A passive data connection from another address is not taken for the client's.
f.sendcmd('TYPE I')
reply = f.sendcmd('PASV')
nums = [int(x) for x in reply[reply.index('(') + 1:reply.index(')')].split(',')]
intruder = socket.socket()
intruder.bind(('127.0.0.2', 0))
intruder.connect(('127.0.0.1', nums[4] * 256 + nums[5]))
f.putcmd('RETR a.txt')
time.sleep(0.3)
real = socket.create_connection(('127.0.0.1', nums[4] * 256 + nums[5]), timeout=10)
assert f.getresp().startswith('150')
got = b''
while True:
    chunk = real.recv(100)
    if not chunk:
        break
    got += chunk
assert got == b'kept', got
assert f.voidresp().startswith('226')
intruder.settimeout(5)
assert intruder.recv(10) == b''
f.quit()
)");
}

// A data connection never goes to a service of this process (here the FTP port itself and
// another listening socket of the process); the client's own listener is taken.
TEST_F(FtpdTest, PortRefusesTheServicesOfThisProcess) {
  // The script runs in python3, so this listener belongs to the server's process and not to the
  // client's.
  const int own = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(own, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so the system picks a free one; getsockname() below reads it back.
  ASSERT_EQ(0, ::bind(own, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ASSERT_EQ(0, ::listen(own, 1));
  socklen_t len = sizeof a;
  ASSERT_EQ(0, ::getsockname(own, reinterpret_cast<sockaddr*>(&a), &len));
  std::ofstream(tffs + "/a.txt") << "listing";
  start();
  // Converted to host order because the script splits the number into its high and low byte.
  run("OWN = " + std::to_string(ntohs(a.sin_port)) + R"(
f = login(passive=False)
for port in (PORT, OWN):
    refused(f.sendcmd, 'PORT 127,0,0,1,%d,%d' % (port >> 8, port & 255), code='500')
assert retr(f, 'a.txt') == b'listing'   # over a PORT of the client's own
f.quit()
)");
  ::close(own);
}

// A client that keeps a command line unfinished, a byte at a time, is closed at the line's
// deadline and frees its slot; slow but finished lines are served.
TEST_F(FtpdTest, UnfinishedCommandLineIsClosedAtItsDeadline) {
  // Short enough to expire during the test, yet longer than the 0.25 s pause inside the finished
  // lines at the end of the script.
  ftpdLineTimeoutMs = 400;
  start();
  // The two slow clients fill both slots, so a later login works only once one is freed. They send
  // a byte about every 0.1 to 0.2 s, so a deadline renewed by each byte would never close them.
  // The three NOOPs take 0.75 s in all against 0.4 s, which shows that each line gets a deadline
  // of its own.
  run(R"(
slow = []
for i in range(2):
    c = socket.create_connection(('127.0.0.1', PORT), timeout=10)
    assert c.recv(100).startswith(b'220')
    slow.append(c)
start = time.time()
answers = [b'', b'']
while time.time() - start < 5 and not all(answers):
    for i, c in enumerate(slow):
        if answers[i]:
            continue
        try:
            c.send(b'N')
        except OSError:
            pass
        c.settimeout(0.1)
        try:
            answers[i] = c.recv(100)
        except socket.timeout:
            pass
for a in answers:
    assert a.startswith(b'421'), answers
assert 0.35 < time.time() - start < 4, time.time() - start
for i in range(100):
    try:
        f = login()
        break
    except ftplib.error_temp:
        time.sleep(0.05)
# Each line in pieces, each finished in time, the whole longer than a deadline.
for i in range(3):
    f.sock.sendall(b'NO')
    time.sleep(0.25)
    f.sock.sendall(b'OP\r\n')
    assert f.getresp().startswith('200')
f.quit()
)");
  // The sessions end on the server's side some time after the script does, so the count is polled.
  EXPECT_TRUE(eventually([] { return ftpdClientCount() == 0; }));
  ftpdLineTimeoutMs = 30000;
}

// A STOR larger than the volume's free space ends with 452 and leaves no partial file; one that
// fits is stored.
TEST_F(FtpdTest, StorBeyondTheFreeSpaceIsRefusedWith452) {
  TffsDevFormatParams small{};
  small.formatParams.percentUse = 1;  // about 80 KB
  small.formatParams.noOfSpareUnits = 2;
  small.formatParams.noOfFATcopies = 2;
  small.formatFlags = TFFS_FORMAT_ALWAYS;
  // The format comes first; usrTffsConfig() then puts the new, smaller volume at /tffs before the
  // server uses it.
  ASSERT_EQ(OK, tffsDevFormat(0, &small));
  ASSERT_EQ(OK, usrTffsConfig(0, 0, "/tffs"));
  start();
  // 200000 bytes exceed the whole volume. 70000 would fit about 80 KB when empty, but not beside
  // the 20000 already stored, so the limit is the space left and not the total size.
  run(R"(
def too_big(f, name, size):
    conn = f.transfercmd('STOR ' + name)
    try:
        conn.sendall(b'b' * size)   # the server may stop reading before the end
    except OSError:
        pass
    conn.close()
    reply = refused(f.voidresp, code='452')
    assert 'not stored' in reply, reply
f = login()
f.sendcmd('TYPE I')
too_big(f, 'big.bin', 200000)
assert not os.path.exists(os.path.join(TFFS, 'big.bin'))
assert f.sendcmd('NOOP').startswith('200')
stor(f, 'fits.bin', b'f' * 20000)
assert host('fits.bin') == b'f' * 20000
too_big(f, 'second.bin', 70000)
assert sorted(os.listdir(TFFS)) == ['fits.bin'], os.listdir(TFFS)
f.quit()
)");
  // The rest of the suites find the whole drive.
  EXPECT_EQ(OK, ftpdDelete());
  // The server is stopped before the drive is formatted again, and TearDown then finds port 0 and
  // does not delete it twice.
  small.formatParams.percentUse = 100;
  ASSERT_EQ(OK, tffsDevFormat(0, &small));
  ASSERT_EQ(OK, usrTffsConfig(0, 0, "/tffs"));
}

TEST_F(FtpdTest, ClientsBeyondTheLimitAreRefused) {
  ftpsMaxClients = 2;
  start();
  // The third connection is greeted with 421 in place of 220. A slot is freed only some time after
  // quit, so login is tried again for as long as ftplib reports a temporary error.
  run(R"(
a = login()
b = login()
c = socket.create_connection(('127.0.0.1', PORT), timeout=10)
assert c.recv(100).startswith(b'421')
a.quit()
for i in range(100):
    try:
        c = login()
        break
    except ftplib.error_temp:
        time.sleep(0.05)
assert c.pwd() == '/tffs'
)");
  EXPECT_TRUE(eventually([] { return ftpdClientCount() == 0; }));
}

TEST_F(FtpdTest, CommandLinesAreLimitedTo512BytesWithTheirEnd) {
  start();
  // 'NOOP ' and 505 characters make 510, or 512 with CR LF; one more makes 513. The 5000-character
  // line must bring exactly one 500, since any further reply would be taken as the answer to the
  // NOOP after it.
  run(R"(
f = login()
# 510 characters and CR LF fit; one more does not, and the session goes on.
assert f.sendcmd('NOOP ' + 'x' * 505).startswith('200')
refused(f.sendcmd, 'NOOP ' + 'x' * 506, code='500')
refused(f.sendcmd, 'RETR ' + 'y' * 5000, code='500')
assert f.sendcmd('NOOP').startswith('200')
assert f.pwd() == '/tffs'
f.quit()
)");
}

TEST_F(FtpdTest, IdleClientIsClosedAfterTheIdleTimeout) {
  ftpdIdleTimeoutMs = 300;
  start();
  // The 421 arrives without a command, so the script reads the control connection directly; the
  // empty line after it is end of file.
  run(R"(
f = login()
start = time.time()
line = f.file.readline()
assert line.startswith('421'), line
assert f.file.readline() == ''
assert 0.2 < time.time() - start < 5, time.time() - start
)");
  EXPECT_TRUE(eventually([] { return ftpdClientCount() == 0; }));
}

TEST_F(FtpdTest, DataConnectionThatNeverOpensEndsTheTransfer) {
  ftpdTransferTimeoutMs = 300;
  std::ofstream(tffs + "/a.txt") << "data";
  start();
  // The server answers 150 before the data connection exists, so its absence shows up as a second
  // reply, 425. For the PORT case a port is bound and closed again, which leaves a number that
  // nobody listens on. The session survives both.
  run(R"(
f = login()
f.sendcmd('PASV')
f.putcmd('RETR a.txt')
assert f.getresp().startswith('150')
start = time.time()
refused(f.getresp, code='425')
assert time.time() - start < 5
# A PORT the client never listens on.
s = socket.socket(); s.bind(('127.0.0.1', 0)); port = s.getsockname()[1]; s.close()
f.sendcmd('PORT 127,0,0,1,%d,%d' % (port >> 8, port & 255))
f.putcmd('RETR a.txt')
assert f.getresp().startswith('150')
refused(f.getresp, code='425')
assert f.sendcmd('NOOP').startswith('200')
f.quit()
)");
}

TEST_F(FtpdTest, DeleteClosesClientsAndAServerStartsAgain) {
  start();
  // Kept because ftpdPort() returns 0 after the delete, while the old port is still needed to show
  // that nobody answers there.
  const int port = ftpdPort();
  std::string out;
  EXPECT_EQ(ERROR, ftpdInit(0, 8192));  // one server at a time
  EXPECT_EQ(OK, ftpdDelete());
  EXPECT_EQ(0, ftpdPort());
  EXPECT_EQ(ERROR, ftpdDelete());
  EXPECT_FALSE(ftptest::runFtpScript("connect()", port, tffs, &out));
  // A second start shows that the delete gave up what ftpdInit() needs.
  start();
  run("f = login(); assert f.pwd() == '/tffs'; f.quit()");
}

// "/tffs/../save" starts with the volume's name but leads out of it and is refused; a trailing
// slash is accepted.
TEST_F(FtpdTest, HomeMustBeADirectoryOfTheFileLayer) {
  EXPECT_EQ(ERROR, ftpdHomeDirSet("/nowhere"));
  EXPECT_EQ(ERROR, ftpdHomeDirSet("/tffs/../save"));
  EXPECT_EQ(ERROR, ftpdHomeDirSet("relative"));
  EXPECT_EQ(OK, ftpdHomeDirSet("/tffs/"));
}

}  // namespace
