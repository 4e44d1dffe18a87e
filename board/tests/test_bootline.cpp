// Boot-line parsing and formatting, address conversions, and the boot-line accessors against
// the simulated NVRAM.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/bootLine.h"
#include "board/ipAddr.h"
#include "board/nvBootParams.h"
#include "board/nvRam.h"
#include "board/tests/boardFixture.h"

namespace {

// The round trip can give identical text because these lines already have their fields in the
// formatter's order and their flags in hexadecimal.
TEST(BootLine, ParsesAndReformsTheSameText) {
  const char* lines[] = {
      "emac(0,0)bootHost:/tffs/vxWorks e=10.1.2.3:ffff0000 h=10.1.2.1 g=10.1.0.254 u=target "
      "pw=ftpw f=0x1000 tn=meter1",
      "emac(0,0)host:file",
      "emac(1,2)h:/a/b e=192.168.0.5 tn=x",
      "emac(0,0)h:f e=1.2.3.4 b=5.6.7.8 h=1.1.1.1 g=2.2.2.2 u=u pw=p f=0x40 tn=t s=/tffs/startup "
      "o=extra",
  };
  for (const char* line : lines) {
    BootParams p;
    // The parser returns the place where it stopped; a terminating zero there means that the whole
    // line was taken.
    EXPECT_EQ(*bootLineParse(line, &p), 0) << line;
    EXPECT_TRUE(bootLineValid(line));
    char out[BOOT_LINE_SIZE + 1];
    bootLineFormat(&p, out, sizeof out);
    EXPECT_STREQ(out, line);
  }
}

// Leading blanks are skipped, and the subnet mask stays in the text of the address field instead
// of getting a field of its own.
TEST(BootLine, FieldsLandInTheirRecordFields) {
  BootParams p;
  bootLineParse(
      "  emac(3,1)srv:/boot/img e=10.0.0.2:ff000000 h=10.0.0.1 g=10.0.0.9 u=me pw=pw1 f=0x1040 "
      "tn=tess",
      &p);
  EXPECT_STREQ(p.bootDev, "emac");
  EXPECT_EQ(p.unitNum, 3);
  EXPECT_EQ(p.procNum, 1);
  EXPECT_STREQ(p.hostName, "srv");
  EXPECT_STREQ(p.bootFile, "/boot/img");
  EXPECT_STREQ(p.ead, "10.0.0.2:ff000000");
  EXPECT_STREQ(p.had, "10.0.0.1");
  EXPECT_STREQ(p.gad, "10.0.0.9");
  EXPECT_STREQ(p.usr, "me");
  EXPECT_STREQ(p.passwd, "pw1");
  EXPECT_EQ(p.flags, 0x1040);
  EXPECT_STREQ(p.targetName, "tess");
}

// The returned pointer is at the start of the refused item, not at the character that caused the
// refusal: for f=12x it points to the f. An overlong host name is reported after the device part,
// which has been accepted, while a bad unit number refuses the line from its beginning.
TEST(BootLine, ParsingStopsAtTheFirstItemItCannotTake) {
  struct Case {
    const char* line;
    const char* rest;  // where parsing stops
  } cases[] = {
      {"emac(0,0)h:f zz=1 tn=a", "zz=1 tn=a"},
      {"emac(0,0)h:f e=1.2.3.4 tn=aaaaaaaaaaaaaaaaaaaaaaaaa", "tn=aaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"emac(0,0)h:f f=12x", "f=12x"},
      {"emac(0,0)h:f junk", "junk"},
      {"emac(0,0)hostnamethatiswaytoolong:f", "hostnamethatiswaytoolong:f"},
      {"emac(0,0)nocolon", "nocolon"},
      {"emac(x)h:f", "emac(x)h:f"},
  };
  for (const Case& c : cases) {
    BootParams p;
    EXPECT_STREQ(bootLineParse(c.line, &p), c.rest) << c.line;
    EXPECT_FALSE(bootLineValid(c.line)) << c.line;
  }
  BootParams p;
  bootLineParse("emac(0,0)h:f e=1.2.3.4 zz=1", &p);
  EXPECT_STREQ(p.ead, "1.2.3.4");  // fields before the stop are kept
}

TEST(BootLine, FormatCutsAtTheBufferSize) {
  BootParams p;
  bootLineParse("emac(0,0)h:f tn=abc", &p);
  char out[8];
  // The result is the full length, not the number of characters stored: 9 for the device, 3 for
  // h:f, 1 blank and 6 for tn=abc make 19. The buffer of 8 holds seven of them and the terminator.
  EXPECT_EQ(bootLineFormat(&p, out, sizeof out), 19);
  EXPECT_STREQ(out, "emac(0,");
}

TEST(IpAddr, DottedTextAndIntegers) {
  struct Case {
    const char* text;
    UINT32 addr;
  } cases[] = {{"0.0.0.0", 0}, {"192.168.1.2", 0xC0A80102}, {"10.0.0.255", 0x0A0000FF},
               {"255.255.0.0", 0xFFFF0000}};
  for (const Case& c : cases) {
    EXPECT_EQ(ipAddrStringToInt(c.text), c.addr) << c.text;
    char buf[IP_ADDR_STRING_LEN];
    ipAddrIntToString(c.addr, buf);
    EXPECT_STREQ(buf, c.text);
  }
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.x", "1..2.3", " 1.2.3.4",
                          "1.2.3.4 ", "0001.2.3.4"})
    EXPECT_EQ(ipAddrStringToInt(bad), 0xFFFFFFFFu) << bad;
}

TEST(IpAddr, HexTextAndBytes) {
  char buf[9];
  ipAddrIntToHexString(0xFFFFFF00, buf);
  EXPECT_STREQ(buf, "ffffff00");
  ipAddrIntToHexString(0x0A000001, buf);
  EXPECT_STREQ(buf, "0a000001");
  EXPECT_EQ(ipAddrHexStringToInt("ffff0000"), 0xFFFF0000u);
  EXPECT_EQ(ipAddrHexStringToInt("0a0B0c0D"), 0x0A0B0C0Du);
  // Hex conversion has no error result. Each bad digit counts as 0 in its own place, so the digits
  // around it keep their weight.
  EXPECT_EQ(ipAddrHexStringToInt("ffzz0000"), 0xFF000000u);  // other characters count as 0
  EXPECT_EQ(ipAddrHexStringToInt("ff"), 0xFF000000u);        // short text: zeros follow
  EXPECT_EQ(hexCharToInt('7'), 7);
  EXPECT_EQ(hexCharToInt('c'), 12);
  EXPECT_EQ(hexCharToInt('g'), 0);
  unsigned char b[4];
  ipAddrIntToChars(0xC0A80102, b);
  EXPECT_EQ(b[0], 0xC0);
  EXPECT_EQ(b[3], 0x02);
  EXPECT_EQ(ipAddrCharsToInt(b), 0xC0A80102u);
}

class NvBootLine : public BoardFixture {
 protected:
  // Replaces the stored line and drops the working copy.
  void storeLine(const std::string& line) {
    // Fills the rest of the area with zeros so that nothing of a longer earlier line remains. The
    // bytes are changed behind the library's back, so its working copy has to be dropped
    // afterwards.
    for (int i = 0; i < BOOT_LINE_SIZE; ++i)
      nv().poke(i, i < int(line.size()) ? UINT8(line[size_t(i)]) : 0);
    nvBootParamsForget();
  }
  std::string storedLine() {
    auto c = nv().contents();
    // The length is bounded so that a line without a terminator cannot make the read run on into
    // other NVRAM data.
    return std::string(reinterpret_cast<const char*>(c.data()), strnlen(reinterpret_cast<const char*>(c.data()), 255));
  }
};

TEST_F(NvBootLine, FactoryLineIsValidAndParsed) {
  EXPECT_TRUE(isBootlineValid());
  EXPECT_EQ(ppmcGetNvIPAddress(), 0x7F000001u);
  EXPECT_EQ(ppmcGetNvSubnetMask(), 0xFF000000u);
  EXPECT_EQ(ppmcGetNvRemoteHostIPAddress(), 0x7F000001u);
  EXPECT_STREQ(ppmcGetNvHostname(), "tessaline");
  EXPECT_STREQ(ppmcGetNvFTPUserName(), "target");
  EXPECT_STREQ(ppmcGetNvFTPPassword(), "");
  storeLine("emac(0,0)h:f what");
  EXPECT_FALSE(isBootlineValid());
}

// The mask is kept as eight hex digits after a colon in the e= field. Setting the address must
// keep that suffix, and setting a mask of 0 removes it together with the colon.
TEST_F(NvBootLine, SubnetMaskLivesInTheAddressField) {
  storeLine("emac(0,0)h:f e=10.1.2.3 tn=m");
  EXPECT_EQ(ppmcGetNvSubnetMask(), 0u);
  EXPECT_EQ(ppmcGetNvIPAddress(), 0x0A010203u);
  ASSERT_EQ(ppmcSetSubnetMask(0xFFFFFF00), 0);
  EXPECT_EQ(ppmcGetBootParams()->ead, std::string("10.1.2.3:ffffff00"));
  EXPECT_EQ(storedLine(), "emac(0,0)h:f e=10.1.2.3:ffffff00 tn=m");
  EXPECT_EQ(ppmcGetNvSubnetMask(), 0xFFFFFF00u);
  ASSERT_EQ(ppmcSetIPAddress(0xC0A80A14), 0);  // keeps the mask
  EXPECT_EQ(storedLine(), "emac(0,0)h:f e=192.168.10.20:ffffff00 tn=m");
  ASSERT_EQ(ppmcSetSubnetMask(0), 0);
  EXPECT_EQ(storedLine(), "emac(0,0)h:f e=192.168.10.20 tn=m");
  ASSERT_EQ(ppmcSetIPAddress(0x0A000001), 0);
  EXPECT_EQ(storedLine(), "emac(0,0)h:f e=10.0.0.1 tn=m");
}

TEST_F(NvBootLine, TextSettersKeepTheirWidth) {
  struct Case {
    int (*set)(const char*);
    const char* (*get)();
    size_t keep;
  } cases[] = {{ppmcSetHostname, ppmcGetNvHostname, 19},
               {ppmcSetRemoteHostName, ppmcGetNvRemoteHostName, 19},
               {ppmcSetFTPUserName, ppmcGetNvFTPUserName, 19},
               {ppmcSetBootFilename, ppmcGetNvBootFilename, 159}};
  for (const Case& c : cases) {
    std::string longName(200, 'n');
    // Changing letters show a shifted or repeated piece of the name, which a run of equal letters
    // would hide.
    for (size_t i = 0; i < longName.size(); ++i) longName[i] = char('a' + i % 26);
    ASSERT_EQ(c.set(longName.c_str()), 0);
    EXPECT_EQ(std::string(c.get()), longName.substr(0, c.keep));
    // A short value after a long one shows that no tail of the old text is left behind.
    ASSERT_EQ(c.set("short"), 0);
    EXPECT_STREQ(c.get(), "short");
    // Re-read from the NVRAM: the stored line holds the same.
    nvBootParamsForget();
    EXPECT_STREQ(c.get(), "short");
  }
  ASSERT_EQ(ppmcSetHostname("abcdefghijklmnopqrstuvwxyz0123"), 0);
  EXPECT_STREQ(ppmcGetNvHostname(), "abcdefghijklmnopqrs");
}

// A blank ends a field in the stored line, so the first name would add a second e= item and change
// the board's address on the next read. The final checks show that a refused value alters neither
// the stored text nor the address.
TEST_F(NvBootLine, ValuesThatWouldSplitTheLineAreRefused) {
  const std::string before = storedLine();
  EXPECT_EQ(ppmcSetHostname("a e=6.6.6.6"), -1);
  EXPECT_EQ(ppmcSetHostname("evil:host"), -1);
  EXPECT_EQ(ppmcSetHostname("emac(0"), -1);
  EXPECT_EQ(ppmcSetFTPUserName("x\ty"), -1);
  EXPECT_EQ(ppmcSetBootFilename("f\n"), -1);
  EXPECT_EQ(ppmcSetRemoteHostName("evil:host"), -1);
  EXPECT_EQ(ppmcSetFTPPassword("two words"), -1);
  EXPECT_EQ(storedLine(), before);
  EXPECT_EQ(ppmcGetNvIPAddress(), 0x7F000001u);
}

TEST_F(NvBootLine, AddressesAndFlagsAreStoredAsText) {
  ASSERT_EQ(ppmcSetDefaultGateway(0x0A0000FE), 0);
  ASSERT_EQ(ppmcSetRemoteHostIPAddress(0x0A000002), 0);
  ASSERT_EQ(ppmcSetBootFlags(BOOT_FLAG_DEVELOPMENT), 0);
  // Dropping the working copy makes the getters below read the stored text, so this covers
  // formatting and parsing together.
  nvBootParamsForget();
  EXPECT_EQ(ppmcGetNvDefaultGateway(), 0x0A0000FEu);
  EXPECT_EQ(ppmcGetNvRemoteHostIPAddress(), 0x0A000002u);
  EXPECT_EQ(ppmcGetNvBootFlags(), 0x1000);
  EXPECT_NE(storedLine().find(" g=10.0.0.254"), std::string::npos);
  EXPECT_NE(storedLine().find(" f=0x1000"), std::string::npos);
  EXPECT_TRUE(isBootlineValid());
}

TEST_F(NvBootLine, FtpPasswordIsStoredAsADigest) {
  ASSERT_EQ(ppmcSetFTPPassword("Hunter2"), 0);
  EXPECT_EQ(storedLine().find("Hunter2"), std::string::npos);
  std::string stored = ppmcGetNvFTPPassword();
  // The digest is the three-character prefix and 16 more characters, 19 in all.
  EXPECT_EQ(stored.size(), 19u);
  EXPECT_EQ(stored.substr(0, 3), "$h$");
  EXPECT_EQ(ppmcCheckFTPPassword("Hunter2"), 1);
  EXPECT_EQ(ppmcCheckFTPPassword("hunter2"), 0);
  // An empty attempt must not pass while a password is set.
  EXPECT_EQ(ppmcCheckFTPPassword(""), 0);
  BootParamsCtrl ctrl;
  EXPECT_EQ(ctrl.SetPassword("other"), 0);
  EXPECT_EQ(ppmcCheckFTPPassword("Hunter2"), 0);
  EXPECT_EQ(ppmcCheckFTPPassword("other"), 1);
  EXPECT_STRNE(ctrl.GetPassword(), "");
  // An empty password is stored as empty rather than as a digest of nothing, so a getter can still
  // tell that none is set.
  EXPECT_EQ(ctrl.SetPassword(""), 0);
  EXPECT_STREQ(ctrl.GetPassword(), "");
}

// However a clear password reaches the stored line (the factory image, a line written whole), it
// is replaced by its digest as soon as the line is read; the rest of the line stays.
TEST_F(NvBootLine, ClearPasswordInAStoredLineBecomesADigest) {
  storeLine("emac(0,0)h:f e=10.1.2.3 u=target pw=Secret1 tn=meter");
  EXPECT_EQ(ppmcCheckFTPPassword("Secret1"), 1);
  EXPECT_EQ(ppmcCheckFTPPassword("secret1"), 0);
  const std::string line = storedLine();
  EXPECT_EQ(line.find("Secret1"), std::string::npos) << line;
  EXPECT_NE(line.find("pw=$h$"), std::string::npos) << line;
  EXPECT_NE(line.find("u=target"), std::string::npos) << line;
  EXPECT_NE(line.find("tn=meter"), std::string::npos) << line;
  EXPECT_NE(line.find("e=10.1.2.3"), std::string::npos) << line;
  EXPECT_STREQ(ppmcGetNvFTPUserName(), "target");
  // Read again (a restart): the digest stays as it is and still checks.
  nvBootParamsForget();
  // A digest must be recognised on reading; if it were digested again, the stored line would
  // change and the password would no longer match.
  EXPECT_EQ(storedLine(), line);
  EXPECT_EQ(ppmcCheckFTPPassword("Secret1"), 1);
}

// A line that would not fit the 255 bytes is never stored cut: the cut would shorten the field it
// ends in (here the password digest, which would then check no password) and lose those after it.
TEST_F(NvBootLine, LineThatWouldNotFitIsNotStored) {
  // The head is 226 characters long. User and target name add 18, giving 244, which fits; the
  // digest field adds 23 more, giving 267, which does not.
  const std::string head = "emac(0,0)h:" + std::string(159, 'f') + " e=10.1.2.3:ffffff00 h=100.101.102.104 g=100.101.102.105";
  const std::string line = head + " u=target tn=meter";
  ASSERT_LE(line.size(), 255u);
  ASSERT_GT(line.size() + std::string(" pw=$h$0123456789abcdef").size(), 255u);
  storeLine(line);
  EXPECT_EQ(ppmcSetFTPPassword("Secret1"), -1);
  EXPECT_STREQ(ppmcGetNvFTPPassword(), "");
  EXPECT_EQ(storedLine(), line);
  // A change that fits is still stored.
  ASSERT_EQ(ppmcSetHostname("m2"), 0);
  EXPECT_EQ(storedLine(), head + " u=target tn=m2");

  // A clear password whose digest would not fit: the line stays as it is, and the password checks.
  const std::string clear = head + " u=target pw=abc tn=meter";
  ASSERT_LE(clear.size(), 255u);
  storeLine(clear);
  EXPECT_EQ(ppmcCheckFTPPassword("abc"), 1);
  EXPECT_EQ(storedLine(), clear);
  // Reading the line afresh meets the same limit, so the clear password must still be accepted and
  // the fields after it must survive.
  nvBootParamsForget();
  EXPECT_EQ(ppmcCheckFTPPassword("abc"), 1);
  EXPECT_EQ(ppmcCheckFTPPassword("abd"), 0);
  EXPECT_STREQ(ppmcGetNvHostname(), "meter");
  EXPECT_EQ(storedLine(), clear);
}

// A save can stop partway, after some bytes have already changed. The old bytes must then be put
// back and the working copy must keep the old name, so that both still agree.
TEST_F(NvBootLine, FailedSaveLeavesCopyAndNvramAsTheyWere) {
  storeLine("emac(0,0)h:f e=10.1.2.3 tn=meter");
  ASSERT_STREQ(ppmcGetNvHostname(), "meter");
  const auto before = nv().contents();
  // The new name's third character lands on offset 30; the first two are written, then a NACK.
  nv().setWriteNack(30, true);
  EXPECT_EQ(ppmcSetHostname("xyzzy"), -1);
  EXPECT_STREQ(ppmcGetNvHostname(), "meter");
  nv().setWriteNack(30, false);
  EXPECT_EQ(nv().contents(), before);
  EXPECT_TRUE(isBootlineValid());
  // The same change succeeds once the device accepts the write, so the failure leaves no lasting
  // state.
  ASSERT_EQ(ppmcSetHostname("xyzzy"), 0);
  EXPECT_EQ(storedLine(), "emac(0,0)h:f e=10.1.2.3 tn=xyzzy");
}

TEST_F(NvBootLine, UnreadableNvramFailsSettersAndIsRetried) {
  // The count of -1 makes the device refuse until the setting is cleared with 0 below. Meanwhile a
  // setter has to fail, since it has no line to change, and a getter gives empty text.
  board->controller().nackAddress(0xA0, -1);
  EXPECT_EQ(ppmcSetHostname("abc"), -1);
  EXPECT_STREQ(ppmcGetNvHostname(), "");
  board->controller().nackAddress(0xA0, 0);
  // The failed read was not remembered as an empty line: the next getter tries again and finds the
  // factory name.
  EXPECT_STREQ(ppmcGetNvHostname(), "tessaline");
}

TEST_F(NvBootLine, BootParamsCtrlForwardsToTheLine) {
  BootParamsCtrl ctrl;
  ASSERT_EQ(ctrl.SetHostName("bhost"), 0);
  ASSERT_EQ(ctrl.SetHostIPAddress(0x0A000003), 0);
  ASSERT_EQ(ctrl.SetUserName("fred"), 0);
  ASSERT_EQ(ctrl.SetFileName("/tffs/img"), 0);
  ASSERT_EQ(ctrl.SetFlags(0x40), 0);
  nvBootParamsForget();
  EXPECT_STREQ(ctrl.GetHostName(), "bhost");
  EXPECT_EQ(ctrl.GetHostIPAddress(), 0x0A000003u);
  EXPECT_STREQ(ctrl.GetUserName(), "fred");
  EXPECT_STREQ(ctrl.GetFileName(), "/tffs/img");
  EXPECT_EQ(ctrl.GetFlags(), 0x40);
  // The address and target name were not set here and come from the factory line, which shows that
  // each setter rewrites its own field and keeps the others.
  EXPECT_EQ(storedLine(),
            "emac(0,0)bhost:/tffs/img e=127.0.0.1:ff000000 h=10.0.0.3 u=fred f=0x40 tn=tessaline");
}

}  // namespace
