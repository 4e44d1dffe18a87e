// The correction-table and sensor-data diagnostics on channel A (no channel task, no hardware):
// the sensor record is set up as each family leaves it, the handlers are called as their
// wrappers call them and the table replies are formed as the reply is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/logging.h"
#include "framework/scpi/tree.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/meas/istate_access.h"
#include "src/meas/quiggle_engine.h"
#include "src/meas/sensorControl.h"
#include "src/meas/tests/meas_env.h"
#include "src/meas/v2p_xlate.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

// Prepares channel A's sensor record by hand, calls a handler and checks the returned code, the
// block length and the reply's bytes or text. The fixture's fit() dresses the record as one of
// four sensor families, and many tests call it again to see the same handler answer for one family
// and refuse another. Blocks of table words go through form(), which passes them to one of the two
// formatters declared here and collects the output in a Reply. The channel and its record outlive
// each test, so SetUp clears the tables, resets the linearity factors and fits a Pellin sensor
// every time.
HapCode diag_formBlockBE32(Drvr_Handle*, const void*, const void*, Scpi_OpInfo*, const Scpi_UnitEntry*);
HapCode diag_formBlockBE16(Drvr_Handle*, const void*, const void*, Scpi_OpInfo*, const Scpi_UnitEntry*);

namespace {

// The values index kFamilyNames and the type and format arrays in fit(), so these lists must keep
// the same order.
enum Family { kPellin, kQuiggle, kTolvik, kNone };
const char* const kFamilyNames[] = {"Pellin", "Quiggle", "Tolvik", "none"};

// The reply stream of a formatter.
struct Reply {
  // Must stay the first member: putBlock casts the address of the handle back to the Reply that
  // contains it.
  Drvr_Handle head{};
  std::string bytes;
  static void putBlock(Drvr_Handle* h, const uint8_t* data, int32_t n) {
    reinterpret_cast<Reply*>(h)->bytes.append(reinterpret_cast<const char*>(data), size_t(n));
  }
  Reply() {
    // One vector table is built on first use and shared by all replies. Only putBlock is filled
    // in, so a formatter run here has to send all its output through that entry.
    static const Drvr_Vectors v = [] {
      Drvr_Vectors x{};
      x.putBlock = putBlock;
      return x;
    }();
    head.vectors = &v;
  }
};

// A parameter list of numbers, as the parser builds it for positions of any kind.
struct Parameters {
  // `positions`: the form's positions, those after the values left out (as the parser hands them).
  explicit Parameters(const std::vector<double>& values, size_t positions = 0)
      : v(std::max(values.size(), positions)), p(v.size()) {
    // Positions beyond the given values stay in the list as se_dtDef entries and are counted in
    // fop. Two values with 25 positions give a count of 25, of which 23 are marked as left out.
    for (size_t i = 0; i < v.size(); ++i) {
      v[i].kind = i < values.size() ? se_dtNumber : se_dtDef;
      v[i].lead.valueType = nox_F64;
      v[i].data.number.wide.f64 = i < values.size() ? values[i] : 0.0;
      p[i] = &v[i];
    }
    fop.count = uint16_t(v.size());
    // fop points into p, and p into v. Moving the object keeps the vectors' buffers and so these
    // pointers; a copy would still point into the object it was copied from.
    fop.parms = p.data();
  }
  // Must be declared before p, whose size is taken from v during construction.
  std::vector<Scpi_ParmValue> v;
  std::vector<Scpi_ParmValue*> p;
  Se_Fop fop{};
};

// Neighbouring values differ by 0.25, so a segment shifted by one point would show. Starting from
// 2.0, point 64 is 2.0 + 16 = 18.0.
std::vector<double> segmentValues(double first) {
  std::vector<double> v(V2P_POINTS);
  for (int i = 0; i < V2P_POINTS; ++i) v[size_t(i)] = first + i * 0.25;
  return v;
}

// Each character is cast to uint8_t before it is widened. Where char is signed, a byte such as
// 0xFE would otherwise extend its sign over the higher bytes.
uint32_t be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}
// Takes over the bit pattern without converting the number; memcpy does this within the language's
// aliasing rules.
float floatOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

class DiagCorrTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    // A channel that already exists is reused. When one is made here, channelA and channels[0]
    // must both name it, since code may reach the channel by either.
    if (channelA == nullptr) {
      channelA = new Channel(CHANNEL_A);   // lives for the program, as the channels do
      channels[0] = channelA;
    }
  }
  void SetUp() override {
    sfx.suffix[0] = 1;
    s = channelA->permanent_sensor_inst;
    // The clearing has to come before fit(), which writes the point counts into these same tables.
    std::memset(&s->tables, 0, sizeof s->tables);
    for (auto& f : eepLinCorrFactor[0]) f = 1.0;
    fit(kPellin);
  }
  // Apart from the point counts written below, the tables are left as they are. A test can
  // therefore change family midway, but whatever it stored earlier remains.
  void fit(Family f) {
    static const sensor_type_t types[] = {SENSOR_PELLIN, SENSOR_QUIGGLE, SENSOR_TOLVIK, SENSOR_NONE};
    static const uint8_t formats[] = {4, 5, 6, 0};
    s->kind = f == kNone ? SENSOR_KIND_NONE : SENSOR_KIND_EEPROM;
    s->type = types[f];
    s->eepromFormat = formats[f];
    s->mode = AVERAGE_MODE;
    if (f == kPellin) {
      // Index 0 belongs to range 1 and index 1 to range 2. The four counts all differ, so the
      // length of a reply tells which one was used: in range 2, 65 array points give 260 bytes and
      // 72 working points give 288.
      for (auto& image : s->tables.pellin) {
        image.no_of_array_points[0] = 40;
        image.no_of_array_points[1] = 65;
        image.workingPoints[0] = 47;
        image.workingPoints[1] = 72;
      }
    }
    if (f == kTolvik) {
      s->tables.wseries.pointsPerRange[0] = 20;
      s->tables.wseries.pointsPerRange[1] = 35;
    }
  }
  // size is the number of bytes in one element: 2 picks the 16-bit formatter and any other value
  // the 32-bit one. The result begins with the block header, a '#', the number of length digits
  // and the length, so 12 data bytes start with "#212".
  std::string form(const Nox_Block& blk, int size) {
    Scpi_ParmValue v{};
    v.lead.blockLength = blk.length;
    v.data.bytes = blk.data;
    Reply r;
    EXPECT_EQ(hap_OK, (size == 2 ? diag_formBlockBE16 : diag_formBlockBE32)(&r.head, &v, nullptr, nullptr, nullptr));
    return r.bytes;
  }
  Nox_IntAlignStruct sfx{};
  sensor* s = nullptr;
};

using StageQuery = HapCode (*)(const Nox_IntAlignStruct*, int32_t, Nox_Block*);

// Each stage query: the range-2 reply size of every family (0: hardware missing).
TEST_F(DiagCorrTest, EachStageAnswersItsPointCountForAPellinSensorOnly) {
  // The stages from TC onwards are counted in working points, 72 in range 2, and the earlier ones
  // in array points, 65. The TC correction itself also has 65 entries. FDLC entries take two
  // bytes, which makes 130.
  struct Case {
    const char* what;
    StageQuery q;
    uint32_t pellinBytes;   // range 2 of the fixture's image
  } cases[] = {
      {"voltages initial", diag_corr_tabl_v2p_volt_init, 65 * 4},
      {"voltages after cal", diag_corr_tabl_v2p_volt_aftercal, 65 * 4},
      {"voltages after FDLC", diag_corr_tabl_v2p_volt_afterfdlc, 65 * 4},
      {"voltages after CF", diag_corr_tabl_v2p_volt_aftercf, 65 * 4},
      {"voltages after TC", diag_corr_tabl_v2p_volt_aftertc, 72 * 4},
      {"voltages after zero", diag_corr_tabl_v2p_volt_afterzero, 72 * 4},
      {"powers initial", diag_corr_tabl_v2p_pow_init, 65 * 4},
      {"powers after TC", diag_corr_tabl_v2p_pow_aftertc, 72 * 4},
      {"powers after offset", diag_corr_tabl_v2p_pow_afteroff, 72 * 4},
      {"FDLC", diag_corr_tabl_fdlc, 65 * 2},
      {"TC correction", diag_corr_tabl_TC_correction, 65 * 4},
  };
  for (const Case& c : cases) {
    for (Family f : {kPellin, kQuiggle, kTolvik, kNone}) {
      SCOPED_TRACE(std::string(c.what) + ", " + kFamilyNames[f]);
      fit(f);
      // The length starts at 99 so that a refusal is seen to set it to 0 and not merely to leave
      // the block alone.
      Nox_Block blk{99, nullptr};
      if (f == kPellin) {
        ASSERT_EQ(hap_OK, c.q(&sfx, 2, &blk));
        EXPECT_EQ(blk.length, c.pellinBytes);
      } else {
        EXPECT_EQ(HAP_HARDWARE_MISSING, c.q(&sfx, 2, &blk));
        EXPECT_EQ(blk.length, 0u);
      }
    }
    // The loop ended with no sensor fitted. A Pellin is put back so that the range, valid as 1 or
    // 2, is the only ground for a refusal.
    fit(kPellin);
    Nox_Block blk{};
    EXPECT_EQ(hap_illegalParmValue, c.q(&sfx, 3, &blk)) << c.what;
    EXPECT_EQ(hap_illegalParmValue, c.q(&sfx, 0, &blk)) << c.what;
  }
}

// The block points into the active image: it is sent big-endian, shows a change made after the
// query (a new zero stage) and follows the image selector.
TEST_F(DiagCorrTest, AStageBlockIsTheLiveTableBigEndian) {
  // Image 0 is the one in use in average mode, which fit() has set.
  Format4_V2P_table& cw = s->tables.pellin[0];
  // Three points make 12 data bytes, so the header takes four characters and the words start at
  // offsets 4, 8 and 12.
  cw.workingPoints[0] = 3;
  cw.voltagesAfterZero[0][0] = 0x01020304;
  // A negative entry shows that the bits go out unchanged: -2 is sent as 0xFFFFFFFE.
  cw.voltagesAfterZero[0][2] = -2;
  Nox_Block blk{};
  ASSERT_EQ(hap_OK, diag_corr_tabl_v2p_volt_afterzero(&sfx, 1, &blk));
  std::string r = form(blk, 4);
  ASSERT_EQ(r.size(), 2u + 2u + 12u);
  EXPECT_EQ(r.substr(0, 4), "#212");
  EXPECT_EQ(be32(r, 4), 0x01020304u);
  EXPECT_EQ(be32(r, 12), 0xFFFFFFFEu);
  cw.voltagesAfterZero[0][1] = 77;   // the channel's next zero
  EXPECT_EQ(be32(form(blk, 4), 8), 77u);

  // Peak mode moves the query from image 0 to image 1. The value 5 is stored only there, so the
  // reply shows which image was read.
  s->mode = PEAK_MODE;
  s->tables.pellin[1].workingPoints[0] = 1;
  s->tables.pellin[1].voltagesAfterZero[0][0] = 5;
  ASSERT_EQ(hap_OK, diag_corr_tabl_v2p_volt_afterzero(&sfx, 1, &blk));
  r = form(blk, 4);
  // The length 7 is given explicitly because the text contains zero bytes, at which a plain C
  // string would end.
  EXPECT_EQ(r, std::string("#14\0\0\0\x05", 7));

  s->tables.pellin[1].fdlcUsed[0][0] = 0xABCD;
  s->tables.pellin[1].no_of_array_points[0] = 1;
  ASSERT_EQ(hap_OK, diag_corr_tabl_fdlc(&sfx, 1, &blk));
  EXPECT_EQ(form(blk, 2), "#12\xAB\xCD");
}

// A point count beyond the table (a damaged record) never reaches past it.
TEST_F(DiagCorrTest, ABlockNeverExceedsItsTable) {
  // One count is damaged for each kind: the array points of range 1, which must be cut to 65, and
  // the working points of range 2, which must be cut to 72.
  s->tables.pellin[0].no_of_array_points[0] = 200;
  s->tables.pellin[0].workingPoints[1] = 255;
  Nox_Block blk{};
  ASSERT_EQ(hap_OK, diag_corr_tabl_v2p_volt_init(&sfx, 1, &blk));
  EXPECT_EQ(blk.length, 65u * 4);
  ASSERT_EQ(hap_OK, diag_corr_tabl_v2p_pow_afteroff(&sfx, 2, &blk));
  EXPECT_EQ(blk.length, 72u * 4);
}

TEST_F(DiagCorrTest, ASegmentLoadedIsReadBackUnchanged) {
  s->mode = PEAK_MODE;
  Parameters load({2, 3});
  {
    std::vector<double> all = {2, 3};
    for (double v : segmentValues(1.5e-6)) all.push_back(v);
    // The list holds 67 numbers, made up of range, segment and 65 points, followed by 35 positions
    // marked as left out. The handler has to count the numbers really given, since fop.count says
    // 102.
    load = Parameters(all, 102);   // the command's positions
  }
  ASSERT_EQ(hap_OK, diag_corr_tabl_v2p_pow_c(&sfx, &load.fop));
  Nox_Block blk{};
  ASSERT_EQ(hap_OK, diag_corr_tabl_v2p_pow_q(&sfx, 2, 3, &blk));
  const std::string r = form(blk, 4);
  // 65 points of 4 bytes make 260, a length of three digits. The header is therefore five
  // characters long and point i starts at 5 + i * 4.
  ASSERT_EQ(r.substr(0, 5), "#3260");
  for (int i = 0; i < V2P_POINTS; ++i) EXPECT_EQ(floatOf(be32(r, 5 + size_t(i) * 4)), float(1.5e-6 + i * 0.25)) << i;
  // Range 2 is index 1, while the segment number is used as it stands. The load went to the peak
  // image, so the same place in image 0 still holds the 0 from SetUp.
  EXPECT_EQ(s->tables.pellin[0].segmented[1][3][1], 0.0f) << "the CW image is not the active one";
}

// A Quiggle sensor's segment goes into its own table, which the query reads.
TEST_F(DiagCorrTest, AQuiggleSegmentGoesIntoItsOwnTable) {
  fit(kQuiggle);
  std::vector<double> all = {1, 0};
  for (double v : segmentValues(2.0)) all.push_back(v);
  Parameters load(all);
  ASSERT_EQ(hap_OK, diag_corr_tabl_v2p_pow_c(&sfx, &load.fop));
  // Range 1 with segment 0 lands in row 0 of table1, where point 64 is 18.0; table2 must stay at
  // zero.
  EXPECT_EQ(s->tables.quiggle.table1[0][64], float(2.0 + 64 * 0.25));
  EXPECT_EQ(s->tables.quiggle.table2[0][64], 0.0f);
  Nox_Block blk{};
  ASSERT_EQ(hap_OK, diag_corr_tabl_v2p_pow_q(&sfx, 1, 0, &blk));
  EXPECT_EQ(blk.length, 260u);
  EXPECT_EQ(floatOf(be32(form(blk, 4), 5)), 2.0f);
}

TEST_F(DiagCorrTest, ASegmentLoadOutsideTheTableChangesNothing) {
  // Ranges run from 1 to 2, segments start at 0 and 5 is already too high, and exactly 65 values
  // are needed. A wrong number of values has a code of its own. The 66-value case uses segment 4,
  // just below the refused 5, where one value too many would run past the segment.
  struct Case {
    const char* what;
    double range, segment;
    int values;
    Family family;
    HapCode expected;
  } cases[] = {
      {"range 3", 3, 0, 65, kPellin, hap_illegalParmValue},
      {"range 0", 0, 0, 65, kPellin, hap_illegalParmValue},
      {"segment 5", 1, 5, 65, kPellin, hap_illegalParmValue},
      {"segment -1", 1, -1, 65, kPellin, hap_illegalParmValue},
      {"64 values", 1, 0, 64, kPellin, HAP_DUMMY_HAPPENING},
      {"66 values", 1, 4, 66, kPellin, HAP_DUMMY_HAPPENING},
      {"Tolvik", 1, 0, 65, kTolvik, HAP_HARDWARE_MISSING},
      {"no sensor", 1, 0, 65, kNone, HAP_HARDWARE_MISSING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fit(c.family);
    // The snapshot is taken after fit(), which itself writes point counts; taken earlier, it would
    // differ without any fault of the handler.
    const sensor_family_tables_t before = s->tables;
    std::vector<double> all = {c.range, c.segment};
    for (int i = 0; i < c.values; ++i) all.push_back(9.0 + i);
    Parameters load(all, 102);
    EXPECT_EQ(c.expected, diag_corr_tabl_v2p_pow_c(&sfx, &load.fop));
    EXPECT_EQ(0, std::memcmp(&before, &s->tables, sizeof before));
  }
  Nox_Block blk{};
  fit(kPellin);
  EXPECT_EQ(hap_illegalParmValue, diag_corr_tabl_v2p_pow_q(&sfx, 1, 5, &blk));
  EXPECT_EQ(hap_illegalParmValue, diag_corr_tabl_v2p_pow_q(&sfx, 3, 0, &blk));
  fit(kTolvik);
  EXPECT_EQ(HAP_HARDWARE_MISSING, diag_corr_tabl_v2p_pow_q(&sfx, 1, 0, &blk));
}

TEST_F(DiagCorrTest, HeaderSuffixOtherThanAChannelIsRefused) {
  Nox_Block blk{};
  int32_t value = 0;
  for (uint16_t suffix : {0, 3}) {
    sfx.suffix[0] = suffix;
    EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, diag_corr_tabl_v2p_volt_init(&sfx, 1, &blk)) << suffix;
    EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, diag_corr_tabl_ZTC_correction(&sfx, 1, &value)) << suffix;
    EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, det_eeprom_linearityCorrFactor_q(&sfx, nullptr, &blk)) << suffix;
    EXPECT_EQ(blk.length, 0u);
  }
  // 2 is a valid channel number, so the answer changes from a bad suffix to missing hardware.
  sfx.suffix[0] = 2;   // channel B was never created
  EXPECT_EQ(HAP_HARDWARE_MISSING, diag_corr_tabl_v2p_volt_init(&sfx, 1, &blk));
}

TEST_F(DiagCorrTest, LinearityFactorsAreStoredUpToTwentyFive) {
  std::vector<double> f(25);
  for (size_t i = 0; i < f.size(); ++i) f[i] = 0.5 + double(i) / 100.0;
  // Two numbers and 23 left-out positions: only the first two factors may change, and the third
  // keeps the 1.0 from SetUp.
  Parameters few({0.25, 0.75}, 25);
  ASSERT_EQ(hap_OK, det_eeprom_linearityCorrFactor_c(&sfx, &few.fop, nullptr));
  EXPECT_EQ(eepLinCorrFactor[0][1], 0.75);
  EXPECT_EQ(eepLinCorrFactor[0][2], 1.0) << "the factors left out are kept";
  Parameters ok(f);
  ASSERT_EQ(hap_OK, det_eeprom_linearityCorrFactor_c(&sfx, &ok.fop, nullptr));
  EXPECT_EQ(eepLinCorrFactor[0][24], 0.74);
  Nox_Block blk{};
  ASSERT_EQ(hap_OK, det_eeprom_linearityCorrFactor_q(&sfx, nullptr, &blk));
  const std::string text(reinterpret_cast<const char*>(blk.data), blk.length);
  // Each factor is printed with seven decimals, nine characters here, so the first 20 characters
  // are two factors with their commas. There is no comma after the last one.
  EXPECT_EQ(text.substr(0, 20), "0.5000000,0.5100000,");
  EXPECT_EQ(text.substr(text.size() - 10), ",0.7400000");

  f.push_back(2.0);
  Parameters tooMany(f);
  // All 26 values become 9.0, so a handler that stored the first 25 before noticing the surplus
  // would change factor 0 from 0.5.
  for (auto& x : tooMany.v) x.data.number.wide.f64 = 9.0;
  EXPECT_EQ(hap_illegalParmValue, det_eeprom_linearityCorrFactor_c(&sfx, &tooMany.fop, nullptr));
  EXPECT_EQ(eepLinCorrFactor[0][0], 0.5) << "nothing stored";
}

TEST_F(DiagCorrTest, LinearityDataIsATolvikSetOfItsPointCount) {
  fit(kTolvik);
  // Sets are numbered from 0, unlike the ranges of the other queries. Set 1 has the 35 points and
  // set 0 the 20 that fit() gives a Tolvik sensor, and 2 is the first set refused.
  eepromLinData[0][1][0] = 0x11223344;
  correctedEepromLinData[0][1][34] = 7;
  Nox_Block blk{};
  ASSERT_EQ(hap_OK, det_eeprom_linearityData_q(&sfx, 1, &blk));
  EXPECT_EQ(blk.length, 35u * 4);
  EXPECT_EQ(be32(form(blk, 4), 5), 0x11223344u);
  ASSERT_EQ(hap_OK, det_eeprom_linearityCorrData_q(&sfx, 0, &blk));
  EXPECT_EQ(blk.length, 20u * 4);
  EXPECT_EQ(hap_argOutOfRange, det_eeprom_linearityData_q(&sfx, 2, &blk));
  fit(kPellin);
  EXPECT_EQ(HAP_HARDWARE_MISSING, det_eeprom_linearityData_q(&sfx, 0, &blk));
}

TEST_F(DiagCorrTest, EntriesFillTheTableFromTheRunningIndexWithinItsRows) {
  // The table has 10 rows of 65 columns, and the running index counts through them row by row. 64
  // is row 0, column 64, the end of the first row, so the next entry at 65 falls on row 1, column
  // 0.
  writeState<uint16_t>(IST_V2P_currIndex, 0, nox_U16, 64);
  uint32_t a = 0xA, b = 0xB;
  ASSERT_EQ(hap_OK, image_V2P_entry(&sfx, istateHandle, &a));
  ASSERT_EQ(hap_OK, image_V2P_entry(&sfx, istateHandle, &b));
  EXPECT_EQ(readState<uint16_t>(IST_V2P_currIndex, 0, nox_U16, 0), 66);
  uint8_t row = 0, column = 64;
  uint32_t out = 0;
  ASSERT_EQ(hap_OK, image_V2P_entry_q(&sfx, &row, &column, &out));
  EXPECT_EQ(out, 0xAu);
  row = 1, column = 0;
  ASSERT_EQ(hap_OK, image_V2P_entry_q(&sfx, &row, &column, &out));
  EXPECT_EQ(out, 0xBu);

  column = 65;
  EXPECT_EQ(hap_illegalParmValue, image_V2P_entry_q(&sfx, &row, &column, &out));
  row = 10, column = 0;
  EXPECT_EQ(hap_illegalParmValue, image_V2P_entry_q(&sfx, &row, &column, &out));
  // 650 is 10 * 65, one past the last entry, so the table is full and both it and the index must
  // stay as they are.
  writeState<uint16_t>(IST_V2P_currIndex, 0, nox_U16, 650);
  EXPECT_EQ(hap_illegalParmValue, image_V2P_entry(&sfx, istateHandle, &a));
  EXPECT_EQ(readState<uint16_t>(IST_V2P_currIndex, 0, nox_U16, 0), 650) << "a refused entry keeps the index";
}

TEST_F(DiagCorrTest, TcValuesAreQ14AndZtcValuesTheChannels) {
  // In Q14 a value is divided by 16384, so 16384 reads as 1.0 and -8192 as -0.5.
  channelA->lastTempFactor = {0, 16384};
  channelA->calTcCorrUpper = 16384;
  channelA->calTcCorrLower = -8192;
  channelA->zeroTcUpperUsed = 12;
  // The peak query reads image 1, and the upper range is index 1.
  s->tables.pellin[1].zeroTc[1] = -5;
  uint16_t channel = 1;
  double tc = 0;
  image_TC_meas_q(&channel, &tc);
  EXPECT_EQ(tc, 1.0);
  image_TC_cal_upp_q(&channel, &tc);
  EXPECT_EQ(tc, 1.0);
  image_TC_cal_low_q(&channel, &tc);
  EXPECT_EQ(tc, -0.5);
  int32_t ztc = 0;
  image_ZTC_zadj_upp_q(&channel, &ztc);
  EXPECT_EQ(ztc, 12);
  image_ZTC_peak_curr_upp_q(&channel, &ztc);
  EXPECT_EQ(ztc, -5);
  // ztc still holds -5 from the call before, so the 0 below is written by the handler and is not a
  // leftover.
  channel = 3;
  image_ZTC_zadj_upp_q(&channel, &ztc);
  EXPECT_EQ(ztc, 0) << "no channel 3";
}

TEST_F(DiagCorrTest, TheTemperatureCommandWritesTheInputFieldOnly) {
  ASSERT_NE(s->control, nullptr);
  SensorControl& control = *s->control;
  // The measured temperature and the override are separate fields: the command writes the override
  // and the query reads this one. Giving them different values shows that neither stands for the
  // other.
  control.tempDegrees = 31.0f;
  ASSERT_EQ(hap_OK, det_temperature(&sfx, 125.0));
  // The number sent is 100 above the value stored, so 125.0 becomes 25.0.
  EXPECT_EQ(control.tempOverride, 25.0f);
  float now = 0;
  ASSERT_EQ(hap_OK, det_temperature_q(&sfx, &now));
  EXPECT_EQ(now, 31.0f);
  fit(kNone);
  EXPECT_EQ(HAP_HARDWARE_MISSING, det_temperature(&sfx, 50.0));
  EXPECT_EQ(control.tempOverride, 25.0f);
  // SetUp does not touch the control object, so an override left here would carry over into later
  // tests.
  control.tempOverride = 0.0f;
}

TEST_F(DiagCorrTest, TheHeaderTextComesFromTheIdentity) {
  std::strcpy(s->identity.model, "P-1234");
  std::strcpy(s->identity.serial, "SN42");
  std::strcpy(s->identity.place, "Here");
  std::strcpy(s->identity.date, "20260101");
  s->identity.revisionMajor = 2;
  s->identity.revisionMinor = 7;
  Nox_Block blk{};
  ASSERT_EQ(hap_OK, det_ImageHeader_q(&sfx, &blk));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blk.data), blk.length),
            "model number : 'P-1234', serial number : 'SN42', place : 'Here', date : '20260101', vesk rev : 2.7");
}

// The keyword's suffix picks the sensor's filter (1 low, 2 medium, 3 high) of a sensor with V2P
// images; the video-bandwidth tables are the Quiggle group's too.
TEST_F(DiagCorrTest, BandwidthQueriesPickTheKeywordsFilter) {
  // Filters are indexed from 0, so suffix 2 reads filters[1]. Three taps limit the reply to three
  // coefficients. The middle one is not set here, and the 0 in the expected text relies on the
  // record still holding 0.
  s->bandwidth.filters[1].taps = 3;
  s->bandwidth.filters[1].second = 17;
  s->bandwidth.filters[1].coefficients[0] = -4;
  s->bandwidth.filters[1].coefficients[2] = 9;
  // The first suffix stays the channel; the second picks the filter.
  sfx.suffix[1] = 2;
  Nox_Block blk{};
  ASSERT_EQ(hap_OK, diag_bw_q(&sfx, &blk));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blk.data), blk.length), "-4,0,9");
  uint16_t n = 0;
  ASSERT_EQ(hap_OK, diag_bw_delay_q(&sfx, &n));
  EXPECT_EQ(n, 17);
  sfx.suffix[1] = 3;
  ASSERT_EQ(hap_OK, diag_bw_ncoefficients_q(&sfx, &n));
  EXPECT_EQ(n, s->bandwidth.filters[2].taps);
  fit(kQuiggle);
  EXPECT_EQ(HAP_HARDWARE_MISSING, diag_bw_q(&sfx, &blk));
  // Two points limit the reply to two values, and range 2 reads row 1. They are printed in
  // exponent form with six decimals.
  s->videoResponse.points = 2;
  s->videoResponse.magnitude[1][1] = 0.5f;
  ASSERT_EQ(hap_OK, diag_vbw_magnitude_q(&sfx, 2, &blk));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blk.data), blk.length), "0.000000e+00,5.000000e-01");
  EXPECT_EQ(hap_illegalParmValue, diag_vbw_magnitude_q(&sfx, 3, &blk));
  fit(kTolvik);
  EXPECT_EQ(HAP_HARDWARE_MISSING, diag_vbw_magnitude_q(&sfx, 1, &blk));
}

}  // namespace

// DIAG:TC:UPDate:NOW on a Quiggle sensor: the zero TC correction is worked out from the thermistor
// reading, the input the channel's own temperature updates give it, never from the degrees.
TEST_F(DiagCorrTest, TheQuiggleZeroTcUpdateTakesTheThermistorReading) {
  fit(kQuiggle);
  ASSERT_NE(s->control, nullptr);
  SensorControl& control = *s->control;
  Quiggle_area& q = s->tables.quiggle;
  q.dcData[0][1] = 1e-3f;  // the correction grows with its input
  q.dcData[6][0] = 25.0f;  // degrees: 25 whatever the reading
  control.tempOverride = 0.1f;  // a reading of 0.5 V
  ASSERT_EQ(hap_OK, diag_tc_update_now_c(&sfx));
  EXPECT_EQ(control.thermVolts, 0.5f);
  EXPECT_EQ(control.tempDegrees, 25.0f);
  // The comparison runs on a copy, so the calls below cannot alter the area whose stored
  // correction is being checked.
  Quiggle_area copy = q;
  const int32_t fromVolts = generateQuiggleZeroTCcorrection(s, &copy, 0.5f);
  const int32_t fromDegrees = generateQuiggleZeroTCcorrection(s, &copy, 25.0f);
  // If both inputs gave the same result, the next check could not tell which of them the update
  // had used.
  ASSERT_NE(fromVolts, fromDegrees);
  EXPECT_EQ(q.zeroTcCorrection, fromVolts);
  control.tempOverride = 0.0f;
  fit(kNone);
  // With no sensor this command answers hap_fail, not the HAP_HARDWARE_MISSING of the other
  // handlers tried without a sensor.
  EXPECT_EQ(hap_fail, diag_tc_update_now_c(&sfx));
}
