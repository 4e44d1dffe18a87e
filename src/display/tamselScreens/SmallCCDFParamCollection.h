// The small CCDF panel's collection: the power level and the probability to look up in the CCDF
// of each channel, and the result texts per channel (probability found, power level found,
// samples requested and collected), all selected by IST_ist_traceChannel.
//
// Both levels are held in the state divided by 100 (dB / 100, percent / 100); the look-ups
// multiply by 100.
//
// Tasks: update runs in the task that changed a level (front-panel or connection task); the
// panel's refresh writes the texts in the display task. The texts guard themselves.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "gui/objects/noxarray.h"
#include "gui/objects/noxcollection.h"
#include "gui/objects/noxscalar.h"

class SmallCCDFParamCollection : public CNoxParamCollection {
 public:
  // One text and one display state per channel, shown for the channel the index object selects.
  // States: 3 after a reset, 0 after a text was set. An index outside the entries reads as a
  // reset entry and a write outside them changes nothing.
  class MeasString : public CBaseObj {
   public:
    MeasString(unsigned count, CNoxInt32Obj* index);
    ~MeasString() override = default;

    // The selected entry (pIndex's value; 0 without an index object).
    long Index();
    const char* getName() override { return ""; }
    const char* getLabel() override { return ""; }
    void setState(tState s) override;
    void setState(tState s, unsigned i);
    tState getState() override;
    void setEnabled(bool) override {}
    bool getEnabled() override { return true; }
    void reset() override;
    void reset(unsigned i);
    // A copy of the selected entry's text, valid until the calling task's next call.
    const char* getString() override;
    void activate() override {}
    void deactivate() override {}
    // State 0 for entry i, then every observer told.
    void SetStateAndNotify(unsigned i);
    void setString(const char* text, unsigned i);

    unsigned count;
    CNoxInt32Obj* pIndex;
    std::vector<std::string> strings;
    std::vector<tState> states;

   private:
    std::mutex lock_;
  };

  SmallCCDFParamCollection();
  ~SmallCCDFParamCollection() override;

  // Handles and bindings, then watches the probability and the power level. Again: rebinds only.
  void open() override;
  // IST_ist_traceChannel from the trace feed of the active measurement window's half.
  virtual void synch();
  // After an edit of a level: the texts of the input-settings channel rewritten, the one looked
  // up at the edited level filled in.
  void update(ISubject* changed) override;

  CNoxFloat64ArrayObj xscaledB;
  CNoxFloat64ArrayObj yscalePer;
  MeasString probString;
  MeasString powerString;
  MeasString sampleCountString;
  MeasString elapsedCountString;
  CNoxInt32Obj traceChannel;

 private:
  bool watching_ = false;
};
