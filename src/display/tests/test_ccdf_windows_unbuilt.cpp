// The CCDF graph window calls of the other tasks before the display has made its windows: the
// queries answer the windows' initial state and the changes do nothing.
#include <gtest/gtest.h>

#include "src/display/ccdf_windows.h"
#include "src/display/disp.h"
#include "src/meas/ccdf_window_calls.h"

namespace {

// The two asserts end the test at once if something run earlier in the process has set either
// pointer, because every later expectation holds only while both are null.
TEST(CcdfWindowsUnbuilt, QueriesAnswerTheInitialStateAndChangesDoNothing) {
  ASSERT_EQ(nullptr, display);
  ASSERT_EQ(nullptr, ccdfWindowCalls.load());
  ccdfMarkerWindow_toggleCurve(CCDF_KIND_GAUSS);
  ccdfMarkerWindow_selectMarker(1);
  ccdfMarkerWindow_putSelectedMarkerOnCurve(CCDF_KIND_GAUSS);
  // Had this value of 10 been stored, it would show in the y readings compared with zero at the
  // end.
  ccdfWindows_setMarkerY(false, 1, 10.0f);
  ccdfWindows_setMarkerY(true, 0, 10.0f);
  ccdfWindows_moveSelectedMarker(false, CCDF_KEY_RIGHT);
  ccdfWindows_moveSelectedMarker(true, CCDF_KEY_RIGHT);
  ccdfMarkerWindow_setXScale(1);
  // These two run while ccdfWindowCalls is null, so returning normally is part of what is tested.
  ccdfWindowCalls_selectMarker(1);
  ccdfWindowCalls_setXScale(1);
  EXPECT_FALSE(ccdfMarkerWindow_storeReference(0));

  EXPECT_FALSE(ccdfMarkerWindow_shown());
  EXPECT_FALSE(ccdfGraphWindow_shown());
  for (int curve : {CCDF_KIND_A, CCDF_KIND_B, CCDF_KIND_GAUSS, CCDF_KIND_REF})
    EXPECT_FALSE(ccdfMarkerWindow_isCurveShown(curve)) << curve;
  // Marker 1 was requested twice above, so 0 here shows that both requests were dropped.
  EXPECT_EQ(0, ccdfMarkerWindow_selectedMarker());
  EXPECT_EQ(50.0f, ccdf_fullScale());
  // The refused store must leave the reference zeroed; of its probabilities only the first is
  // sampled.
  const savedReferenceTrace r = ccdfMarkerWindow_reference();
  EXPECT_EQ(0.0f, r.span);
  EXPECT_EQ(0.0f, r.average);
  EXPECT_EQ(0.0f, r.probabilities[0]);
  for (bool graph : {false, true}) {
    const CcdfMarkerReadings k = ccdfWindows_markers(graph);
    for (int m = 0; m < 2; ++m) {
      EXPECT_EQ(0.0f, k.x[m]) << graph;
      EXPECT_EQ(0.0f, k.y[m]) << graph;
      EXPECT_EQ(0, k.column[m]) << graph;
    }
  }
}

}  // namespace
