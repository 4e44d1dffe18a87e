// The remote-interface screens on the simulated LCD, in hidden windows as the front-panel task
// makes them, bound to the remote-interface collection over the state vector, with the stand-in
// front-panel engine: which field Select edits and how (saved state, menu, active function),
// the focus links, the cut domain name, and the screen manager's show and hide of each screen.
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/fpanel/fp2modes.h"
#include "framework/semeval/tests/se_records.h"
#include "src/display/disp.h"
#include "src/display/editing.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/SystemRemoteInterfacesAutoIpScreen.h"
#include "src/display/tamselScreens/SystemRemoteInterfacesDhcpScreen.h"
#include "src/display/tamselScreens/SystemRemoteInterfacesManualScreen.h"
#include "src/display/tamselScreens/SystemRemoteInterfacesScreen.h"
#include "src/display/tamselScreens/tests/tamsel_fixture.h"
#include "src/fpanel/fplp.h"

// The front-panel description's records the screens name. The stand-in engine's record type is
// a name of its own, so they are declared here and only compared by address.
extern const Fp2_AFPtr AFUN_getAddress, AFUN_mime_SystemHardkey_comms_lanIP1Address,
    AFUN_mime_SystemHardkey_comms_subnetMaskIP3Address, AFUN_mime_SystemHardkey_comms_defaultGatewayIP4Address,
    AFUN_lanHostNameStr, AFUN_lanDomainNameStr, AFUN_LAN_DNS2_IP_addr3;
// Menus are told apart by address as well; nothing in these cases reads what the two pointers
// point to.
extern const Fp2_MenuPtr MENU_enterCancelTerminationMenu, MENU_EditLanName;

namespace rec {

// The name the calls are recorded under: "" for none, "other" for a record the cases do not name.
std::string nameOf(const Fp2_AFData* r) {
  if (r == nullptr) return "";
  // The table is local and built on each call, so the extern pointers are read while a case runs
  // and not during static initialisation, when another source file's objects may not be set yet.
  const std::pair<const Fp2_AFData*, const char*> names[] = {
      {AFUN_getAddress, "getAddress"},
      {AFUN_mime_SystemHardkey_comms_lanIP1Address, "lanIP1"},
      {AFUN_mime_SystemHardkey_comms_subnetMaskIP3Address, "subnetMask3"},
      {AFUN_mime_SystemHardkey_comms_defaultGatewayIP4Address, "gateway4"},
      {AFUN_lanHostNameStr, "lanHostNameStr"},
      {AFUN_lanDomainNameStr, "lanDomainNameStr"},
      {AFUN_LAN_DNS2_IP_addr3, "dns2.3"}};
  // These strings are what the cases pass to expectEditor. A screen that selects a record with no
  // entry in the table is recorded as "other", and the comparison there fails until the record is
  // added.
  for (const auto& n : names)
    if (n.first == r) return n.second;
  return "other";
}
// Unlike the overload for records, this one has no empty result for a null menu.
std::string nameOf(const Fp2_MenuData* m) {
  if (m == MENU_enterCancelTerminationMenu) return "enterCancel";
  if (m == MENU_EditLanName) return "EditLanName";
  return "other";
}

// The stand-in engine's operations with the calls recorded under those names.
HapCode select(Fp2_AFHandle* h, const Fp2_AFPtr* record, uint8_t roles, const uint8_t* mode, ...) {
  auto* s = reinterpret_cast<noxtest::StandInAF*>(h);
  va_list args;
  va_start(args, mode);
  // The count of variadic arguments is not passed; readSuffixes is given the sub-operand mode
  // along with the list. The list has to be read before va_end.
  noxtest::AFCall c{"select", nameOf(*record), roles, *mode, noxtest::readSuffixes(*mode, args)};
  va_end(args);
  s->calls.push_back(c);
  // The selected record becomes the top level, which is what isAF compares against afterwards.
  s->levels.push_back(*record);
  return hap_OK;
}
// Answers 1 only for the record selected last: after selecting A and then B, asking for A gives 0.
// The empty test must stay first, since back() on an empty vector is undefined. The question is
// logged too, so an isAF made after a select becomes the last entry of calls.
uint8_t isAF(Fp2_AFHandle* h, const Fp2_AFPtr* record, uint8_t role) {
  auto* s = reinterpret_cast<noxtest::StandInAF*>(h);
  s->calls.push_back({"isAF", nameOf(*record), role, 0, {}});
  return !s->levels.empty() && s->levels.back() == *record ? 1 : 0;
}
// Writes a text that can be predicted from the call: the record's name, then a colon and number
// for each suffix, so "lanIP1" with suffix 2 gives "lanIP1:2". The format mode is logged in the
// place where select logs its roles. With emptyFormat set the call is still logged but the text is
// empty.
HapCode format(Fp2_AFHandle* h, const Fp2_AFPtr* record, char* out, int mode, const uint8_t* subopMode, ...) {
  auto* s = reinterpret_cast<noxtest::StandInAF*>(h);
  va_list args;
  va_start(args, subopMode);
  noxtest::AFCall c{"format", nameOf(*record), mode, *subopMode, noxtest::readSuffixes(*subopMode, args)};
  va_end(args);
  s->calls.push_back(c);
  std::string text = c.record;
  for (int x : c.suffixes) text += ":" + std::to_string(x);
  std::strcpy(out, s->emptyFormat ? "" : text.c_str());
  return hap_OK;
}
// Each call is logged, but the stack grows only when the menu differs from the one on top. Opening
// the same menu twice therefore leaves one stack entry and two logged calls, and expectEditor,
// which counts calls, notices the second.
HapCode openMenu(Fp2_MenuHandle* h, const Fp2_MenuData* menu) {
  auto* s = reinterpret_cast<noxtest::StandInMenu*>(h);
  s->calls.push_back("open " + nameOf(menu));
  if (s->stack.empty() || s->stack.back() != menu) s->stack.push_back(menu);
  return hap_OK;
}

}  // namespace rec

namespace {

using tamseltest::TamselTest;

// The addressing-method flags on function codes that only store them.
sefix::Ops flagOps(se_anySetBool, se_queryBool);
// flagOps has to stay defined above these three, because objects in one source file are
// initialised in the order of their definitions.
sefix::NodeCode dhcpCode(IST_mime_SystemHardkey_comms_dhcp, flagOps, sefix::storeOnly);
sefix::NodeCode autoIpCode(IST_mime_SystemHardkey_comms_aip, flagOps, sefix::storeOnly);
sefix::NodeCode manualCode(IST_mime_SystemHardkey_comms_manual, flagOps, sefix::storeOnly);
// setFcode is handed the address of such a pointer, not the body itself, so each one needs to be a
// named object. At namespace scope they live as long as the collections, which are kept from case
// to case.
const Se_FcodeBodyS* const FCOD_dhcp = &dhcpCode.body;
const Se_FcodeBodyS* const FCOD_autoIp = &autoIpCode.body;
const Se_FcodeBodyS* const FCOD_manual = &manualCode.body;
// Each code numbered by its place in the table.
const bool numbered = (autoIpCode.body.number = 1, manualCode.body.number = 2, true);
// The order must agree with the numbers set above: autoIp at index 1 and manual at index 2, after
// dhcp at index 0.
const Se_FcodeBodyS* flagRecords[] = {&dhcpCode.body, &autoIpCode.body, &manualCode.body};
const Se_FcodeTable flagTable = {0, 3, nullptr, flagRecords, nullptr};

// Each case gets new windows and a recording engine, while the collections and the screen manager
// live on from the first case. SetUp therefore rebinds every kept object the cases use, and
// TearDown closes the screens before the base fixture takes its own parts down.
class RemoteScreens : public TamselTest {
 protected:
  void SetUp() override {
    TamselTest::SetUp();
    af.ops.fpa_selectAF = rec::select;
    af.ops.fpa_isAF = rec::isAF;
    af.ops.fpa_formatAF = rec::format;
    menu.ops.openMenu = rec::openMenu;
    // The evaluator works from the table of the three flag codes, the same ones bound to the check
    // boxes' objects further down.
    openEvaluator(&flagTable);
    // The new window ids go into the global variables, from which the binding loop at the end of
    // SetUp and the show-and-hide case read them. All four windows share one rectangle.
    for (int16_t* w : {&systemRemoteInterfacesWindow, &systemRemoteInterfacesDhcpWindow,
                       &systemRemoteInterfacesAutoIpWindow, &systemRemoteInterfacesManualWindow}) {
      *w = sarvek_createWindow(screen, 1, 16, 236, 208);
      // Hidden at once, so that a visible window in a case is the result of the manager's show
      // call.
      sarvek_hide(*w);
      sarvek_background(*w, 16);
      sarvek_setAnchor(*w, 4);
    }
    // The structure is static and outlives a case, so the field saved by an earlier editor has to
    // be cleared.
    windows.editIst = nullptr;
    fpWindows = &windows;
    // The collections and the manager are built once and kept, as the front-panel task keeps
    // them; each case binds them to its own state vector, engine and windows.
    if (powerAppParams == nullptr) {
      // One null test covers both objects, so they must be created together; neither is deleted in
      // this fixture.
      powerAppParams = new PowerAppParams();
      tamselDisplays = new TamselDisplays();
    }
    p = powerAppParams->systemRemoteInterfacesParams;
    ASSERT_NE(p, nullptr);
    // Collects all the parameter objects that need this case's handles: seven single ones here and
    // 24 octets below, from six rows of four. One left out would keep the handles of an earlier
    // case.
    std::vector<CNoxBaseObj*> objects = {&p->gpibAddress, &p->dhcp,       &p->autoIp,        &p->manual,
                                         &p->hostName,    &p->domainName, &p->dnsManualSetup};
    for (int i = 0; i < 4; ++i)
      for (CNoxInt32Obj* row : {p->ipAddress, p->subnetMask, p->defaultGateway, p->dnsServer[0], p->dnsServer[1],
                                p->dnsServer[2]})
        objects.push_back(&row[i]);
    for (CNoxBaseObj* o : objects) o->setNoxHandles(&handles);
    // Only the three flags get a function code here. Their sets then go through the evaluator
    // opened above and do nothing beyond storing.
    p->dhcp.setFcode(&FCOD_dhcp);
    p->autoIp.setFcode(&FCOD_autoIp);
    p->manual.setFcode(&FCOD_manual);
    // The order must match screens(), that is main, DHCP, AutoIP, manual, because the loop pairs
    // window and screen by index.
    const int16_t ids[] = {systemRemoteInterfacesWindow, systemRemoteInterfacesDhcpWindow,
                           systemRemoteInterfacesAutoIpWindow, systemRemoteInterfacesManualWindow};
    for (int i = 0; i < 4; ++i) {
      // Needed in every case, not just the first, because the screens persist while the handles
      // and window ids are new.
      screens()[i]->setNoxHandles(&handles);
      screens()[i]->setParentWindow(ids[i]);
    }
  }
  void TearDown() override {
    // The widgets let go of this case's display list.
    tamselDisplays->closeSystemRemoteInterfacesWindow();
    tamselDisplays->closeSystemRemoteInterfacesDhcpWindow();
    tamselDisplays->closeSystemRemoteInterfacesAutoIpWindow();
    tamselDisplays->closeSystemRemoteInterfacesManualWindow();
    // The pointer is dropped before the base tear-down; the next SetUp sets it again.
    fpWindows = nullptr;
    TamselTest::TearDown();
  }

  // These go through tamselDisplays on each call, so they are valid only once SetUp has built the
  // manager. Being static, they can be called from the captureless lambdas of the show-and-hide
  // table.
  static SystemRemoteInterfacesScreen* mainScreen() { return tamselDisplays->systemRemoteInterfacesScreen; }
  static SystemRemoteInterfacesManualScreen* manualScreen() { return tamselDisplays->systemRemoteInterfacesManualScreen; }
  static SystemRemoteInterfacesAutoIpScreen* autoIpScreen() { return tamselDisplays->systemRemoteInterfacesAutoIpScreen; }
  static SystemRemoteInterfacesDhcpScreen* dhcpScreen() { return tamselDisplays->systemRemoteInterfacesDhcpScreen; }
  static std::vector<ASystemRemoteInterfacesScreen*> screens() {
    return {mainScreen(), dhcpScreen(), autoIpScreen(), manualScreen()};
  }

  // Select as the router gives it: the screen first; the focused item only on a non-zero result.
  int select(CSarvekBaseFormWindow* s) {
    const int result = s->onEvent(EV_SELECT);
    // Zero means the screen has dealt with the key, as for the GPIB address, whose editor it opens
    // itself. A check box gets EV_SELECT back from the screen, so its own key press handler runs
    // here and toggles it.
    if (result != 0 && pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onSelectKeyPress();
    return result;
  }
  // The one editor opened since the case began: its menu, record, roles and sub-operand mode.
  void expectEditor(const char* menuName, const char* record) {
    // The two ASSERT checks guard the accesses after them: calls[0] needs one menu call and back()
    // a non-empty log. The select must also be the last engine call logged, since back() is taken
    // as that select. A failing ASSERT leaves this helper only, and the calling case goes on.
    ASSERT_EQ(menu.calls.size(), 1u);
    EXPECT_EQ(menu.calls[0], std::string("open ") + menuName);
    ASSERT_EQ(af.count("select"), 1);
    EXPECT_EQ(af.calls.back().record, record);
    EXPECT_EQ(af.calls.back().roles, FP2_ROLES_ALL);
    EXPECT_EQ(af.calls.back().subopMode, FP2_USE_TABLES);
  }
  // Forgets the logged calls and the saved field, so that expectEditor counts just what the next
  // Select does. The menu stack and the selected levels are kept, so a record selected in an
  // earlier step can still be the one isAF finds on top.
  void clearEngine() {
    menu.calls.clear();
    af.calls.clear();
    windows.editIst = nullptr;
  }
  bool flag(const Is_IdStruct* d) { return read<uint8_t>(d) != 0; }

  // Static because the global fpWindows points to it; SetUp resets the one field the cases look
  // at.
  static inline fp_windows windows{};
  SystemRemoteInterfacesParameters* p = nullptr;
};

TEST_F(RemoteScreens, SelectOnTheGpibAddressOpensItsEditor) {
  tamselDisplays->showSystemRemoteInterfacesWindow();
  ASSERT_EQ(pCurrentFormDisplay, &mainScreen()->gpibAddressField);
  // Cleared after the show, so calls made while the screen opens do not count as the editor's.
  clearEngine();
  EXPECT_EQ(select(mainScreen()), 0);
  EXPECT_EQ(windows.editIst, IST_qxibAddress) << "the address kept for Cancel";
  expectEditor("enterCancel", "getAddress");
  // The field counts as numeric here, while the host and domain name fields give 0.
  EXPECT_EQ(tamselDisplays->tamselNumericField(), 1);
}

// A check box's Select is not the screen's: the event comes back and the box toggles its own
// flag alone.
TEST_F(RemoteScreens, SelectOnACheckBoxTogglesOnlyItsFlag) {
  tamselDisplays->showSystemRemoteInterfacesWindow();
  const struct {
    const char* name;
    CCheckBoxFormDisplay* box;
    const Is_IdStruct* flag;
  } cases[] = {{"DHCP", &mainScreen()->dhcpCheck, IST_mime_SystemHardkey_comms_dhcp},
               {"AutoIP", &mainScreen()->autoIpCheck, IST_mime_SystemHardkey_comms_aip},
               {"Manual", &mainScreen()->manualCheck, IST_mime_SystemHardkey_comms_manual}};
  const Is_IdStruct* flags[] = {IST_mime_SystemHardkey_comms_dhcp, IST_mime_SystemHardkey_comms_aip,
                                IST_mime_SystemHardkey_comms_manual};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool before[3];
    // The flags are not reset between rounds, so each round compares with its own snapshot.
    // Starting from all off, DHCP alone is on after the first round, and the second expects DHCP
    // still on and AutoIP newly on.
    for (int i = 0; i < 3; ++i) before[i] = flag(flags[i]);
    c.box->setFocus();
    clearEngine();
    // Getting EV_SELECT back is what makes the select helper pass the key on to the box.
    EXPECT_EQ(select(mainScreen()), EV_SELECT);
    EXPECT_TRUE(menu.calls.empty());
    EXPECT_EQ(af.count("select"), 0);
    EXPECT_EQ(windows.editIst, nullptr);
    EXPECT_EQ(tamselDisplays->tamselNumericField(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(flag(flags[i]), flags[i] == c.flag ? !before[i] : before[i]) << i;
  }
}

// The ends of a link are functions and not pointers, because the table is initialised at program
// start, before any screen exists.
struct Link {
  const char* name;
  CFormKeyHandler* (*from)(SystemRemoteInterfacesScreen*);
  int key;
  CFormKeyHandler* (*to)(SystemRemoteInterfacesScreen*);
};
CFormKeyHandler* gpib(SystemRemoteInterfacesScreen* s) { return &s->gpibAddressField; }
CFormKeyHandler* dhcp(SystemRemoteInterfacesScreen* s) { return &s->dhcpCheck; }
CFormKeyHandler* autoIp(SystemRemoteInterfacesScreen* s) { return &s->autoIpCheck; }
CFormKeyHandler* manual(SystemRemoteInterfacesScreen* s) { return &s->manualCheck; }
// The check boxes form a ring for left and right, with the GPIB address both above and below them.
// Down from the GPIB address leads to DHCP whichever box was left last: the rows before it leave
// from Manual, and DHCP is still expected.
const Link mainLinks[] = {
    {"Manual right wraps to DHCP", manual, EV_RIGHT, dhcp}, {"DHCP left wraps to Manual", dhcp, EV_LEFT, manual},
    {"DHCP right", dhcp, EV_RIGHT, autoIp},                 {"AutoIP left", autoIp, EV_LEFT, dhcp},
    {"DHCP up", dhcp, EV_UP, gpib},                         {"AutoIP down", autoIp, EV_DOWN, gpib},
    {"Manual up", manual, EV_UP, gpib},                     {"Manual down", manual, EV_DOWN, gpib},
    {"GPIB down", gpib, EV_DOWN, dhcp},                     {"GPIB up", gpib, EV_UP, dhcp},
    {"GPIB left stays", gpib, EV_LEFT, gpib},               {"GPIB right stays", gpib, EV_RIGHT, gpib},
};

TEST_F(RemoteScreens, MainScreenFocusLinks) {
  tamselDisplays->showSystemRemoteInterfacesWindow();
  SystemRemoteInterfacesScreen* s = mainScreen();
  for (const Link& l : mainLinks) {
    SCOPED_TRACE(l.name);
    // The focus is set anew for each row, so a wrong move in one row does not shift the start of
    // the next.
    l.from(s)->setFocus();
    l.from(s)->onEvent(l.key);
    EXPECT_EQ(pCurrentFormDisplay, l.to(s));
  }
}

TEST_F(RemoteScreens, ManualGridWrapsAndEachOctetOpensItsEditor) {
  tamselDisplays->showSystemRemoteInterfacesManualWindow();
  SystemRemoteInterfacesManualScreen* s = manualScreen();
  ASSERT_EQ(pCurrentFormDisplay, &s->octetField[0][0]);
  // Rows 0 IP address, 1 subnet mask, 2 default gateway.
  const struct {
    // Moves wrap within the row or the column and keep the other index: left from column 0 gives
    // column 3, and down from row 2 at column 2 gives row 0 at column 2.
    int row, column, key, toRow, toColumn;
  } moves[] = {{0, 0, EV_LEFT, 0, 3}, {0, 3, EV_RIGHT, 0, 0}, {1, 1, EV_RIGHT, 1, 2}, {2, 2, EV_DOWN, 0, 2},
               {0, 1, EV_UP, 2, 1},   {1, 0, EV_DOWN, 2, 0},  {2, 3, EV_UP, 1, 3}};
  for (const auto& m : moves) {
    SCOPED_TRACE(testing::Message() << m.row << "," << m.column << " key " << m.key);
    s->octetField[m.row][m.column].setFocus();
    s->octetField[m.row][m.column].onEvent(m.key);
    EXPECT_EQ(pCurrentFormDisplay, &s->octetField[m.toRow][m.toColumn]);
  }
  const struct {
    // Columns count from 0 but the record names count from 1, so column 2 of the subnet mask is
    // subnetMaskIP3Address.
    int row, column;
    const Is_IdStruct* istate;
    const char* record;
  } editors[] = {{0, 0, IST_mime_SystemHardkey_comms_lanIP1Address, "lanIP1"},
                 {1, 2, IST_mime_SystemHardkey_comms_subnetMaskIP3Address, "subnetMask3"},
                 {2, 3, IST_mime_SystemHardkey_comms_defaultGatewayIP4Address, "gateway4"}};
  for (const auto& e : editors) {
    SCOPED_TRACE(e.record);
    s->octetField[e.row][e.column].setFocus();
    // The numeric mark already holds once the octet has the focus, before Select is pressed.
    EXPECT_EQ(tamselDisplays->tamselNumericField(), 1);
    clearEngine();
    EXPECT_EQ(select(s), 0);
    EXPECT_EQ(windows.editIst, e.istate);
    expectEditor("enterCancel", e.record);
  }
}

TEST_F(RemoteScreens, AutoIpHostNameOpensTheNameEditorWithoutSavingTheState) {
  tamselDisplays->showSystemRemoteInterfacesAutoIpWindow();
  ASSERT_EQ(pCurrentFormDisplay, &autoIpScreen()->hostNameField);
  clearEngine();
  EXPECT_EQ(select(autoIpScreen()), 0);
  // clearEngine left a null here, so a null now shows that Select did not write the field. On the
  // DHCP screen the same host name does save its state entry.
  EXPECT_EQ(windows.editIst, nullptr);
  expectEditor("EditLanName", "lanHostNameStr");
  EXPECT_EQ(tamselDisplays->tamselNumericField(), 0);
}

TEST_F(RemoteScreens, DhcpNamesOpenTheNameEditor) {
  tamselDisplays->showSystemRemoteInterfacesDhcpWindow();
  SystemRemoteInterfacesDhcpScreen* s = dhcpScreen();
  const struct {
    CTextualObjFormDisplay* field;
    const Is_IdStruct* istate;
    const char* record;
  } cases[] = {{&s->hostNameField, IST_lanHostNameStr, "lanHostNameStr"},
               {&s->domainNameField, IST_lanDomainNameStr, "lanDomainNameStr"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    c.field->setFocus();
    clearEngine();
    EXPECT_EQ(select(s), 0);
    EXPECT_EQ(windows.editIst, c.istate);
    expectEditor("EditLanName", c.record);
    EXPECT_EQ(tamselDisplays->tamselNumericField(), 0);
  }
}

// The DNS widgets are never drawn: whatever the manual-DNS flag, the arrows stay on the two
// names, and the flag's follow-up leaves the focus where it is, on this screen or another, and
// names nothing while the screen is hidden.
TEST_F(RemoteScreens, DhcpArrowsNeverReachTheUndrawnDnsWidgets) {
  SystemRemoteInterfacesDhcpScreen* s = dhcpScreen();
  for (bool manualDns : {false, true}) {
    SCOPED_TRACE(manualDns ? "manual DNS" : "DHCP DNS");
    // Written before the show, so the screen opens with the flag already at this value.
    p->dnsManualSetup.write(manualDns);
    tamselDisplays->showSystemRemoteInterfacesDhcpWindow();
    tamsel_updateDnsManualSetup(manualDns);
    EXPECT_EQ(s->dnsManualCheck.getpParentWindow(), nullptr) << "not registered";
    EXPECT_EQ(s->dnsField[0][0].getpParentWindow(), nullptr) << "not registered";
    s->hostNameField.setFocus();
    s->hostNameField.onEvent(EV_UP);
    // Up from the host name stays put, whereas Down goes to the domain name and Down again comes
    // back.
    EXPECT_EQ(pCurrentFormDisplay, &s->hostNameField);
    s->hostNameField.onEvent(EV_DOWN);
    EXPECT_EQ(pCurrentFormDisplay, &s->domainNameField);
    // The opposite value is passed while the second field has the focus, so a follow-up that
    // reacted to a change or reset the screen to its default field would show.
    tamsel_updateDnsManualSetup(!manualDns);
    EXPECT_EQ(pCurrentFormDisplay, &s->domainNameField) << "the follow-up keeps the focused field";
    s->domainNameField.onEvent(EV_DOWN);
    EXPECT_EQ(pCurrentFormDisplay, &s->hostNameField);
    tamselDisplays->hideSystemRemoteInterfacesDhcpWindow();
    // The call is made with the screen already hidden, where setting a focus would bring back a
    // current field that nobody sees.
    tamsel_updateDnsManualSetup(manualDns);
    EXPECT_EQ(pCurrentFormDisplay, nullptr) << "the hidden screen names no field";
  }
  // While another screen is shown the follow-up does not touch its focus.
  tamselDisplays->showSystemRemoteInterfacesWindow();
  // Manual is not this screen's default field, so a follow-up that reset the focus would move it
  // to the GPIB address and be noticed.
  mainScreen()->manualCheck.setFocus();
  tamsel_updateDnsManualSetup(true);
  EXPECT_EQ(pCurrentFormDisplay, &mainScreen()->manualCheck);
  EXPECT_TRUE(isCurrentWindow(mainScreen()));
}

// threads: the flag's follow-up from a connection task meets the front-panel task showing and
// hiding the DHCP screen; the manager serialises them and the shown screen keeps its field.
TEST_F(RemoteScreens, TheFlagFollowUpFromAnotherTaskMeetsShowAndHide) {
  std::atomic<bool> stop{false};
  std::atomic<int> followUps{0};
  std::thread other([&] {
    // The limit ends the loop even if stop is never set. The value alternates, true for even i and
    // false for odd, so the follow-up keeps meeting both settings.
    for (int i = 0; !stop.load() && i < 100000; ++i, ++followUps) tamsel_updateDnsManualSetup(i % 2 == 0);
  });
  for (int i = 0; i < 100; ++i) {
    tamselDisplays->showSystemRemoteInterfacesDhcpWindow();
    {
      // The lock is held over the check and the focus change, so no code that takes the same lock
      // can come between them. The mutex is recursive, so a call made inside may take it again on
      // this thread.
      std::lock_guard<std::recursive_mutex> g(tamsel_lock());
      EXPECT_EQ(pCurrentFormDisplay, &dhcpScreen()->hostNameField);
      // Moves away from the default field, so that a reset by the other task can be told from no
      // change.
      dhcpScreen()->domainNameField.setFocus();
    }
    {
      // The lock was released between the two blocks, which gives the other task a chance to run
      // its follow-up before the focus is checked again.
      std::lock_guard<std::recursive_mutex> g(tamsel_lock());
      EXPECT_EQ(pCurrentFormDisplay, &dhcpScreen()->domainNameField);
    }
    tamselDisplays->hideSystemRemoteInterfacesDhcpWindow();
  }
  // Set before the join, which would otherwise wait for the loop's limit. The thread uses stop and
  // followUps by reference, so it must end before they do. The loop above uses EXPECT only: an
  // ASSERT would return past the join, and destroying a joinable std::thread terminates the
  // program.
  stop = true;
  other.join();
  EXPECT_GT(followUps.load(), 0);
}

TEST_F(RemoteScreens, ALongDomainNameShowsItsFirst23Characters) {
  const std::string name = "abcdefghijklmnopqrstuvwxyz0123";
  ASSERT_EQ(name.size(), 30u);
  tamselDisplays->showSystemRemoteInterfacesWindow();
  // Set after the show, so the text has to reach a screen that is already open.
  p->domainNameStr.SetString(name.c_str());
  // The name is 26 letters and four digits, so its first 23 characters end at "w".
  EXPECT_EQ(std::string(mainScreen()->domainName.valueText.getText()), name.substr(0, 23));
  EXPECT_NE(mainScreen()->domainName.valueText.getTextTag(), 0) << "drawn";
}

// Each screen shown by the manager is current and visible with its default field focused;
// hidden, its window goes and no field is named.
TEST_F(RemoteScreens, TheManagerShowsAndHidesEachScreen) {
  struct Case {
    const char* name;
    // Member pointers let one loop drive all the manager's show and hide pairs. A further screen
    // needs its own row with the window, the screen and the field expected to have the focus.
    void (TamselDisplays::*show)();
    void (TamselDisplays::*hide)();
    int16_t* window;
    CSarvekBaseFormWindow* (*screen)();
    CFormKeyHandler* (*defaultField)();
  };
  const Case cases[] = {
      {"main", &TamselDisplays::showSystemRemoteInterfacesWindow, &TamselDisplays::hideSystemRemoteInterfacesWindow,
       &systemRemoteInterfacesWindow, [] { return static_cast<CSarvekBaseFormWindow*>(mainScreen()); },
       [] { return static_cast<CFormKeyHandler*>(&mainScreen()->gpibAddressField); }},
      {"DHCP", &TamselDisplays::showSystemRemoteInterfacesDhcpWindow,
       &TamselDisplays::hideSystemRemoteInterfacesDhcpWindow, &systemRemoteInterfacesDhcpWindow,
       [] { return static_cast<CSarvekBaseFormWindow*>(dhcpScreen()); },
       [] { return static_cast<CFormKeyHandler*>(&dhcpScreen()->hostNameField); }},
      {"AutoIP", &TamselDisplays::showSystemRemoteInterfacesAutoIpWindow,
       &TamselDisplays::hideSystemRemoteInterfacesAutoIpWindow, &systemRemoteInterfacesAutoIpWindow,
       [] { return static_cast<CSarvekBaseFormWindow*>(autoIpScreen()); },
       [] { return static_cast<CFormKeyHandler*>(&autoIpScreen()->hostNameField); }},
      {"manual", &TamselDisplays::showSystemRemoteInterfacesManualWindow,
       &TamselDisplays::hideSystemRemoteInterfacesManualWindow, &systemRemoteInterfacesManualWindow,
       [] { return static_cast<CSarvekBaseFormWindow*>(manualScreen()); },
       [] { return static_cast<CFormKeyHandler*>(&manualScreen()->octetField[0][0]); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (tamselDisplays->*c.show)();
    EXPECT_TRUE(isCurrentWindow(c.screen()));
    EXPECT_EQ(pCurrentFormDisplay, c.defaultField());
    EXPECT_EQ(pCurrentEventHandler, c.defaultField()) << "the default field has the focus";
    EXPECT_NE(isVisible(*c.window), 0);
    (tamselDisplays->*c.hide)();
    EXPECT_EQ(isVisible(*c.window), 0);
    EXPECT_EQ(pCurrentFormDisplay, nullptr);
    // Being current does not imply being visible: after the hide the window is gone and no field
    // is named, yet the screen stays the current one until the next round shows another.
    EXPECT_TRUE(isCurrentWindow(c.screen())) << "hiding keeps the screen current";
  }
}

}  // namespace
