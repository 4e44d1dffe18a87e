// The framework-bound base: bindings, accessibility, the coupling registry, and activation and
// formatting through the front-panel engine.
#include <algorithm>
#include <array>
#include <memory>

#include "gui/objects/tests/nox_fixture.h"
#include "src/utils/tests/log_capture.h"

using namespace noxtest;

namespace {

const Fp2_AFData gainRecord = {"AFUN_gain"};
const Fp2_AFData otherRecord = {"AFUN_other"};
const Fp2_AFPtr AFUN_gain = &gainRecord;
const Fp2_AFPtr AFUN_other = &otherRecord;
const Fp2_MenuData gainMenuRecord = {"MENU_gain"};
const Fp2_MenuData otherMenuRecord = {"MENU_other"};
const Fp2_MenuData* const MENU_gain = &gainMenuRecord;
const Fp2_MenuData* const MENU_other = &otherMenuRecord;
const char* const nameTexts[] = {"Gain"};
const Mcat_MessageNode MESS_gain = {nullptr, 0, nameTexts};

using NoxBase = NoxFixture;

TEST_F(NoxBase, UnboundObjectGivesFixedResults) {
  CNoxBaseObj o;
  EXPECT_STREQ(o.getName(), "?");
  EXPECT_STREQ(o.getLabel(), "?");
  EXPECT_STREQ(o.getString(), "ERROR");
  EXPECT_FALSE(o.CurIsAccessible());
  o.setNoxHandles(&handles);
  EXPECT_FALSE(o.CurIsAccessible());  // no parameter yet
  o.setIstate(&IST_linear_editing_value);
  EXPECT_TRUE(o.CurIsAccessible());
  EXPECT_FALSE(o.MinIsAccessible());
  handles.is = nullptr;
  EXPECT_FALSE(o.CurIsAccessible());  // the bundle has no state handle
  o.setNoxHandles(nullptr);
  o.activate();
  o.deactivate();
  EXPECT_TRUE(af.calls.empty());
  EXPECT_TRUE(menu.calls.empty());
}

TEST_F(NoxBase, BindingsAndObjectState) {
  CNoxBaseObj o;
  o.setNoxHandles(&handles);
  o.setAfun(&AFUN_gain);
  EXPECT_EQ(o.getFormatAfun(), &AFUN_gain);
  EXPECT_EQ(o.getEditAfun(), &AFUN_gain);
  o.setTermMenu(&MENU_other);
  EXPECT_EQ(o.getTermMenu(), &MENU_other);
  o.setNameMess(&MESS_gain);
  EXPECT_STREQ(o.getName(), "Gain");
  o.setMinMaxIstate(&IST_ist_channel_min, &IST_ist_channel_max);
  EXPECT_TRUE(o.MinIsAccessible());
  EXPECT_TRUE(o.MaxIsAccessible());

  Counter c;
  o.attach(&c);
  o.reset();
  EXPECT_EQ(o.getState(), tState(3));
  EXPECT_TRUE(c.seen.empty());  // state changes never notify
  o.setEnabled(true);           // unchanged, still notifies once
  EXPECT_EQ(c.seen.size(), 1u);
  o.setEnabled(false);
  EXPECT_FALSE(o.getEnabled());
  EXPECT_EQ(c.seen.size(), 2u);
}

TEST_F(NoxBase, GetStringFormatsThroughTheFormatActiveFunction) {
  CNoxBaseObj o;
  o.setNoxHandles(&handles);
  o.setFormatAfun(&AFUN_gain);
  EXPECT_STREQ(o.getString(), "AFUN_gain");
  ASSERT_EQ(af.calls.size(), 1u);
  EXPECT_EQ(af.calls[0].op, "format");
  EXPECT_EQ(af.calls[0].roles, 1);  // the external format
  EXPECT_EQ(af.calls[0].subopMode, 50);
  EXPECT_TRUE(af.calls[0].suffixes.empty());
  EXPECT_EQ(o.getEditAfun(), nullptr);
}

TEST_F(NoxBase, ActivateSelectsAllRolesWithOwnSuffixesAndOpensTheMenu) {
  CNoxBaseObj o;
  o.setNoxHandles(&handles);
  o.setAfun(&AFUN_gain);
  o.setEditMenu(&MENU_gain);
  o.activate();
  ASSERT_EQ(af.calls.size(), 1u);
  EXPECT_EQ(af.calls[0].op, "select");
  EXPECT_EQ(af.calls[0].record, "AFUN_gain");
  EXPECT_EQ(af.calls[0].roles, 7);
  EXPECT_EQ(af.calls[0].subopMode, 50);
  EXPECT_EQ(menu.calls, std::vector<std::string>{"open MENU_gain"});

  o.deactivate();  // still showing: both are undone
  EXPECT_EQ(af.count("pop"), 1);
  EXPECT_EQ(af.calls[1].op, "isAF");
  EXPECT_EQ(af.calls[1].roles, 7);
  EXPECT_EQ(menu.calls.back(), "previous");
  EXPECT_TRUE(af.levels.empty());
  EXPECT_TRUE(menu.stack.empty());
}

TEST_F(NoxBase, DeactivateAfterTheUserMovedOnPopsNothing) {
  CNoxBaseObj o;
  o.setNoxHandles(&handles);
  o.setAfun(&AFUN_gain);
  o.setEditMenu(&MENU_gain);
  o.activate();
  // The user moves to another active function and menu.
  const uint8_t mode = FP2_USE_TABLES;
  af.ops.fpa_selectAF(reinterpret_cast<Fp2_AFHandle*>(&af), &AFUN_other, 7, &mode);
  menu.ops.openMenu(reinterpret_cast<Fp2_MenuHandle*>(&menu), MENU_other);
  o.deactivate();
  EXPECT_EQ(af.count("pop"), 0);
  EXPECT_EQ(af.levels.back(), AFUN_other);
  EXPECT_EQ(menu.stack.back(), MENU_other);
  EXPECT_EQ(menu.calls.back(), "open MENU_other");
}

TEST_F(NoxBase, FrontPanelChangeNotifiesRegisteredObjectsInOrder) {
  CNoxBaseObj first, second, twice, elsewhere;
  std::vector<CNoxBaseObj*> order;
  struct Recorder : CSimpleObserver {
    std::vector<CNoxBaseObj*>* order;
    CNoxBaseObj* who;
    void update(ISubject*) override { order->push_back(who); }
  } r1, r2, r3, r4;
  r1.order = r2.order = r3.order = r4.order = &order;
  r1.who = &first;
  r2.who = &second;
  r3.who = &twice;
  r4.who = &elsewhere;
  // Registered in this order: second, first, twice (twice), and one on another parameter.
  second.setIstate(&IST_linear_editing_value);
  first.setIstate(&IST_linear_editing_value);
  twice.setIstate(&IST_linear_editing_value);
  twice.setIstate(&IST_linear_editing_value);
  elsewhere.setIstate(&IST_ist_channel);
  first.attach(&r1);
  second.attach(&r2);
  twice.attach(&r3);
  elsewhere.attach(&r4);

  put(IST_linear_editing_value, 1.5);
  EXPECT_EQ(order, (std::vector<CNoxBaseObj*>{&second, &first, &twice, &twice}));
  EXPECT_EQ(engineUpdateFlags, 0x7f);

  order.clear();
  engineUpdateFlags = 0;
  put(IST_linear_editing_value, 1.5);  // the same value: the state signals nothing
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(engineUpdateFlags, 0);
}

TEST_F(NoxBase, ParameterOfAGroupWithoutSignalNeverCouples) {
  CNoxBaseObj o;
  Counter c;
  o.setIstate(&IST_recorder_low_limit);
  o.attach(&c);
  put(IST_recorder_low_limit, 5.0);
  EXPECT_TRUE(c.seen.empty());
  doIstateCoupling(IST_recorder_low_limit);  // a direct call does reach it
  EXPECT_EQ(c.seen.size(), 1u);
}

TEST_F(NoxBase, DestroyedObjectIsNoLongerCoupled) {
  Counter c;
  CNoxBaseObj kept;
  kept.setIstate(&IST_linear_editing_value);
  kept.attach(&c);
  {
    auto gone = std::make_unique<CNoxBaseObj>();
    gone->setIstate(&IST_linear_editing_value);
  }
  CNoxBaseObj later;  // takes a new entry after the dead one, keeping the order
  later.setIstate(&IST_linear_editing_value);
  later.attach(&c);
  put(IST_linear_editing_value, 2.5);
  EXPECT_EQ(c.seen, (std::vector<ISubject*>{static_cast<ISubject*>(&kept),
                                            static_cast<ISubject*>(&later)}));
}

TEST_F(NoxBase, FullRegistryLogsAndStillBindsTheObject) {
  // Entries are never released: fill those earlier tests of this process left free, and give the
  // registry back as found (after the objects below are gone) for the cases that follow.
  struct Restore {
    std::array<const Is_IdStruct* const*, kIstateListSize> list = std::to_array(istateList);
    std::array<CNoxBaseObj*, kIstateListSize> objs = std::to_array(istateObjList);
    ~Restore() {
      std::copy(list.begin(), list.end(), istateList);
      std::copy(objs.begin(), objs.end(), istateObjList);
    }
  } restore;
  int free = 0;
  for (const auto* entry : istateList) free += entry == nullptr;
  ASSERT_GT(free, 0);
  std::vector<std::unique_ptr<CNoxBaseObj>> objects;
  for (int i = 0; i < free; ++i) {
    objects.push_back(std::make_unique<CNoxBaseObj>());
    objects.back()->setIstate(&IST_ist_channel);
  }
  CNoxBaseObj extra;
  {
    TestLogCapture log;
    extra.setIstate(&IST_linear_editing_value);
    EXPECT_TRUE(log.has("coupling registry full"));
  }
  EXPECT_EQ(extra.getIstate(), &IST_linear_editing_value);
  Counter last, unregistered;
  objects.back()->attach(&last);
  extra.attach(&unregistered);
  put(IST_ist_channel, int32_t(1));
  put(IST_linear_editing_value, 7.0);
  EXPECT_EQ(last.seen.size(), 1u);  // the last entry is still visited
  EXPECT_TRUE(unregistered.seen.empty());
}

}  // namespace
