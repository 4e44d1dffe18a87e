// The Quiggle (table format 5) voltage-to-power engine: the sensor's responsivity (reading per
// watt) is a tensor-product B-spline over the reading level in dB, the sensor temperature and the
// frequency (the Tensor Spline 3D block). The engine evaluates it on a fixed grid of 257 detector
// readings, turns each reading into watts, applies the channel offset and lays the result out as
// the two segmented tables of the Quiggle area. The DC Data block's polynomials give the zero
// temperature correction, the auto-zero error correction and the temperature in degrees.
//
// A regeneration runs in the channel task or the sensor temperature task; as cancellable it
// yields one tick between its steps and stops at a step while the area's cancel flag is set. Only
// generateV2PwithOffset locks (the sensor record's mutex).
#pragma once
#include <cstdint>

#include "src/meas/sensor_tables.h"

struct sensor;

constexpr int QUIGGLE_GRID_POINTS = 257;

// The shape of one evaluation: coefficients, order, coefficient rows (1: one row at many points).
struct Bformed {
  int32_t n;
  int32_t k;
  int32_t m;
};

class quiggleEngine {
 public:
  quiggleEngine() = default;
  // Binds the engine to the sensor record of a channel and its Quiggle area.
  void initialise(int32_t channel);
  void bind(sensor* record);

  // Fills the 257 grid values (watts). False when it did not run to its end (cancelled, or level
  // knots that do not cover the grid): the values keep what they held.
  bool V2PSplineEvaluate(double frequency, float temperature, float gain, double* values, unsigned char* cancel,
                         bool cancellable);
  void generate_V2P_LHS(float gain, long* grid, double* readings, double* levels);
  bool generate_V2P_RHS(double frequency, double temperature, double* levels, double* responsivity,
                        unsigned char* cancel, bool cancellable);
  long sorted(long* intervals, const float* knots, const double* values, int knotCount, int valueCount);
  // One-dimensional B-spline evaluation by de Boor's recursion; rows of 10 doubles; `count` outputs
  // (the points when m is 1, else the rows).
  void Cspval1(double* out, const float* knots, double (*rows)[10], Bformed shape, const double* x,
               const long* intervals, int count);
  // The offset applied to the grid values, written to both tables under the record's mutex.
  void generateV2PwithOffset(sensor* s);

  Quiggle_area* area = nullptr;
  Spline3D_table* table = nullptr;
  float (*coefficients)[30][30] = nullptr;
  sensor* record = nullptr;
};

// The grid reading of point i (0 .. 256).
uint32_t quiggleGridReading(int i);
// The grid index of point k (0 .. 64) of segment s of a segmented table.
int quiggleGridIndex(int segment, int k);

int32_t generateQuiggleZeroTCcorrection(sensor* s, Quiggle_area* area, float temperature);
int32_t generateQuiggleAutoZeroErrorcorrection(sensor* s, Quiggle_area* area, float temperature);
float convertQuiggleTempToDegrees(Quiggle_area* area, float reading);
