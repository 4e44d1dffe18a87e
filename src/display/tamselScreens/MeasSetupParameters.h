// The measurement set-up collection: the settings of the active measurement line (its two feeds'
// channel, gate and measurement mode, the feed function and combination, offset, relative,
// limits, the recorder output and its scale) and the line's reading text.
//
// Every object follows the active line through the line index object; the per-feed tables take
// their column from a FeedData. update starts the follow-up of a front-panel edit (re-routing a
// feed, a gate change, the measurement-select window, the recorder assignment) only while the
// screen's front-panel flags say the edit came from its Select key; any other change only
// refreshes the screen's contexts.
//
// Tasks: update runs in the task that changed the state (the front-panel task for keys, a
// connection task for commands); UpdateMeas in the display task. The form is reached only under
// the screen manager's lock, tried, never waited for (the caller may hold the state lock).
#pragma once
#include <array>
#include <string>
#include <vector>

#include "gui/objects/noxarray.h"
#include "gui/objects/noxcollection.h"
#include "gui/objects/noxscalar.h"

class MeasSetupScreen;

class MeasSetupParameters : public CNoxParamCollection {
 public:
  // The constant column (feed 0 or 1) of the per-feed tables.
  class FeedData : public IScalar<int32_t> {
   public:
    explicit FeedData(int32_t feed) : feed_(feed) {}
    virtual ~FeedData() = default;
    void set(int32_t value) override { feed_ = value; }
    int32_t get() override { return feed_; }

   private:
    int32_t feed_;
  };

  // One text per line; the current one is the entry the index object names. A new text notifies.
  class MeasString : public CBaseObj {
   public:
    MeasString(unsigned int count, CNoxInt32Obj* index);
    ~MeasString() override = default;

    const char* getName() override { return ""; }
    const char* getLabel() override { return ""; }
    void setState(tState state) override;
    tState getState() override;
    void setEnabled(bool) override {}
    bool getEnabled() override { return true; }
    void reset() override;
    const char* getString() override;
    void activate() override {}
    void deactivate() override {}

    void reset(unsigned int i);
    void setState(tState state, unsigned int i);
    void SetStateAndNotify(unsigned int i);
    // Out-of-range entries are ignored; a null text stores the empty text.
    void setString(const char* text, unsigned int i);
    int32_t Index();

   private:
    unsigned int count_;
    CNoxInt32Obj* index_;
    std::vector<std::string> texts_;
    std::vector<tState> states_;
  };

  // The index of the recorder scale arrays: never bound to the state, it names the recorder
  // output that the active line uses (output 1 while the line's output is off), the element the
  // scale entry edits. The collection notifies it when the line or its output changes.
  class RecorderIndex : public CNoxInt32Obj {
   public:
    explicit RecorderIndex(MeasSetupParameters* owner) : owner_(owner) {}
    int32_t get() override;

   private:
    MeasSetupParameters* owner_;
  };

  MeasSetupParameters();
  ~MeasSetupParameters() override;
  MeasSetupParameters(const MeasSetupParameters&) = delete;
  MeasSetupParameters& operator=(const MeasSetupParameters&) = delete;

  void open() override;
  void update(ISubject* subject) override;
  // The reading text of line `line` (0 to 3); other lines are ignored. Returns 0.
  int UpdateMeas(int line, const char* text);

  // The active line (member activeLine), 0 when it reads outside 0 to 3.
  int ActiveLine();
  bool FeedFuncIsSet();
  bool OffsetCheckIsSet();
  bool RelativeCheckIsSet();
  bool LimitsCheckIsSet();
  bool RecorderOutputIsSet();
  void UpdateChannel(int feed);
  void UpdateGate(int feed);
  void UpdateRelativeValue() {}

  CNoxEnumObj activeLine;
  CNoxInt32Obj lineIndex;
  RecorderIndex recorderIndex{this};
  CNoxEnum2DArrayObj feed1Channel;
  CNoxInt32TwoDArrayObj feed1Gate;
  CNoxEnum2DArrayObj feed1MeasMode;
  CNoxEnumArrayObj feedFunction;
  CNoxEnum2DArrayObj feed2Channel;
  CNoxInt32TwoDArrayObj feed2Gate;
  CNoxEnum2DArrayObj feed2MeasMode;
  CNoxEnumArrayObj feedCombination;
  CNoxBooleanArrayObj offsetOnOff;
  CNoxFloat64ArrayObj offsetValue;
  CNoxBooleanArrayObj relativeOnOff;
  CNoxFloat64ArrayObj relativeValue;
  MeasString readingText{4, &lineIndex};
  CNoxBooleanArrayObj limitsOnOff;
  CNoxFloat64ArrayObj lowerLimit;
  CNoxFloat64ArrayObj upperLimit;
  CNoxEnumArrayObj recorderOutput;
  CNoxFloat64ArrayObj recorderMin;
  CNoxFloat64ArrayObj recorderMax;
  FeedData* feed1Column;
  FeedData* feed2Column;

 private:
  MeasSetupScreen* screen();
  void reconcileMeasModes(int line);
  void updateRecorder(int line);
  std::array<CNoxBaseObj*, 14> watched();
  bool watching_ = false;
};
