// The emulated bus as a state machine: sequences of bus commands and line changes, with the
// outcomes each side reports and the states they leave.
#include "src/noxdrv/qxibemul.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds an emulated bus, with a controller side at address 21 and a device side at address 13, one
// event at a time and compares what both sides report. The table-driven test replays a list of
// steps on a fresh bus, checks the outcome pair after each step and then the device side's final
// status. The single tests look at states in between, at the handshake lines and at interface
// clear. Order matters within a case, since an event acts on the state that earlier ones left.
constexpr uint8_t MLA(int a) { return static_cast<uint8_t>(0x20 + a); }
constexpr uint8_t MTA(int a) { return static_cast<uint8_t>(0x40 + a); }
constexpr uint8_t UNL = 0x3F, GTL = 0x01, SDC = 0x04, GET = 0x08, TCT = 0x09, LLO = 0x11,
                  DCL = 0x14, SPE = 0x18, SPD = 0x19;

// A step: a command byte (>= 0) or a line signal (negated). The controller side takes every
// event too, so its outcomes are checked as well (its own address is 21).
struct Step {
  // Zero and above is sent as a command byte, below zero as a signal code with its sign changed.
  // Signal codes therefore have to be greater than zero, or they would be taken for command 0x00.
  int value;
  int deviceOutcome;
  int controllerOutcome;
};
constexpr int sig(int s) { return -s; }

struct Case {
  std::string name;
  std::vector<Step> steps;
  // In the expected values 0x20 is present while ATN is true, 0x04 after the device's listen
  // address and 0x02 after its talk address. 0x80 goes with QX_REMS and QX_RWLS, 0x40 with the
  // lockout, so ListenWithRen ends in 0x80 + 0x20 + 0x04 = 0xA4.
  uint8_t deviceAddressStatus;  // after the last step
  uint8_t deviceRemoteLocal;
};

class QxibEmulCase : public ::testing::TestWithParam<Case> {};

TEST_P(QxibEmulCase, OutcomesAndFinalState) {
  const Case& c = GetParam();
  QxibEmulBus bus{};
  qxibEmul_init(&bus, 21, 13, nullptr);
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    // Both start at -1, which no case expects, so an outcome that is left unwritten fails the
    // comparison.
    int32_t device = -1, controller = -1;
    if (s.value >= 0)
      qxibEmul_busCmd(&bus, static_cast<uint8_t>(s.value), &device, &controller);
    else
      qxibEmul_busSignal(&bus, -s.value, &device, &controller);
    EXPECT_EQ(device, s.deviceOutcome) << c.name << " step " << i;
    EXPECT_EQ(controller, s.controllerOutcome) << c.name << " step " << i;
  }
  EXPECT_EQ(bus.deviceSide.addressStatus, c.deviceAddressStatus) << c.name;
  EXPECT_EQ(bus.deviceSide.remoteLocal, c.deviceRemoteLocal) << c.name;
}

const int ATN = QX_SIG_ATN_TRUE, ATN_OFF = QX_SIG_ATN_FALSE, REN_OFF = QX_SIG_REN_FALSE;

// Several cases differ by one step to show what that step changes: MLA(13) = 0x2D reports 1 in
// ListenWithRen, but 5 once LLO came before it.
INSTANTIATE_TEST_SUITE_P(
    Bus, QxibEmulCase,
    ::testing::Values(
        Case{"ListenWithRen", {{sig(ATN), 0, 0}, {MLA(13), 1, 0}}, 0xA4, QX_REMS},
        Case{"ListenWithoutRen",
             {{sig(REN_OFF), 0, 0}, {sig(ATN), 0, 0}, {MLA(13), 0, 0}},
             0x24,
             QX_LOCS},
        Case{"LockoutThenListen",
             {{sig(ATN), 0, 0}, {LLO, 2, 2}, {MLA(13), 5, 0}},
             0xE4,
             QX_RWLS},
        Case{"GoToLocalWhileAddressed",
             {{sig(ATN), 0, 0}, {LLO, 2, 2}, {MLA(13), 5, 0}, {GTL, 6, 0}},
             0x64,
             QX_LWLS},
        Case{"RenReleasedClearsTheLockout",
             {{sig(ATN), 0, 0}, {LLO, 2, 2}, {MLA(13), 5, 0}, {GTL, 6, 0}, {sig(REN_OFF), 7, 7}},
             0x24,
             QX_LOCS},
        Case{"DclUnaddressed", {{sig(ATN), 0, 0}, {DCL, 9, 9}}, 0x20, QX_LOCS},
        Case{"SdcUnaddressed", {{sig(ATN), 0, 0}, {UNL, 0, 0}, {SDC, 0, 0}}, 0x20, QX_LOCS},
        Case{"SdcAddressed", {{sig(ATN), 0, 0}, {MLA(13), 1, 0}, {SDC, 9, 0}}, 0xA4, QX_REMS},
        Case{"GetUnaddressed", {{sig(ATN), 0, 0}, {GET, 0, 0}}, 0x20, QX_LOCS},
        Case{"GetAddressed", {{sig(ATN), 0, 0}, {MLA(13), 1, 0}, {GET, 11, 0}}, 0xA4, QX_REMS},
        Case{"SerialPoll",
             {{sig(ATN), 0, 0}, {UNL, 0, 0}, {MLA(21), 0, 1}, {SPE, 0, 0}, {MTA(13), 0, 0},
              {sig(ATN_OFF), 12, 0}},
             0x02,
             QX_LOCS},
        Case{"BitSevenIgnored",
             {{sig(ATN), 0, 0}, {MLA(13) | 0x80, 1, 0}, {GET | 0x80, 11, 0}},
             0xA4,
             QX_REMS},
        Case{"PpcAndPpuIgnored", {{sig(ATN), 0, 0}, {0x05, 0, 0}, {0x15, 0, 0}}, 0x20, QX_LOCS},
        Case{"TctToTheAddressedTalker",
             {{sig(ATN), 0, 0}, {UNL, 0, 0}, {MTA(13), 0, 0}, {TCT, 14, 13}},
             0x22,
             QX_LOCS}));

TEST(QxibEmul, SerialPollDisableReturnsToIdleAndTheNextAtnLeavesSpas) {
  QxibEmulBus bus{};
  qxibEmul_init(&bus, 21, 13, nullptr);
  int32_t d = 0, c = 0;
  for (int s : {ATN}) qxibEmul_busSignal(&bus, s, &d, &c);
  for (uint8_t b : {SPE, MTA(13)}) qxibEmul_busCmd(&bus, b, &d, &c);
  qxibEmul_busSignal(&bus, ATN_OFF, &d, &c);
  EXPECT_EQ(bus.deviceSide.talker, QX_SPAS);
  EXPECT_EQ(bus.deviceSide.serialPollMode, QX_SPMS);
  qxibEmul_busSignal(&bus, ATN, &d, &c);
  EXPECT_EQ(bus.deviceSide.talker, QX_TADS);
  // SPD arrives while ATN is true, so the next release of ATN leads to QX_TACS with outcome 0. The
  // SerialPoll case, still in poll mode at that point, gets 12.
  qxibEmul_busCmd(&bus, SPD, &d, &c);
  EXPECT_EQ(bus.deviceSide.serialPollMode, QX_SPIS);
  qxibEmul_busSignal(&bus, ATN_OFF, &d, &c);
  EXPECT_EQ(bus.deviceSide.talker, QX_TACS);
  EXPECT_EQ(d, 0);
}

TEST(QxibEmul, HandshakeLinesFollowWhoTalksAndListens) {
  QxibEmulBus bus{};
  qxibEmul_init(&bus, 21, 13, nullptr);
  int32_t d = 0, c = 0;
  qxibEmul_busSignal(&bus, ATN, &d, &c);
  qxibEmul_busLines(&bus, 0);
  EXPECT_EQ(bus.deviceSide.busLines & 0x70, QX_LINE_NDAC);
  // The controller side becomes talker (0x55) and the device side listener (0x2D), so the two
  // sides now differ in the lines they show.
  for (uint8_t b : {MTA(21), UNL, MLA(13)}) qxibEmul_busCmd(&bus, b, &d, &c);
  qxibEmul_busSignal(&bus, ATN_OFF, &d, &c);
  qxibEmul_busLines(&bus, 15);
  EXPECT_EQ(bus.controllerSide.busLines & 0x70, QX_LINE_NDAC | QX_LINE_NRFD);
  qxibEmul_busLines(&bus, 0);
  EXPECT_EQ(bus.deviceSide.busLines & 0x70, QX_LINE_NDAC);
  EXPECT_EQ(bus.deviceSide.busLines & QX_LINE_REN, QX_LINE_REN);  // untouched
}

TEST(QxibEmul, InterfaceClearIdlesANonSystemControllerAndSeatsTheSystemController) {
  QxibEmulBus bus{};
  qxibEmul_init(&bus, 21, 13, nullptr);
  int32_t d = 0, c = 0;
  // The roles are swapped by hand, so that the event has a visible effect on both sides.
  bus.controllerSide.controller = QX_CIDS;
  bus.deviceSide.controller = QX_CACS;
  qxibEmul_busSignal(&bus, QX_SIG_IFC, &d, &c);
  EXPECT_EQ(d, QX_OUT_CTRL_IDLE);
  EXPECT_EQ(bus.deviceSide.controller, QX_CIDS);
  EXPECT_EQ(bus.controllerSide.controller, QX_CADS);
}

}  // namespace
