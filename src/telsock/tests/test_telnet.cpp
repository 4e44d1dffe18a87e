// Telnet receive step, line editing and output line ends, on a handle whose client socket is one
// end of a socket pair; the test reads what the driver sent from the other end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "src/telsock/tests/fake_core.h"

namespace {

using Bytes = std::string;

// Building from ints lets a sequence hold zero bytes and values above 127; a string literal passed
// as a C string would end at its first zero.
Bytes iac(std::initializer_list<int> b) {
  Bytes s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// Tests call the receive, line and output steps directly from their own thread and check both the
// handle's fields and the bytes that reach the peer.
class TelnetHandle : public ::testing::Test {
 protected:
  void SetUp() override { open(true, 64); }
  void TearDown() override { close(); }

  // Builds a handle by hand around one end of the pair. A failed ASSERT here leaves only this
  // method, not a test that called it directly.
  void open(bool telnet, int32_t size) {
    int pair[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    peer = pair[1];
    telsock_installTransport();
    int32_t error = 0;
    drvr = telsock_coreOpenInit(os_memMgrOpen(), telnet ? 3 : 2, &error);
    h = telsock_handle(drvr);
    h->drvr = drvr;
    h->isTelnet = telnet;
    h->clientSocket = pair[0];
    h->controlListenSocket = h->controlSocket = -1;
    h->maxBufSize = size;
    // Ring positions run modulo maxBufSize, so the extra byte lies beyond every position that
    // fillRing and ringLine use.
    h->inputBuffer = new uint8_t[size + 1]();
    h->outputBuffer = new uint8_t[size + 1]();
    h->bufferMutex = inet_createMutex(nullptr, &error);
    std::strcpy(h->prompt, "SCPI> ");
    // Must agree with the string above: "SCPI> " is six characters with its trailing space.
    h->promptLength = 6;
    // Called last, when the sockets, buffers and mutex of the handle are in place.
    ASSERT_EQ(0, telsock_coreOpenComplete(drvr, &error));
  }
  void close() {
    // A null h marks a closed fixture, so TearDown does nothing after a test that has closed the
    // handle itself without opening another.
    if (!h) return;
    delete[] h->inputBuffer;
    delete[] h->outputBuffer;
    h->inputBuffer = h->outputBuffer = nullptr;
    inet_closeMutex(h->bufferMutex);
    h->bufferMutex = nullptr;
    h->clientSocket = -1;
    auto* core = drvrcore_cast(drvr);
    // Taken before the core is freed, because the pointer is stored inside it; the memory manager
    // itself must be closed last.
    MemMgr* mm = core->memMgr;
    std::free(core->transport);
    std::free(core);
    mm->close(mm);
    ::close(peer);
    h = nullptr;
  }

  // Everything the driver has sent so far.
  Bytes sent() {
    Bytes out;
    char buf[4096];
    for (;;) {
      // MSG_DONTWAIT makes recv fail once nothing is queued, so a missing answer gives an empty
      // string instead of a hang. The bytes are consumed: a second call returns only what was sent
      // in between.
      ssize_t n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      out.append(buf, n);
    }
    return out;
  }

  // One received block through the receive step; returns the retained bytes.
  Bytes receive(const Bytes& block) {
    // The receive step works in place: it moves the retained bytes to the front of this copy and
    // returns their number.
    std::vector<uint8_t> buf(block.begin(), block.end());
    buf.push_back(0);  // the byte after the block
    int32_t closes = 0;
    int32_t n = telnetInputPart1Process(h, buf.data(), static_cast<int32_t>(block.size()),
                                        &h->pendingDeviceClears, &closes, nullptr);
    // closes starts at zero for each block, while device clears add up in the handle itself; the
    // sum here lets a table row span several blocks.
    closeRequests += closes;
    return Bytes(buf.begin(), buf.begin() + n);
  }

  // Sets the options directly instead of negotiating them, so nothing is sent that a later sent()
  // would have to discard.
  void echoOn() {
    h->localOptions[TELOPT_ECHO] = 1;
    h->localOptions[TELOPT_SGA] = 1;
  }

  // Puts bytes into the ring as the receive routine would.
  void fillRing(const Bytes& bytes) {
    // There is no check against a full ring, so the caller must keep the total within maxBufSize.
    for (char c : bytes) {
      h->inputBuffer[h->inputFillPosition] = static_cast<uint8_t>(c);
      h->inputFillPosition = (h->inputFillPosition + 1) % h->maxBufSize;
      ++h->inputSize;
    }
  }
  // Copies the line without taking it: the get position and the sizes stay as they are, and a line
  // that wraps is joined by the modulo.
  Bytes ringLine() {
    Bytes s;
    for (int32_t i = 0; i < h->lineInputSize; ++i)
      s.push_back(static_cast<char>(h->inputBuffer[(h->inputGetPosition + i) % h->maxBufSize]));
    return s;
  }

  Drvr_Handle* drvr = nullptr;
  TelsockHandle* h = nullptr;
  int peer = -1;
  // Sums over all receive() calls; a test that counts per case sets it back to zero.
  int32_t closeRequests = 0;
};

struct NegotiationCase {
  const char* name;
  Bytes in;
  Bytes answer;  // what the instrument sends back
  // True starts the case with echo and SGA already on, which decides whether a request is a change
  // at all.
  bool echoFirst;
};

// A request for a state already in force gets no answer, which keeps two ends from answering each
// other forever. DO ECHO (255 253 1) is answered with WILL ECHO (255 251 1) only when echo was
// off, but a timing mark is refused each time it is asked for.
TEST_F(TelnetHandle, NegotiationAnswersOnlyChanges) {
  const NegotiationCase cases[] = {
      {"do echo while echoing", iac({255, 253, 1, 255, 253, 3}), "", true},
      {"timing mark refused each time", iac({255, 253, 6, 255, 253, 6}),
       iac({255, 252, 6, 255, 252, 6}), true},
      {"terminal type refused", iac({255, 251, 24}), iac({255, 254, 24}), true},
      {"client will echo", iac({255, 251, 1}), iac({255, 253, 1}), true},
      {"do echo when not echoing", iac({255, 253, 1}), iac({255, 251, 1}), false},
      {"dont echo while echoing", iac({255, 254, 1}), iac({255, 252, 1}), true},
      {"dont option beyond table is not answered", iac({255, 254, 30}), "", true},
      {"wont option beyond table is not answered", iac({255, 252, 30}), "", true},
      {"wont unknown option not on", iac({255, 252, 5}), "", true},
      {"dont option not on", iac({255, 254, 0}), "", true},
      {"dont echo when not echoing", iac({255, 254, 1}), "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Options left by the previous case would turn a change into a repeat and suppress the answer
    // expected here.
    std::memset(h->localOptions, 0, sizeof h->localOptions);
    std::memset(h->remoteOptions, 0, sizeof h->remoteOptions);
    h->telnetState = 0;
    if (c.echoFirst) echoOn();
    // Negotiation bytes must never reach the data, so nothing is retained.
    EXPECT_EQ("", receive(c.in));
    EXPECT_EQ(c.answer, sent());
  }
}

TEST_F(TelnetHandle, ClientEchoEndsLineModeAndEchoing) {
  echoOn();
  receive(iac({255, 251, 1}));
  // Discards the answer to the client's offer, so that the check below sees nothing but a possible
  // echo.
  sent();
  EXPECT_FALSE(telsock_lineMode(h));
  EXPECT_EQ("ab\n", receive("ab\r\n"));
  EXPECT_EQ("", sent());  // no echo
}

struct ReceiveCase {
  const char* name;
  // Each element is a separate call of the receive step, so a row can cut a command or a line end
  // at any byte.
  std::vector<Bytes> blocks;
  Bytes data;     // retained bytes of all blocks
  Bytes echo;     // what went back to the client
  int clears;
  int closes;
};

// Within one block a backspace edits at once: "abc\bd" keeps and echoes "abd". At the start of a
// block the byte to erase has already gone to the ring, so the backspace is kept for the line
// step.
TEST_F(TelnetHandle, ReceiveStepTable) {
  const ReceiveCase cases[] = {
      {"edited line", {"abc\bd\r\n"}, "abd\r\n", "abd\r\n", 0, 0},
      {"bs at block start is kept", {"ab", "\b"}, "ab\b", "ab\b", 0, 0},
      {"cr ending a block reads as cr lf", {"x\r", "\n*IDN?"}, "x\r\n\n*IDN?", "x\r\n\n*IDN?", 0, 0},
      {"cr nul is a line end", {iac({'a', '\r', 0})}, "a\r\n", "a\r\n", 0, 0},
      {"escaped 255", {iac({'a', 255, 255, 'b'})}, iac({'a', 255, 'b'}), iac({'a', 255, 'b'}), 0, 0},
      {"ctrl-c and interrupt process", {iac({'a', 3, 255, 244, 255, 243})}, "a", "a", 3, 0},
      {"ctrl-d closes", {iac({'q', 4})}, "q", "q", 0, 1},
      {"command split across blocks", {iac({'a', 255}), iac({252}), iac({5, 'b'})}, "ab", "ab", 0, 0},
      {"non-command after iac is a no-op", {iac({'a', 255, 'x', 241, 'b'})}, iac({'a', 241, 'b'}),
       iac({'a', 241, 'b'}), 0, 0},
      {"iac star then a query", {iac({255, 0x2A, 'I', 'D', 'N', '?', '\r', '\n'})}, "IDN?\r\n",
       "IDN?\r\n", 0, 0},
      {"non-command split from its iac", {iac({'a', 255}), iac({0x10, 'b'})}, "ab", "ab", 0, 0},
      {"subnegotiation payload dropped", {iac({'a', 255, 250, 24, 0, 'v', 't', 255, 240, 'b'})},
       "ab", "ab", 0, 0},
      {"subnegotiation across blocks", {iac({255, 250, 31, 0}), iac({80, 0, 24, 255}), iac({240, 'z'})},
       "z", "z", 0, 0},
      {"escaped iac inside subnegotiation", {iac({255, 250, 1, 255, 255, 2, 255, 240, 'k'})}, "k", "k", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The parser state outlives a block, which the split cases depend on, so it has to be reset
    // between rows.
    h->telnetState = 0;
    h->pendingDeviceClears = 0;
    closeRequests = 0;
    echoOn();
    Bytes data;
    for (const auto& b : c.blocks) data += receive(b);
    EXPECT_EQ(c.data, data);
    EXPECT_EQ(c.echo, sent());
    EXPECT_EQ(c.clears, h->pendingDeviceClears);
    EXPECT_EQ(c.closes, closeRequests);
  }
}

// Without echo the line end shrinks to a single LF: four bytes come in and three are kept.
TEST_F(TelnetHandle, WithoutEchoCrIsDroppedAndNothingIsEchoed) {
  EXPECT_EQ("ab\n", receive("ab\r\n"));
  EXPECT_EQ("", sent());
}

// The override stops only the sending. The line end is still kept as CR LF, as in echo mode, not
// as the lone LF of a handle without echo.
TEST_F(TelnetHandle, OverriddenEchoSendsNothingBack) {
  echoOn();
  h->overrideLocalEcho = 1;
  EXPECT_EQ("ab\r\n", receive("ab\r\n"));
  EXPECT_EQ("", sent());
}

struct LineCase {
  const char* name;
  Bytes ring;
  Bytes line;     // the first line handed to the core
  // Counts the edited line and everything behind it: "a\r\nb\r\n" is six bytes, becomes "a\n" plus
  // the untouched "b\r\n", and leaves five.
  int32_t size;   // ring bytes left after editing
};

// Editing stops at the first line end, so later lines stay raw until the first has been taken. A
// CR followed by an ordinary byte is dropped: "a\rX\r\n" becomes "aX\n".
TEST_F(TelnetHandle, LineStepTable) {
  const LineCase cases[] = {
      {"one line", "abd\r\n", "abd\n", 4},
      {"backspace edits", "ab\bc\r\n", "ac\n", 3},
      {"backspace at start dropped", "\bx\r\n", "x\n", 2},
      {"no line yet", "abc", "", 3},
      {"bare lf ends the line", "ab\ncd", "ab\n", 5},
      {"bare lf then cr lf", "a\nb\r\n", "a\n", 5},
      {"empty line from a lone lf", "\n*IDN?\r\n", "\n", 8},
      {"two lines: the second keeps its line end", "a\r\nb\r\n", "a\n", 5},
      {"cr not followed by lf", "a\rX\r\n", "aX\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    echoOn();
    // With 64 positions the fifth byte lands at 0, so "abd\r\n" has its LF on the other side of
    // the wrap.
    h->inputGetPosition = h->inputFillPosition = 60;  // wraps around the ring end
    // lineScanned and lineAfterCr carry the progress of the line step from call to call; left
    // over, they would make it skip bytes of the next case.
    h->inputSize = h->lineInputSize = h->lineScanned = h->lineAfterCr = 0;
    fillRing(c.ring);
    telnetInputPart2Process(h);
    EXPECT_EQ(c.line, ringLine());
    EXPECT_EQ(c.size, h->inputSize);
  }
}

TEST_F(TelnetHandle, SecondLineIsFoundAfterTheFirstIsTaken) {
  echoOn();
  fillRing("*CLS\r\n*IDN?\r\n");
  telnetInputPart2Process(h);
  ASSERT_EQ("*CLS\n", ringLine());
  bool locked = false;
  // Five bytes are "*CLS\n" as edited, not the six that arrived.
  ASSERT_EQ(0, telsock_inputReleaseBuffer(h, nullptr, 5, true, &locked));
  telnetInputPart2Process(h);
  EXPECT_EQ("*IDN?\n", ringLine());
}

// With no room left for a line end to arrive, waiting for one would block for good, so the step
// hands over a single byte to make room.
TEST_F(TelnetHandle, FullRingWithoutLineEndLetsOneByteThrough) {
  echoOn();
  fillRing(Bytes(63, 'x'));  // a telnet ring keeps one byte free
  telnetInputPart2Process(h);
  EXPECT_EQ(1, h->lineInputSize);
}

TEST_F(TelnetHandle, LineSplitAfterItsCrEndsAtTheNulThatFollows) {
  echoOn();
  fillRing("ab\r");
  // A CR at the end of the data is undecided, since the byte after it tells whether it ends the
  // line; no line is reported yet.
  telnetInputPart2Process(h);
  EXPECT_EQ(0, h->lineInputSize);
  fillRing(Bytes(1, '\0') + "cd");
  telnetInputPart2Process(h);
  EXPECT_EQ("ab\n", ringLine());
  EXPECT_EQ(5, h->inputSize);  // the line and "cd"
}

TEST_F(TelnetHandle, EditingAcrossBlocksMatchesOneBlock) {
  // A backspace in a later block takes the last byte of the part already edited.
  echoOn();
  fillRing("*ID");
  telnetInputPart2Process(h);
  fillRing("X\b");
  telnetInputPart2Process(h);
  fillRing("N?\r\n*CLS\r\n");
  telnetInputPart2Process(h);
  ASSERT_EQ("*IDN?\n", ringLine());
  bool locked = false;
  // Releases the six edited bytes "*IDN?\n", which exposes the still unedited second command to
  // the next step.
  ASSERT_EQ(0, telsock_inputReleaseBuffer(h, nullptr, 6, true, &locked));
  telnetInputPart2Process(h);
  EXPECT_EQ("*CLS\n", ringLine());
}

// CPU time of this thread alone, so other load on the machine does not distort the comparison.
double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

TEST_F(TelnetHandle, LongLineInManyBlocksIsEditedOnce) {
  // A line of nearly 1 MB arriving in 1 KB blocks, the line step after each as the receive path
  // runs it, costs about what one step over the whole line costs; walking all that arrived at
  // every block would cost some 500 times as much.
  constexpr int32_t kRing = 1 << 20;
  // 1048573 bytes plus CR LF make 1048575, one less than the ring size.
  constexpr int32_t kLine = kRing - 3;  // with CR LF the ring is full (one byte stays free)
  constexpr int32_t kBlock = 1024;
  close();
  open(true, kRing);
  echoOn();
  fillRing(Bytes(kLine, 'x'));
  double t0 = threadCpuSeconds();
  telnetInputPart2Process(h);
  const double once = threadCpuSeconds() - t0;
  ASSERT_EQ(kLine, h->inputSize);

  close();
  open(true, kRing);
  echoOn();
  double blocks = 0;
  for (int32_t done = 0; done < kLine; done += kBlock) {
    // The last block is shorter: 1023 blocks of 1024 leave 1021 bytes.
    fillRing(Bytes(std::min(kBlock, kLine - done), 'x'));
    t0 = threadCpuSeconds();
    telnetInputPart2Process(h);
    blocks += threadCpuSeconds() - t0;
    ASSERT_EQ(0, h->lineInputSize);
  }
  fillRing("\r\n");
  telnetInputPart2Process(h);
  // CR LF has become one LF, hence one byte more than the text and not two.
  EXPECT_EQ(kLine + 1, h->lineInputSize);
  EXPECT_EQ(kLine + 1, h->inputSize);
  EXPECT_EQ(Bytes(kLine, 'x') + "\n", ringLine());
  // A factor of 20 lies far below the quadratic cost, and the added 10 ms absorb timer noise when
  // the single pass is very quick.
  EXPECT_LT(blocks, 20 * once + 0.01);
}

struct OutputCase {
  const char* name;
  std::vector<int> words;  // above 255: end of message
  Bytes wire;
};

// A CR or LF waits for the next word before its wire form is settled. LF then end of message gives
// one CR LF, while CR then any byte but LF gives CR NUL, so "x\r" plus the end gives x CR NUL CR
// LF.
TEST_F(TelnetHandle, TelnetLineEndsTable) {
  const OutputCase cases[] = {
      {"response then eom", {'1', '.', '5', 256}, "1.5\r\n"},
      {"held lf and eom make one line end", {'1', '.', '5', '\n', 256}, "1.5\r\n"},
      {"cr then letter", {'\r', 'A'}, iac({'\r', 0, 'A'})},
      {"cr lf", {'\r', '\n', 'B'}, "\r\nB"},
      {"lf cr", {'\n', '\r', 'C'}, "\r\nC"},
      {"cr cr", {'\r', '\r', 'D'}, iac({'\r', 0, '\r', 0, 'D'})},
      {"cr then eom", {'x', '\r', 256}, iac({'x', '\r', 0, '\r', '\n'})},
      {"lf lf", {'\n', '\n', 'E'}, "\r\n\r\nE"},
  };
  bool locked = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pending CR or LF is kept here between words, so one left by a row would change the start
    // of the next.
    h->crState = 0;
    for (int w : c.words) ASSERT_EQ(0, telsock_outputWord(h, static_cast<int16_t>(w), &locked));
    ASSERT_EQ(0, telsock_outputFlush(h, 0, &locked));
    EXPECT_EQ(c.wire, sent());
  }
}

TEST_F(TelnetHandle, BlockOutputTranslatesLikeWords) {
  bool locked = false;
  const Bytes text = "a\rb\nc\r\nd";
  ASSERT_EQ(0, telsock_outputBuff(h, reinterpret_cast<const uint8_t*>(text.data()),
                                  static_cast<int32_t>(text.size()), &locked));
  ASSERT_EQ(0, telsock_outputWord(h, 256, &locked));
  // The argument 1 asks for the prompt, which follows the last line end.
  ASSERT_EQ(0, telsock_outputFlush(h, 1, &locked));
  EXPECT_EQ(iac({'a', '\r', 0, 'b', '\r', '\n', 'c', '\r', '\n', 'd', '\r', '\n'}) + "SCPI> ",
            sent());
}

TEST_F(TelnetHandle, LongTelnetResponseGoesOutInFullBuffers) {
  bool locked = false;
  Bytes text;
  for (int i = 0; i < 50; ++i) text += "line\n";
  ASSERT_EQ(0, telsock_outputBuff(h, reinterpret_cast<const uint8_t*>(text.data()),
                                  static_cast<int32_t>(text.size()), &locked));
  Bytes early = sent();
  // The text is 250 bytes, or 300 on the wire, against a 64-byte buffer, so several buffers must
  // have left before the end of the message.
  EXPECT_GE(early.size(), 100u);  // sent while produced, not held to the end
  ASSERT_EQ(0, telsock_outputWord(h, 256, &locked));  // the held LF and the end make one CR LF
  ASSERT_EQ(0, telsock_outputFlush(h, 0, &locked));
  Bytes all = early + sent();
  Bytes expected;
  for (int i = 0; i < 50; ++i) expected += "line\r\n";
  EXPECT_EQ(expected, all);
}

TEST_F(TelnetHandle, EmptyFlushSendsNothingAndPromptOnlyOnTelnet) {
  bool locked = false;
  EXPECT_EQ(0, telsock_outputFlush(h, 0, &locked));
  EXPECT_EQ("", sent());
  // The prompt goes out even though no output is waiting.
  EXPECT_EQ(0, telsock_outputFlush(h, 1, &locked));
  EXPECT_EQ("SCPI> ", sent());
}

class RawHandle : public TelnetHandle {
 protected:
  void SetUp() override { open(false, 8); }
};

// Of 14 bytes the first 8 fill the buffer and leave at once; the other 6 wait and go out with the
// LF that stands for the end of message.
TEST_F(RawHandle, BytesGoOutUnchangedAndEomIsOneLf) {
  bool locked = false;
  const Bytes text = "a\rb\n0123456789";  // longer than the 8-byte buffer
  ASSERT_EQ(0, telsock_outputBuff(h, reinterpret_cast<const uint8_t*>(text.data()),
                                  static_cast<int32_t>(text.size()), &locked));
  EXPECT_EQ("a\rb\n0123", sent());  // one full buffer so far
  ASSERT_EQ(0, telsock_outputWord(h, 256, &locked));
  ASSERT_EQ(0, telsock_outputFlush(h, 1, &locked));  // no prompt on raw sockets
  EXPECT_EQ("456789\n", sent());
}

TEST_F(RawHandle, AbortedOutputIsDroppedAndReturned) {
  bool locked = false;
  ASSERT_EQ(0, telsock_outputWord(h, 'x', &locked));
  // The abort discards the buffered 'x', and each later write returns the abort's code until it is
  // cleared; only 'z' reaches the peer.
  telsock_outputAbort(h, DRVR_ERR_DCAS, &locked);
  EXPECT_EQ(DRVR_ERR_DCAS, telsock_outputWord(h, 'y', &locked));
  EXPECT_EQ(0, h->outputLength);
  telsock_outputAbortClear(h, &locked);
  ASSERT_EQ(0, telsock_outputWord(h, 'z', &locked));
  ASSERT_EQ(0, telsock_outputFlush(h, 0, &locked));
  EXPECT_EQ("z", sent());
}

TEST_F(RawHandle, PromptAndEchoControlsAreRefused) {
  Drvr_Word value = 1;
  Drvr_CtrlBlock block{ioc_telnet_prompt, reinterpret_cast<Drvr_Word>("X> ")};
  bool locked = false;
  EXPECT_EQ(DRVR_ERR_NOT_SUPPORTED, telsock_telnetPrompt(h, &block));
  EXPECT_EQ(DRVR_ERR_NOT_SUPPORTED, telsock_telnetEchoMode(h, &block, &locked));
  EXPECT_EQ(DRVR_ERR_NOT_SUPPORTED, telsock_getTelnetPrompt(h, &value));
  // A refused query still overwrites the caller's value with zero.
  EXPECT_EQ(0, value);
  EXPECT_EQ(DRVR_ERR_NOT_SUPPORTED, telsock_getTelnetEchoMode(h, &value));
}

TEST_F(TelnetHandle, PromptLengthLimit) {
  const Bytes p25(25, 'p'), p26(26, 'p');
  Drvr_CtrlBlock ok{ioc_telnet_prompt, reinterpret_cast<Drvr_Word>(p25.c_str())};
  Drvr_CtrlBlock tooLong{ioc_telnet_prompt, reinterpret_cast<Drvr_Word>(p26.c_str())};
  EXPECT_EQ(DRVR_ERR_PARAMETER, telsock_telnetPrompt(h, &tooLong));
  // The refused prompt must leave the old one whole, so the length has to be judged before
  // anything is copied.
  EXPECT_STREQ("SCPI> ", h->prompt);
  EXPECT_EQ(0, telsock_telnetPrompt(h, &ok));
  EXPECT_EQ(p25, Bytes(h->prompt));
  EXPECT_EQ(25, h->promptLength);
}

// The number read back is not the one written: mode 0 reads as 2, 1 as 1 and 2 as 0.
TEST_F(TelnetHandle, EchoModeControlReadsBackAsItsStatusNumber) {
  const struct {
    Drvr_Word mode;
    Drvr_Word status;
  } cases[] = {{0, 2}, {1, 1}, {2, 0}};
  bool locked = false;
  for (const auto& c : cases) {
    Drvr_CtrlBlock block{ioc_telnet_echo_mode, c.mode};
    ASSERT_EQ(0, telsock_telnetEchoMode(h, &block, &locked));
    // Preset to a value no mode reports, so a query that stores nothing is noticed.
    Drvr_Word value = -1;
    ASSERT_EQ(0, telsock_getTelnetEchoMode(h, &value));
    EXPECT_EQ(c.status, value) << "mode " << c.mode;
  }
  Drvr_CtrlBlock bad{ioc_telnet_echo_mode, 3};
  EXPECT_EQ(DRVR_ERR_PARAMETER, telsock_telnetEchoMode(h, &bad, &locked));
  sent();
}

// Switching on sends WILL for echo and SGA, switching off sends WONT for both, and repeating the
// current mode sends nothing.
TEST_F(TelnetHandle, EchoModeOnOffersOptionsOnlyOnChange) {
  ASSERT_EQ(0, telnetSetEchoMode(h, 1, nullptr));
  EXPECT_EQ(iac({255, 251, 1, 255, 251, 3}), sent());
  ASSERT_EQ(0, telnetSetEchoMode(h, 1, nullptr));
  EXPECT_EQ("", sent());
  ASSERT_EQ(0, telnetSetEchoMode(h, 0, nullptr));
  EXPECT_EQ(iac({255, 252, 1, 255, 252, 3}), sent());
}

}  // namespace
