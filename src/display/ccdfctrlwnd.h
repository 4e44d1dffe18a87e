// The CCDF graph windows: the marker window of the measurement area (a 200 x 120 plot) and the
// full-screen graph (290 x 180). Both plot, in percent on six logarithmic decades against dB above
// the average power, the CCDF of channel A and B, the Gaussian reference and a saved reference
// trace, with two markers, their read-outs and a statistics block.
//
// The two windows share one model: the full scale, the curve arrays, the saved reference, the
// dirty, marker-moved and run flags, and five mutexes. Where more than one is held they are taken
// in the order data access, channel A, channel B, Gaussian, reference; none is held across a wait
// on a channel's CCDF object. The read-out texts and flags are otherwise written by the calling
// task alone; the marker read-outs other tasks read go through ccdf_markerReading.
#pragma once
#include <cstdint>

#include "platform/semaphores.h"

struct fp_windows;
struct FullGraphCCDFWnd;

constexpr int CCDF_KIND_A = 0, CCDF_KIND_B = 1, CCDF_KIND_GAUSS = 2, CCDF_KIND_REF = 3, CCDF_KIND_NONE = 4;
constexpr int CCDF_MARKER_POINTS = 200, CCDF_FULL_POINTS = 290, CCDF_REF_POINTS = 501;
constexpr int CCDF_KEY_LEFT = 94, CCDF_KEY_RIGHT = 96;

struct savedReferenceTrace {
  float peak;           // dBm
  float average;        // dBm
  float peakToAverage;  // dB
  float span;           // dB: the full scale when saved
  float probabilities[CCDF_REF_POINTS];  // percent at i x span / 500 dB above the average
  int32_t samplesMillions;
};

struct ccdfMarker {
  int16_t window;
  int16_t label;
  int16_t triangle;  // 0 when none
  char text[2];
  int16_t x;         // left corner of the triangle; the sample read is x + 3
  int16_t y;
  uint32_t kind;     // trace kind, CCDF_KIND_NONE without a trace
};

// The plot fields both windows hold.
struct ccdfPlot {
  uint32_t channel;
  int16_t plot;
  int16_t layer[4];
  int16_t graph[4];
  int16_t grid[2];
  int16_t xLabelLeft, xLabelRight;
  uint16_t points;
  ccdfMarker marker[2];
  uint32_t active;
  uint8_t shown[4];
};

// The read-out tags and the last values shown per marker.
struct ccdfReadout {
  int16_t label[2], power[2], probability[2];
  int16_t powLabel[2], probLabel[2];
  int16_t deltaLabel[2], deltaPower, deltaProbability;
  int16_t statLabel[3], statValue[3];
  int16_t count;
  float lastPower[2];        // dB
  float lastProbability[2];  // percent
};

struct ccdfGraph {
  ccdfPlot p;
  int16_t countLabel;
  void (*init)(ccdfGraph* g, int16_t parent);
  void (*setMarkerPens)(ccdfGraph* g, int active);
  void (*setMarkerTrace)(ccdfGraph* g, uint32_t kind);
  void (*moveMarker)(ccdfGraph* g, int marker, int key, const int32_t* heights, int fast);
  void (*computeReferenceCurve)(ccdfGraph* g);
  void (*computeGaussianCurve)(ccdfGraph* g);
};

struct MarkerCCDFWnd {
  uint8_t visible;
  int16_t window;
  int16_t box[2][2];  // outer and inner highlight frame per marker
  int16_t statBox[2];
  int16_t runStop;
  ccdfGraph* graph;
  ccdfReadout r;
  void (*init)(MarkerCCDFWnd* w);
  void (*show)(MarkerCCDFWnd* w, FullGraphCCDFWnd* full, int channel);
  void (*hide)(MarkerCCDFWnd* w, int restore);
  void (*updateReadout)(MarkerCCDFWnd* w, const float* probabilities, const int32_t* heights, int marker,
                        int source, int withStatistics);
  void (*setActiveMarkerTrace)(MarkerCCDFWnd* w, uint32_t kind);
  void (*toggleTrace)(MarkerCCDFWnd* w, uint32_t kind);
  int (*isTraceShown)(MarkerCCDFWnd* w, uint32_t kind);
  void (*update)(MarkerCCDFWnd* w);
  void (*moveActiveMarker)(MarkerCCDFWnd* w, int key, int fast);
  void (*setActiveMarker)(MarkerCCDFWnd* w, int marker);
  int (*showChannelTrace)(MarkerCCDFWnd* w, int channel, int on);
  void (*setFullScale)(MarkerCCDFWnd* w, FullGraphCCDFWnd* full, int fromState);
  void (*reassignMarkers)(MarkerCCDFWnd* w, uint32_t kind);
  void (*setRunStop)(MarkerCCDFWnd* w, int state);
  int (*storeReference)(MarkerCCDFWnd* w, int channel);
  void (*saveWindowFormats)(MarkerCCDFWnd* w);
  void (*setMarkerByProbability)(MarkerCCDFWnd* w, float percent, int marker);
  savedReferenceTrace (*getSavedReference)(MarkerCCDFWnd* w);
  void (*resetCcdfDisplay)(MarkerCCDFWnd* w, FullGraphCCDFWnd* full);
  void (*runStateChanged)(MarkerCCDFWnd* w, int channel, int running);
};

struct FullGraphCCDFWnd {
  int16_t window;
  int16_t innerBox[2], outerBox[2];
  int16_t statBox[2];
  int16_t runStop;
  uint16_t shownBits;  // bit 0 A, 1 B, 2 Gaussian, 3 reference
  ccdfPlot p;
  int16_t statusText;  // created in statusStrip and cornerTop at the first show
  uint8_t visible;
  ccdfReadout r;
  void (*init)(FullGraphCCDFWnd* w);
  void (*setMarkerPens)(FullGraphCCDFWnd* w, int active);
  void (*moveMarker)(FullGraphCCDFWnd* w, int marker, int key, const int32_t* heights, int fast);
  void (*show)(FullGraphCCDFWnd* w, MarkerCCDFWnd* from, fp_windows* fp, int channel);
  void (*hide)(FullGraphCCDFWnd* w, int restore);
  void (*updateReadout)(FullGraphCCDFWnd* w, const float* probabilities, const int32_t* heights, int marker,
                        int source, int withStatistics);
  void (*update)(FullGraphCCDFWnd* w);
  void (*moveActiveMarker)(FullGraphCCDFWnd* w, int key, int fast);
  void (*setActiveMarker)(FullGraphCCDFWnd* w, int marker);
  int (*showChannelTrace)(FullGraphCCDFWnd* w, int channel, int on);
  void (*reassignMarkers)(FullGraphCCDFWnd* w, uint32_t kind);
  void (*setRunStopSymbol)(FullGraphCCDFWnd* w, int state);
  void (*computeReferenceCurve)(FullGraphCCDFWnd* w);
  void (*computeGaussianCurve)(FullGraphCCDFWnd* w);
  void (*setMarkerByProbability)(FullGraphCCDFWnd* w, float percent, int marker);
};

MarkerCCDFWnd* MarkerCCDFWnd_create();
void MarkerCCDFWnd_delete(MarkerCCDFWnd* w);
FullGraphCCDFWnd* FullGraphCCDFWnd_create();
void FullGraphCCDFWnd_delete(FullGraphCCDFWnd* w);

// True when the channel's CCDF can be drawn: a Quiggle sensor, not the fast speed, continuous
// acquisition.
bool channelHasCcdfTrace(int channel);

// The display object's two windows, null before display_create.
MarkerCCDFWnd* ccdf_markerWindow();
FullGraphCCDFWnd* ccdf_fullWindow();

// The shared model, for the windows' callers.
float ccdf_fullScale();
// A marker's last power (dB) and probability (percent) of the marker window (full false) or the
// full graph, read under the data-access lock.
void ccdf_markerReading(bool full, int marker, float* power, float* probability);
// Pixel height of a probability on a plot of `points` columns (20 or 30 pixels a decade),
// 0 for 0 and below the bottom, the plot height at most.
int32_t ccdf_heightOf(float percent, int points);
// The shared curves: 0 A, 1 B heights; the Gaussian and reference probabilities and heights.
const int32_t* ccdf_heights(uint32_t kind);
const float* ccdf_probabilities(uint32_t kind);
uint32_t ccdf_runState();
