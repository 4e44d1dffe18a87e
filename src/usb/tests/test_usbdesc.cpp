// The descriptor set and its helpers.
#include "src/usb/usbdesc.h"
#include "src/usb/usbdrv.h"
#include "src/usb/usbll_sx2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The low level comes with the descriptor set: its state is reset as for every USB test.
struct LowLevelReset : ::testing::Environment {
  void SetUp() override { usbll_resetState(); }
};
[[maybe_unused]] const auto* const kReset = ::testing::AddGlobalTestEnvironment(new LowLevelReset);

UsbProductData product(const char* manufacturer, const char* name, const char* serial) {
  UsbProductData pd{};
  pd.bConfigurationValue = 1;
  pd.selfPowered = 1;
  pd.bInterfaceClass = 0xFE;
  pd.bInterfaceSubClass = 3;
  pd.bInterfaceProtocol = 1;
  pd.manufacturer = manufacturer;
  pd.product = name;
  pd.serialNumber = serial;
  pd.bcdUSB = 0x0200;
  pd.idVendor = 0x1AF4;
  pd.idProduct = 0x3218;
  pd.bcdDevice = 0x0103;
  return pd;
}

std::vector<uint8_t> table() {
  return std::vector<uint8_t>(descriptorTable, descriptorTable + nDescriptorBytes);
}

// The string descriptors from offset 106, in order.
std::vector<std::vector<uint8_t>> strings() {
  std::vector<std::vector<uint8_t>> s;
  for (int32_t at = 106; at < nDescriptorBytes; at += descriptorTable[at])
    s.emplace_back(descriptorTable + at, descriptorTable + at + descriptorTable[at]);
  return s;
}

std::string text(const std::vector<uint8_t>& d) {
  char out[256] = {};
  unicode2s(d.data() + 2, static_cast<int32_t>(d.size()) - 2, out);
  return out;
}

}  // namespace

TEST(UsbDescriptors, LengthsAndStringsFollowTheTexts) {
  const UsbProductData pd = product("Quantrel Technologie", "Q7732A1", "US12345678");
  ASSERT_EQ(204, generateDescriptors(nullptr, &pd));
  EXPECT_EQ(204, nDescriptorBytes);
  const auto s = strings();
  ASSERT_EQ(5u, s.size());
  EXPECT_EQ((std::vector<uint8_t>{4, 3, 0x09, 0x04}), s[0]);
  EXPECT_EQ(42, s[1][0]);
  EXPECT_EQ("Quantrel Technologie", text(s[1]));
  EXPECT_EQ(16, s[2][0]);
  EXPECT_EQ("Q7732A1", text(s[2]));
  EXPECT_EQ(22, s[3][0]);
  EXPECT_EQ("US12345678", text(s[3]));
  EXPECT_EQ(14, s[4][0]);
  EXPECT_EQ("tmc488", text(s[4]));
  for (const auto& d : s) EXPECT_EQ(3, d[1]);
  // Each character is followed by a 0 byte.
  EXPECT_EQ((std::vector<uint8_t>{'Q', 0, '7', 0}), std::vector<uint8_t>(s[2].begin() + 2, s[2].begin() + 6));
}

TEST(UsbDescriptors, DeviceQualifierAndConfigurationFields) {
  UsbProductData pd = product("M", "P", "S");
  pd.selfPowered = 1;
  pd.remoteWakeup = 0;
  pd.bMaxPower = 50;
  ASSERT_GT(generateDescriptors(nullptr, &pd), 0);
  const auto t = table();
  const std::vector<uint8_t> device = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0xF4, 0x1A,
                                       0x18, 0x32, 0x03, 0x01, 1, 2, 3, 1};
  EXPECT_EQ(device, std::vector<uint8_t>(t.begin(), t.begin() + 18));
  const std::vector<uint8_t> qualifier = {10, 6, 0x00, 0x02, 0, 0, 0, 64, 1, 0};
  EXPECT_EQ(qualifier, std::vector<uint8_t>(t.begin() + 18, t.begin() + 28));
  const std::vector<uint8_t> highSpeed = {
      9, 2, 39, 0, 1, 1, 0, 0xC0, 50,      // configuration
      9, 4, 0, 0, 3, 0xFE, 3, 1, 4,        // interface
      7, 5, 0x02, 2, 0x00, 0x02, 0,        // bulk OUT
      7, 5, 0x86, 2, 0x00, 0x02, 0,        // bulk IN
      7, 5, 0x88, 3, 0x02, 0x00, 1};       // interrupt IN
  EXPECT_EQ(highSpeed, std::vector<uint8_t>(t.begin() + 28, t.begin() + 67));
}

TEST(UsbDescriptors, TheSpeedsDifferOnlyInTheBulkPacketSize) {
  const UsbProductData pd = product("Maker", "Prod", "123");
  ASSERT_GT(generateDescriptors(nullptr, &pd), 0);
  const auto t = table();
  std::vector<int> differ;
  for (int i = 0; i < 39; ++i)
    if (t[size_t(28 + i)] != t[size_t(67 + i)]) differ.push_back(i);
  // wMaxPacketSize of endpoints 2 and 6: 512 (0x00 0x02) at high speed, 64 (0x40 0x00) at full.
  EXPECT_EQ((std::vector<int>{22, 23, 29, 30}), differ);
  EXPECT_EQ(0x40, t[67 + 22]);
  EXPECT_EQ(0x00, t[67 + 23]);
  EXPECT_EQ(0x40, t[67 + 29]);
}

TEST(UsbDescriptors, AnEmptyProductGivesAnEmptyString) {
  const UsbProductData pd = product("Maker", "", "123");
  ASSERT_EQ(130 + 2 * (5 + 0 + 3), generateDescriptors(nullptr, &pd));
  const auto s = strings();
  ASSERT_EQ(5u, s.size());
  EXPECT_EQ((std::vector<uint8_t>{2, 3}), s[2]);
}

TEST(UsbDescriptors, BuildersThatStopEarly) {
  const UsbProductData pd = product("M", "P", "S");
  uint8_t d[18] = {};
  std::memset(d, 0xEE, sizeof d);
  EXPECT_EQ(73, buildDeviceDescriptor(d, &pd, 1, 0, 3));
  EXPECT_EQ(1, d[14]);
  EXPECT_EQ(0xEE, d[15]);  // the build stopped at the zero index
  uint8_t o[9];
  std::memset(o, 0xEE, sizeof o);
  EXPECT_EQ(73, buildOtherSpeedDescriptor(o, 39, 1, 1, 0, 0, 0, 0));
  EXPECT_EQ(0xEE, o[7]);
  EXPECT_EQ(0, buildOtherSpeedDescriptor(o, 39, 1, 1, 0, 1, 1, 0));
  EXPECT_EQ(7, o[1]);
  EXPECT_EQ(0x60, o[7]);  // no 0x80 bit
  uint8_t e[7];
  buildEndpointDescriptor(e, 0x16, 1, 1, 2, 1, 1024, 4);
  EXPECT_EQ(0x86, e[2]);
  EXPECT_EQ(0x19, e[3]);
}

TEST(UsbDescriptors, Helpers) {
  const uint8_t u[5] = {'a', 0, 'b', 0, 'c'};
  char out[8];
  std::memset(out, 'x', sizeof out);
  unicode2s(u, 5, out);
  EXPECT_STREQ("abc", out);
  EXPECT_EQ(1u, min3(3, 1, 2));
  EXPECT_EQ(0u, min3(0xFFFFFFFFu, 7, 0));
  uint8_t w[8];
  int32_t n = -1;
  s2unicode(w, "hi", &n);
  EXPECT_EQ(4, n);
  EXPECT_EQ((std::vector<uint8_t>{'h', 0, 'i', 0}), std::vector<uint8_t>(w, w + 4));
}
