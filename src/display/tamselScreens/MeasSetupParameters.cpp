#include "src/display/tamselScreens/MeasSetupParameters.h"

#include <mutex>

#include "framework/fpanel/fp2.h"
#include "framework/logging.h"
#include "generated/catalogues/mcat.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/display/tamselScreens/MeasSetupScreen.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/tamselScreens/measSetupLinks.h"
#include "src/display/wnditems.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/window.h"
#include "generated/fpanel/fpanel.h"

namespace {

ISubject* subjectOf(CNoxBaseObj& o) { return static_cast<CBaseObj*>(&o); }

::window* lineWindow(int line) {
  Calculate* c = calc_instance();
  return c != nullptr && line >= 0 && line < 4 ? c->windows[line] : nullptr;
}

int32_t channelMode(int32_t ch) {
  const Channel* c = (ch == 0 || ch == 1) ? channels[ch] : nullptr;
  return c != nullptr ? c->measMode.load() : 0;
}

// Runs op on the form under the screen manager's lock. The caller may hold the state lock, so the
// manager is only tried: when another task holds it, the form catches up on its next refresh.
template <class Op>
void withScreen(MeasSetupScreen* s, Op op) {
  if (s == nullptr) return;
  std::unique_lock<std::recursive_mutex> g(tamsel_lock(), std::try_to_lock);
  if (g.owns_lock())
    op(s);
  else
    s->contextsPending = true;
}

}  // namespace

// ---- reading text ----

MeasSetupParameters::MeasString::MeasString(unsigned int count, CNoxInt32Obj* index)
    : count_(count), index_(index), texts_(count), states_(count) {
  reset();
}

void MeasSetupParameters::MeasString::setState(tState state) {
  for (tState& s : states_) s = state;
}

tState MeasSetupParameters::MeasString::getState() {
  const int32_t i = Index();
  return i >= 0 && static_cast<unsigned>(i) < count_ ? states_[i] : tState(3);
}

void MeasSetupParameters::MeasString::reset() {
  for (unsigned int i = 0; i < count_; ++i) reset(i);
}

const char* MeasSetupParameters::MeasString::getString() {
  const int32_t i = Index();
  return i >= 0 && static_cast<unsigned>(i) < count_ ? texts_[i].c_str() : "";
}

void MeasSetupParameters::MeasString::reset(unsigned int i) {
  if (i >= count_) return;
  states_[i] = tState(3);
  texts_[i].clear();
}

void MeasSetupParameters::MeasString::setState(tState state, unsigned int i) {
  if (i < count_) states_[i] = state;
}

void MeasSetupParameters::MeasString::SetStateAndNotify(unsigned int i) {
  if (i >= count_) return;
  states_[i] = tState(0);
  notify();
}

void MeasSetupParameters::MeasString::setString(const char* text, unsigned int i) {
  if (i >= count_) return;
  texts_[i] = text != nullptr ? text : "";
  SetStateAndNotify(i);
}

int32_t MeasSetupParameters::MeasString::Index() { return index_ != nullptr ? index_->get() : 0; }

// ---- recorder index ----

int32_t MeasSetupParameters::RecorderIndex::get() {
  return owner_ != nullptr && owner_->recorderOutput.get(owner_->ActiveLine()) == 1 ? 1 : 0;
}

// ---- collection ----

MeasSetupParameters::MeasSetupParameters() : feed1Column(new FeedData(0)), feed2Column(new FeedData(1)) {}

MeasSetupParameters::~MeasSetupParameters() {
  if (watching_)
    for (CNoxBaseObj* o : watched()) detachFrom(subjectOf(*o));
}

// The objects whose changes the collection follows.
std::array<CNoxBaseObj*, 14> MeasSetupParameters::watched() {
  return {&activeLine,   &lineIndex,       &feed1Channel, &feed1Gate,     &feed1MeasMode,
          &feedFunction, &feed2Channel,    &feed2Gate,    &feed2MeasMode, &feedCombination,
          &offsetOnOff,  &relativeOnOff,   &limitsOnOff,  &recorderOutput};
}

void MeasSetupParameters::open() {
  CNoxParamCollection::open();
  INoxHandles* h = noxManager != nullptr ? noxManager->getNoxHandles() : nullptr;
  setNoxHandles(h);
  auto byLine = [this](IArrayObj& a) { a.setpIndex(&lineIndex, subjectOf(lineIndex), &lineIndex); };

  activeLine.setNoxHandles(h);
  activeLine.setIstate(&IST_active_window);
  lineIndex.setNoxHandles(h);
  lineIndex.setIstate(&IST_active_window_index);
  lineIndex.setLabelMess(MESS_tamselMeasurement);
  recorderIndex.setNoxHandles(h);

  struct Feed {
    CNoxEnum2DArrayObj* channel;
    CNoxInt32TwoDArrayObj* gate;
    CNoxEnum2DArrayObj* mode;
    FeedData* column;
    const Fp2_AFPtr* channelAf;
    const Fp2_AFPtr* gateAf;
    const Fp2_AFPtr* modeAf;
    const Mcat_MessageNode* channelName;
    const Mcat_MessageNode* gateName;
    const Mcat_MessageNode* modeName;
  } feeds[] = {{&feed1Channel, &feed1Gate, &feed1MeasMode, feed1Column, &AFUN_feed1_channel,
                &AFUN_feed1_gate, &AFUN_feed1_measMode, MESS_tamselFeed1Chan, MESS_tamselFeed1Gate,
                MESS_tamselFeed1Meas},
               {&feed2Channel, &feed2Gate, &feed2MeasMode, feed2Column, &AFUN_feed2_channel,
                &AFUN_feed2_gate, &AFUN_feed2_measMode, MESS_tamselFeed2Chan, MESS_tamselFeed2Gate,
                MESS_tamselFeed2Meas}};
  // A feed's field: indexed by the line and the feed's column.
  auto bindFeedField = [&](auto& field, const Is_IdStruct* const* istate, const Se_FcodeBodyS* const* fcode,
                           const Fp2_AFPtr* af, const Mcat_MessageNode* name, FeedData* column) {
    field.setNoxHandles(h);
    field.setIstate(istate, 4, 2);
    field.setFcode(fcode);
    field.setAfun(af);
    field.setNameMess(name);
    field.setpIndices(&lineIndex, subjectOf(lineIndex), &lineIndex, &lineIndex, subjectOf(lineIndex), column);
  };
  for (Feed& f : feeds) {
    bindFeedField(*f.channel, &IST_calc_feedChannel, &FCOD_fcod_feedChannel, f.channelAf, f.channelName, f.column);
    bindFeedField(*f.gate, &IST_calc_gateNumber, &FCOD_fcod_feedGate, f.gateAf, f.gateName, f.column);
    bindFeedField(*f.mode, &IST_calc_measMode, &FCOD_fcod_measMode, f.modeAf, f.modeName, f.column);
    if (f.channel == &feed1Channel) {
      // The function sits between the two feeds in member order.
      feedFunction.setNoxHandles(h);
      feedFunction.setIstate(&IST_feedFunction, 4);
      feedFunction.setFcode(&FCOD_fcod_feedFunction);
      feedFunction.setAfun(&AFUN_feedFunction);
      feedFunction.setNameMess(MESS_tamselFeedFunction);
      byLine(feedFunction);
    }
  }

  feedCombination.setNoxHandles(h);
  feedCombination.setIstate(&IST_feedCombination, 4);
  feedCombination.setFcode(&FCOD_fcod_feedCombination);
  feedCombination.setFormatAfun(&AFUN_feedCombination);
  feedCombination.setNameMess(MESS_tamselFeedCombination);
  byLine(feedCombination);

  struct OnOff {
    CNoxBooleanArrayObj* array;
    const Is_IdStruct* const* istate;
    const Se_FcodeBodyS* const* fcode;
    const Fp2_AFPtr* format;
    const Mcat_MessageNode* label;
  };
  auto bindOnOff = [&](const OnOff& o) {
    o.array->setNoxHandles(h);
    o.array->setIstate(o.istate, 4);
    o.array->setFcode(o.fcode);
    o.array->setFormatAfun(o.format);
    o.array->setLabelMess(o.label);
    byLine(*o.array);
  };
  struct Value {
    CNoxFloat64ArrayObj* array;
    const Is_IdStruct* const* istate;
    long count;
    const Se_FcodeBodyS* const* fcode;
    const Fp2_AFPtr* format;
    bool edit;
    const Mcat_MessageNode* name;
    bool byRecorder;
  };
  auto bindValue = [&](const Value& v) {
    v.array->setNoxHandles(h);
    v.array->setIstate(v.istate, v.count);
    v.array->setFcode(v.fcode);
    if (v.edit)
      v.array->setAfun(v.format);
    else
      v.array->setFormatAfun(v.format);
    if (v.name != nullptr) v.array->setNameMess(v.name);
    if (v.byRecorder)
      v.array->setpIndex(&recorderIndex, subjectOf(recorderIndex), &recorderIndex);
    else
      byLine(*v.array);
  };
  bindOnOff({&offsetOnOff, &IST_calc_gain_state, &FCOD_fcod_calc_gain_state, &AFUN_displayOffsetOnOff,
             MESS_tamselOffset});
  bindValue({&offsetValue, &IST_calc_gain_mag, 4, &FCOD_fcod_calc_gain_mag_fp, &AFUN_displayOffset, true,
             MESS_tamselOffset, false});
  bindOnOff({&relativeOnOff, &IST_calc_rel_state, &FCOD_fcod_calc_rel_state, &AFUN_relOnOff,
             MESS_tamselRelative});
  bindValue({&relativeValue, &IST_calc_rel_mag_watts, 4, &FCOD_fcod_relMagLevel, &AFUN_relLevelMagDbmW, false,
             MESS_tamselRelative, false});
  bindOnOff({&limitsOnOff, &IST_calc_lim_state, &FCOD_fcod_calc_lim_state, &AFUN_calcLimOnOff,
             MESS_tamselLimits});
  bindValue({&lowerLimit, &IST_calc_lim_low, 4, &FCOD_fcod_calc_lim_low_fp, &AFUN_calcLimMin, true, nullptr,
             false});
  bindValue({&upperLimit, &IST_calc_lim_upp, 4, &FCOD_fcod_calc_lim_upp_fp, &AFUN_calcLimMax, true, nullptr,
             false});
  recorderOutput.setNoxHandles(h);
  recorderOutput.setIstate(&IST_calc_recorderOutput, 4);
  recorderOutput.setFcode(&FCOD_fcod_recorderOutput);
  recorderOutput.setAfun(&AFUN_recorderOutput);
  recorderOutput.setNameMess(MESS_title_Recorder);
  recorderOutput.setLabelMess(MESS_tamselRecorder);
  byLine(recorderOutput);
  bindValue({&recorderMin, &IST_recorderMin, 2, &FCOD_recorderMin_fp, &AFUN_recorderMin, true,
             MESS_AFUN_RecorderMin, true});
  bindValue({&recorderMax, &IST_recorderMax, 2, &FCOD_recorderMax_fp, &AFUN_recorderMax, true,
             MESS_AFUN_RecorderMax, true});

  if (watching_) return;
  watching_ = true;
  for (CNoxBaseObj* o : watched()) attachTo(subjectOf(*o));
}

MeasSetupScreen* MeasSetupParameters::screen() {
  TamselDisplays* t = tamselDisplays;
  return t != nullptr ? t->measSetupScreen : nullptr;
}

int MeasSetupParameters::ActiveLine() {
  const int32_t w = activeLine.get();
  return w >= 0 && w <= 3 ? w : 0;
}

bool MeasSetupParameters::FeedFuncIsSet() { return feedFunction.get(ActiveLine()) != 0; }
bool MeasSetupParameters::OffsetCheckIsSet() { return offsetOnOff.get(ActiveLine()); }
bool MeasSetupParameters::RelativeCheckIsSet() { return relativeOnOff.get(ActiveLine()); }
bool MeasSetupParameters::LimitsCheckIsSet() { return limitsOnOff.get(ActiveLine()); }
bool MeasSetupParameters::RecorderOutputIsSet() { return recorderOutput.get(ActiveLine()) != 2; }

int MeasSetupParameters::UpdateMeas(int line, const char* text) {
  if (line < 0 || line > 3) return 0;
  // The result is drawn under the screen manager's lock; while another task holds it the reading
  // is skipped (the display task hands every line's reading over again next cycle).
  std::unique_lock<std::recursive_mutex> g(tamsel_lock(), std::try_to_lock);
  if (!g.owns_lock()) return 0;
  readingText.setString(text, static_cast<unsigned>(line));
  return 0;
}

void MeasSetupParameters::UpdateChannel(int feed) {
  MeasSetupScreen* s = screen();
  if (s == nullptr || !s->IsFrontPanelUpdate() || s->FeedNum() != feed) return;
  const int line = ActiveLine();
  if (readEnum(IST_calc_feedChannel, 2 * line + feed) != s->OldChannel())
    fpanel_feedChannelChange(feed, line);
  s->ClearFrontPanelUpdate();
}

void MeasSetupParameters::UpdateGate(int feed) {
  MeasSetupScreen* s = screen();
  if (s == nullptr || !s->IsFrontPanelUpdate() || s->FeedNum() != feed) return;
  const int line = ActiveLine();
  const auto gate = readState<uint8_t>(IST_calc_gateNumber, 2 * line + feed, nox_U8, 0);
  if (gate != s->OldGate())
    if (::window* w = lineWindow(line)) w->gateChanged(w, feed);
  s->ClearFrontPanelUpdate();
}

// Single to Combined: the two feeds' modes are brought together where one of them is "Pk-Avg".
void MeasSetupParameters::reconcileMeasModes(int line) {
  ::window* w = lineWindow(line);
  const int32_t m1 = w != nullptr ? w->line[0].measType.load() : readEnum(IST_calc_measMode, 2 * line);
  const int32_t m2 = w != nullptr ? w->line[1].measType.load() : readEnum(IST_calc_measMode, 2 * line + 1);
  if (m1 == m2) return;
  if (m1 == 2) {
    if (channelMode(readEnum(IST_calc_feedChannel, 2 * line + 1)) == 1)
      scpi_calcMeasModeChangeReq(line, 1, 2);
    else
      scpi_calcMeasModeChangeReq(line, 0, m2);
  } else if (m2 == 2) {
    scpi_calcMeasModeChangeReq(line, 1, m1);
  }
}

void MeasSetupParameters::updateRecorder(int line) {
  MeasSetupScreen* s = screen();
  if (s == nullptr) return;
  if (s->IsFpRecorderUpdate()) {
    const int32_t output = readEnum(IST_calc_recorderOutput, line);
    // The reassignment turns the output's previous line off: not a change of ours.
    detachFrom(subjectOf(recorderOutput));
    const fp_windows* fw = fpWindows;
    if (fw != nullptr && static_cast<uint32_t>(output) != fw->savedEnum)
      if (::window* w = lineWindow(line)) w->setRecorderOutput(w, output, true);
    attachTo(subjectOf(recorderOutput));
    s->ClearFpRecorderUpdate();
  }
  recorderIndex.notify();
  const bool on = RecorderOutputIsSet();
  withScreen(s, [on](MeasSetupScreen* m) { m->updateRecorderOutput(on); });
}

void MeasSetupParameters::update(ISubject* subject) {
  const int w = ActiveLine();
  MeasSetupScreen* s = screen();
  if (subject == nullptr) return;
  if (subject == subjectOf(activeLine)) {
    return;
  } else if (subject == subjectOf(lineIndex)) {
    recorderIndex.notify();
  } else if (subject == subjectOf(feed1Channel) || subject == subjectOf(feed2Channel)) {
    UpdateChannel(subject == subjectOf(feed1Channel) ? 0 : 1);
  } else if (subject == subjectOf(feed1Gate) || subject == subjectOf(feed2Gate)) {
    UpdateGate(subject == subjectOf(feed1Gate) ? 0 : 1);
  } else if (subject == subjectOf(feedFunction)) {
    if (s == nullptr) return;
    if (s->IsFrontPanelUpdate()) {
      const int32_t previous = s->OldFeedFunction();
      const int32_t now = readEnum(IST_feedFunction, w);
      if (previous != now) {
        measSelectWnd* m = display != nullptr ? display->measSelectWnd : nullptr;
        if (previous == 1) {
          if (m != nullptr && m->setSingleFeed != nullptr) m->setSingleFeed(m);
        } else {
          reconcileMeasModes(w);
          if (m != nullptr && m->setCombinedFeed != nullptr) m->setCombinedFeed(m);
        }
        fpanel_feedFunctionChange(w);
      }
    }
    const bool combined = feedFunction.get(w) != 0;
    withScreen(s, [combined](MeasSetupScreen* m) { m->updateFeedFunc(combined); });
  } else if (subject == subjectOf(feedCombination)) {
    if (s != nullptr && s->IsFrontPanelUpdate() && readEnum(IST_feedFunction, w) == 1 &&
        readEnum(IST_feedCombination, w) != s->OldFeedCombination())
      fpanel_feedCombinationChange(w);
  } else if (subject == subjectOf(offsetOnOff)) {
    const bool on = offsetOnOff.get(w);
    withScreen(s, [on](MeasSetupScreen* m) { m->updateOffsetCheck(on); });
  } else if (subject == subjectOf(relativeOnOff)) {
    infoWindowUpdate(IST_calc_rel_state);
    const bool on = relativeOnOff.get(w);
    withScreen(s, [on](MeasSetupScreen* m) { m->updateRelativeCheck(on); });
  } else if (subject == subjectOf(limitsOnOff)) {
    const bool on = limitsOnOff.get(w);
    withScreen(s, [on](MeasSetupScreen* m) { m->updateLimitsCheck(on); });
  } else if (subject == subjectOf(recorderOutput)) {
    updateRecorder(w);
  }
}
