// The cal-factor and offset table stores: their files in the flash volume (layout, checksum, bad
// and oversized files, failed writes), the queries and changes, and their use by the channels
// (channel objects without tasks; the frequency command runs through the evaluator).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/logging.h"
#include "framework/rlock.h"
#include "framework/semeval/semeval.h"
#include "framework/status/shr.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "src/meas/cftables.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/objects_env.h"
#include "src/meas/tests/user_tables_env.h"
#include "src/utils/tests/log_capture.h"
#include "src/scpi/set_apply.h"

namespace {

std::filesystem::path fileOf(const char* dir, int table) {
  char name[8];
  std::snprintf(name, sizeof name, "%02d", table);
  return std::filesystem::path(platformDataDir()) / "tffs" / "save" / dir / name;
}
std::vector<uint8_t> readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
size_t filesIn(const char* dir) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(std::filesystem::path(platformDataDir()) / "tffs" / "save" / dir, ec);
       !ec && it != std::filesystem::directory_iterator(); ++it)
    ++n;
  return n;
}

class UserTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { userTablesEnvironment(); }
  void SetUp() override {
    wipeSave();
    takeErrors();
    resetChannelTableStates();
    for (int ch = 0; ch < 2; ++ch) {
      writeState<double>(IST_sense_corr_gain1_mag, ch, nox_F64, 1.0);
      writeState<double>(IST_sense_corr_gain4_mag, ch, nox_F64, 1.0);
    }
    cf = new CfTable;
    fdo = new FdoTable;
  }
  void TearDown() override {
    delete cf;
    delete fdo;
    cf = nullptr;
    fdo = nullptr;
    for (Channel* c : channels) c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_NONE, SENSOR_NONE, 0);
  }
  // Table t of the store with the given points (cal factors as ratios, the reference first).
  void fillCf(unsigned short t, std::vector<double> hz, std::vector<double> cfs) {
    cf->select(t);
    cf->clearFreqPts(t);
    cf->newFrequencies(hz.data(), static_cast<unsigned short>(hz.size()));
    cf->clearCfPts(t);
    cf->newCfs(cfs.data(), static_cast<unsigned short>(cfs.size()));
    cf->select(99);
  }
  CfTable* cf = nullptr;
  FdoTable* fdo = nullptr;
};

TEST_F(UserTables, StartUpWithoutFilesLoadsTheBuiltInTablesAndWritesNothing) {
  struct Row {
    unsigned short table;
    const char* name;
    int points;
    unsigned short ref;
    unsigned long firstKHz, lastKHz;
    unsigned short firstCf, lastCf;
  };
  const Row rows[] = {
      {0, "DEFAULT", 2, 1000, 100, 110000000, 1000, 1000},   {1, "T3301A", 19, 1000, 50000, 18000000, 1000, 918},
      {2, "T3302A", 12, 980, 100, 4200000, 980, 910},        {3, "T3303A", 10, 946, 100, 2000000, 940, 964},
      {4, "T3301D", 21, 990, 50000, 18000000, 990, 1001},    {5, "T3305A", 22, 1000, 50000, 26500000, 1000, 921},
      {6, "R3306A", 17, 1000, 50000, 40000000, 1000, 923},   {7, "Q3306A", 19, 1000, 50000, 50000000, 1000, 829},
      {8, "R3306D", 17, 976, 50000, 40000000, 976, 1000},    {9, "T3307A", 54, 1000, 50000, 50000000, 1000, 802},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    unsigned char name[16];
    ASSERT_EQ(cf->getName(r.table, name), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(name), r.name);
    EXPECT_EQ(cf->getNumFrequencies(r.table), r.points);
    EXPECT_EQ(cf->getNumCfs(r.table), r.points + 1);
    unsigned short rcf = 0;
    cf->getRcf(r.table, &rcf);
    EXPECT_EQ(rcf, r.ref);
    unsigned long f = 0;
    unsigned short v = 0;
    cf->fetch(r.table, 0, &f, &v);
    EXPECT_EQ(f, r.firstKHz);
    EXPECT_EQ(v, r.firstCf);
    cf->fetch(r.table, static_cast<short>(r.points - 1), &f, &v);
    EXPECT_EQ(f, r.lastKHz);
    EXPECT_EQ(v, r.lastCf);
    // The curve between: rising frequencies, cal factors inside 802 to 1001.
    unsigned long last = 0;
    for (short i = 0; i < r.points; ++i) {
      cf->fetch(r.table, i, &f, &v);
      EXPECT_GT(f, last) << "point " << i;
      EXPECT_GE(v, 802);
      EXPECT_LE(v, 1001);
      last = f;
    }
  }
  for (unsigned short t = 10; t < 20; ++t) {
    unsigned char name[16];
    cf->getName(t, name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), "CUSTOM_" + std::to_string(t - 10));
    EXPECT_EQ(cf->getSize(t), 0);
  }
  for (unsigned short t = 0; t < 10; ++t) {
    unsigned char name[16];
    fdo->getName(t, name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), std::string("CUSTOM_") + static_cast<char>('A' + t));
    EXPECT_EQ(fdo->getSize(t), 0);
  }
  EXPECT_EQ(cf->getMemoryUsed(), 1178);
  EXPECT_EQ(cf->getMemoryAvailable(), 13440u);
  EXPECT_EQ(fdo->getMemoryUsed(), 0);
  EXPECT_EQ(fdo->getMemoryAvailable(), 6680u);
  EXPECT_EQ(cf->getSelectedTable(), 99);
  EXPECT_EQ(filesIn("cfTables"), 0u);
  EXPECT_EQ(filesIn("fdoTables"), 0u);
  EXPECT_TRUE(takeErrors().empty());
}

// The file of a changed table: checksum word (complement of the byte sum), then the record, all
// big-endian.
TEST_F(UserTables, AChangeWritesTheTableFileByteForByte) {
  unsigned char name[] = "AB";
  ASSERT_EQ(cf->changeName(12, name), 0);
  fillCf(12, {1e6, 2e6}, {1.0, 0.985, 0.97});
  std::vector<uint8_t> want(CF_FILE_BYTES, 0);
  const uint8_t head[] = {0xFB, 0x21, 'A', 'B'};
  std::memcpy(want.data(), head, sizeof head);
  const uint8_t counts[] = {0x00, 0x02, 0x00, 0x03, 0x03, 0xE8, 0x00, 0x00,   // 2 freqs, 3 cfs, ref 1000
                            0x00, 0x00, 0x03, 0xE8, 0x03, 0xD9, 0x00, 0x00,   // 1000 kHz, 985
                            0x00, 0x00, 0x07, 0xD0, 0x03, 0xCA, 0x00, 0x00};  // 2000 kHz, 970
  std::memcpy(want.data() + 18, counts, sizeof counts);
  EXPECT_EQ(readFile(fileOf("cfTables", 12)), want);
  EXPECT_FALSE(std::filesystem::exists(fileOf("cfTables", 11))) << "only the changed table";

  unsigned char fname[] = "F";
  ASSERT_EQ(fdo->changeName(3, fname), 0);
  fdo->select(3);
  double hz[] = {1e6};
  double off[] = {1.05};
  fdo->newFrequencies(hz, 1);
  fdo->newOffsets(off, 1);
  std::vector<uint8_t> fwant(FDO_FILE_BYTES, 0);
  // 'F' 70 + 1 + 1 + 0x03 + 0xE8 + 0x04 + 0x1A = 70+1+1+3+232+4+26 = 337 = 0x151 -> ~ 0xFEAE
  const uint8_t fbytes[] = {0xFE, 0xAE, 'F'};
  std::memcpy(fwant.data(), fbytes, sizeof fbytes);
  const uint8_t frest[] = {0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x03, 0xE8, 0x04, 0x1A, 0x00, 0x00};
  std::memcpy(fwant.data() + 18, frest, sizeof frest);
  EXPECT_EQ(readFile(fileOf("fdoTables", 3)), fwant);

  // A new store reads them back.
  delete cf;
  delete fdo;
  cf = new CfTable;
  fdo = new FdoTable;
  unsigned short t = 0;
  char n[] = "AB";
  ASSERT_EQ(cf->isTableName(n, &t), 1);
  EXPECT_EQ(t, 12);
  unsigned short v = 0;
  cf->getCf(12, 1500, &v);
  EXPECT_EQ(v, 978);   // 985 + (970 - 985) / 2 + 0.5, truncated
  fdo->getOffset(3, 7, &v);
  EXPECT_EQ(v, 1050);
  EXPECT_TRUE(takeErrors().empty());
}

TEST_F(UserTables, BadFilesAtStartUpAreReportedAndTheDefaultTakesTheirPlace) {
  fillCf(1, {1e6, 2e6}, {1.0, 0.9, 0.8});
  fillCf(2, {1e6}, {1.0, 0.9});
  fdo->select(4);
  double hz[] = {1e6};
  fdo->newFrequencies(hz, 1);
  delete cf;
  delete fdo;
  // Table 1: one byte flipped. Table 2: a well-formed file (checksum right) with 81 frequencies.
  // Offset table 4: 81 offsets.
  std::vector<uint8_t> flipped = readFile(fileOf("cfTables", 1));
  flipped[40] ^= 0x01;
  writeFile(fileOf("cfTables", 1), flipped);
  auto refit = [](std::vector<uint8_t>& b) {
    uint16_t sum = 0;
    for (size_t i = 2; i < b.size(); ++i) sum = static_cast<uint16_t>(sum + b[i]);
    sum = static_cast<uint16_t>(~sum);
    b[0] = static_cast<uint8_t>(sum >> 8);
    b[1] = static_cast<uint8_t>(sum);
  };
  std::vector<uint8_t> tooMany = readFile(fileOf("cfTables", 2));
  tooMany[2 + 17] = 81;
  refit(tooMany);
  writeFile(fileOf("cfTables", 2), tooMany);
  std::vector<uint8_t> tooManyOffsets = readFile(fileOf("fdoTables", 4));
  tooManyOffsets[2 + 19] = 81;
  refit(tooManyOffsets);
  writeFile(fileOf("fdoTables", 4), tooManyOffsets);

  cf = new CfTable;
  fdo = new FdoTable;
  const std::vector<std::string> want(3, "-313,Calibration memory lost;storage fault");
  EXPECT_EQ(takeErrors(), want);
  unsigned char name[16];
  cf->getName(1, name);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "T3301A");
  EXPECT_EQ(cf->getNumFrequencies(1), 19);
  EXPECT_EQ(cf->getNumFrequencies(2), 12) << "the built-in table 2";
  EXPECT_EQ(fdo->getNumOffsets(4), 0);
  // The files stay as they were until the table next changes.
  EXPECT_EQ(readFile(fileOf("cfTables", 1)), flipped);
  EXPECT_EQ(readFile(fileOf("cfTables", 2)), tooMany);
  unsigned char n[] = "X";
  cf->changeName(1, n);
  EXPECT_NE(readFile(fileOf("cfTables", 1)), flipped);
  delete cf;
  cf = new CfTable;
  EXPECT_EQ(takeErrors(), std::vector<std::string>{"-313,Calibration memory lost;storage fault"})
      << "table 2 only: table 1 was saved whole";
  EXPECT_EQ(cf->getNumFrequencies(1), 19) << "the default, renamed";
}

TEST_F(UserTables, AFailedWriteReportsAStorageFaultAndKeepsTheChange) {
  // A directory where the file would be: opening it for writing fails.
  std::filesystem::create_directories(fileOf("cfTables", 5));
  std::filesystem::create_directories(fileOf("fdoTables", 5));
  unsigned char name[] = "KEPT";
  EXPECT_EQ(cf->changeName(5, name), 0);
  EXPECT_EQ(fdo->changeName(5, name), 0);
  EXPECT_EQ(takeErrors(), std::vector<std::string>(2, "-320,Storage fault"));
  unsigned char back[16];
  cf->getName(5, back);
  EXPECT_STREQ(reinterpret_cast<char*>(back), "KEPT");
  fdo->getName(5, back);
  EXPECT_STREQ(reinterpret_cast<char*>(back), "KEPT");
}

TEST_F(UserTables, CalFactorInterpolation) {
  fillCf(10, {1e6, 2e6, 4e6}, {1.0, 0.98, 0.96, 1.0});
  struct Row {
    unsigned long kHz;
    unsigned short cf;
  } rows[] = {{0, 980}, {999, 980}, {1000, 980}, {1500, 970}, {1999, 960}, {2000, 960},
              {3000, 980}, {3001, 980}, {4000, 1000}, {4000000000ul, 1000}};
  for (const Row& r : rows) {
    unsigned short v = 0;
    ASSERT_EQ(cf->getCf(10, r.kHz, &v), 0);
    EXPECT_EQ(v, r.cf) << r.kHz << " kHz";
  }
  unsigned short v = 0;
  cf->getCf(11, 1000, &v);
  EXPECT_EQ(v, 1000) << "an empty table";
  // Only the points that have both values count: 3 frequencies with 2 cal factors (one point).
  fillCf(12, {1e6, 2e6, 4e6}, {1.0, 0.98});
  cf->getCf(12, 3000, &v);
  EXPECT_EQ(v, 980);
}

TEST_F(UserTables, SizesAndListLengths) {
  struct Row {
    int freqs, cfs;
    short size;
    bool equal;
  } rows[] = {{5, 5, 4, false}, {5, 6, 5, true}, {5, 0, 5, false}, {0, 0, 0, false}, {3, 1, 3, false}};
  for (const Row& r : rows) {
    std::vector<double> hz, v;
    for (int i = 0; i < r.freqs; ++i) hz.push_back(1e6 * (i + 1));
    for (int i = 0; i < r.cfs; ++i) v.push_back(1.0);
    fillCf(15, hz, v);
    EXPECT_EQ(cf->getSize(15), r.size) << r.freqs << "/" << r.cfs;
    EXPECT_EQ(cf->listsEqual(15), r.equal) << r.freqs << "/" << r.cfs;
    EXPECT_EQ(cf->getSizeBytes(15), 4 * r.freqs + 2 * r.cfs);
  }
  // Offsets: 3 frequencies, 2 offsets: size 3, lists differ, interpolation over the first 2.
  fdo->select(0);
  double hz[] = {1e6, 2e6, 3e6};
  double off[] = {1.0, 1.1};
  fdo->newFrequencies(hz, 3);
  fdo->newOffsets(off, 2);
  EXPECT_EQ(fdo->getSize(0), 3);
  EXPECT_FALSE(fdo->listsEqual(0));
  unsigned short v = 0;
  fdo->getOffset(0, 1500, &v);
  EXPECT_EQ(v, 1050);
  fdo->getOffset(0, 2500, &v);
  EXPECT_EQ(v, 1100);
  double back[3] = {};
  EXPECT_EQ(fdo->getOffsets(back), 2);
  EXPECT_DOUBLE_EQ(back[0], 100.0);
  EXPECT_DOUBLE_EQ(back[1], 110.00000000000001);
}

// A list replaced in two steps (cleared, then given its points) reaches the file once, whole:
// until the change ends the file holds the list as it was, never the cleared one.
TEST_F(UserTables, AListReplacedInStepsReachesTheFileOnceWhole) {
  fillCf(12, {1e6, 2e6}, {1.0, 0.985, 0.97});
  const std::vector<uint8_t> before = readFile(fileOf("cfTables", 12));
  cf->select(12);
  cf->beginChange();
  cf->clearFreqPts(12);
  EXPECT_EQ(readFile(fileOf("cfTables", 12)), before) << "the cleared list was stored";
  double hz[] = {3e6, 4e6, 5e6};
  cf->newFrequencies(hz, 3);
  EXPECT_EQ(readFile(fileOf("cfTables", 12)), before);
  cf->endChange();
  delete cf;
  cf = new CfTable;
  cf->select(12);
  double back[3] = {};
  ASSERT_EQ(cf->getFrequencies(back), 3);
  EXPECT_DOUBLE_EQ(back[2], 5e6);
  // Outside a change every step is stored at once.
  cf->clearFreqPts(12);
  delete cf;
  cf = new CfTable;
  EXPECT_EQ(cf->getNumFrequencies(12), 0);
}

TEST_F(UserTables, ListsInAndOut) {
  cf->select(13);
  double hz[] = {1234567.9, 2e6};
  cf->newFrequencies(hz, 2);
  double cfs[] = {1.0, 0.985, 0.97};
  cf->newCfs(cfs, 3);
  unsigned short rcf = 0;
  cf->getRcf(13, &rcf);
  EXPECT_EQ(rcf, 1000);
  unsigned long f = 0;
  unsigned short v = 0;
  cf->fetch(13, 0, &f, &v);
  EXPECT_EQ(f, 1234u) << "Hz / 1000, truncated";
  EXPECT_EQ(v, 985);
  cf->fetch(13, 1, &f, &v);
  EXPECT_EQ(v, 970);
  EXPECT_EQ(cf->getNumCfs(13), 3);
  double back[4] = {};
  ASSERT_EQ(cf->getCfs(back), 3);
  EXPECT_DOUBLE_EQ(back[0], 100.0);
  EXPECT_DOUBLE_EQ(back[1], 98.5);
  EXPECT_DOUBLE_EQ(back[2], 97.0);
  double freqs[2] = {};
  ASSERT_EQ(cf->getFrequencies(freqs), 2);
  EXPECT_DOUBLE_EQ(freqs[0], 1234000.0);
  // Ratios beyond the 16-bit field saturate rather than wrap.
  double odd[] = {70.0, -0.5};
  cf->newCfs(odd, 2);
  cf->getRcf(13, &rcf);
  EXPECT_EQ(rcf, 65535);
  cf->fetch(13, 0, &f, &v);
  EXPECT_EQ(v, 0);
  // Clearing the selected table; none selected is refused.
  EXPECT_EQ(cf->clearSelectedTable(), 0);
  EXPECT_EQ(cf->getSize(13), 0);
  cf->select(99);
  EXPECT_EQ(cf->clearSelectedTable(), -1);
}

// A full cal-factor table holds 80 points and its reference (81 values), a full offset table 80
// values: longer lists are cut there, and files with those counts are taken back at start-up.
TEST_F(UserTables, FullTablesKeepEachStoresOwnValueCount) {
  std::vector<double> hz, ratios;
  for (int i = 0; i < 82; ++i) {
    hz.push_back(1e6 * (i + 1));
    ratios.push_back(0.5 + i / 1000.0);
  }
  cf->select(16);
  cf->newFrequencies(hz.data(), 82);
  cf->newCfs(ratios.data(), 82);
  fdo->select(7);
  fdo->newFrequencies(hz.data(), 82);
  fdo->newOffsets(ratios.data(), 82);
  delete cf;
  delete fdo;
  cf = new CfTable;
  fdo = new FdoTable;
  EXPECT_TRUE(takeErrors().empty());

  struct Row {
    const char* store;
    int freqs, values, size, bytes;
    bool equal;
    unsigned short first, last, atLast;
  };
  unsigned long f = 0;
  unsigned short first = 0, last = 0, slot80 = 0, atLast = 0;
  cf->fetch(16, 0, &f, &first);
  cf->fetch(16, 79, &f, &last);
  cf->fetch(16, 80, &f, &slot80);
  cf->getCf(16, 80000, &atLast);
  const Row gotCf{"cal factors",        cf->getNumFrequencies(16), cf->getNumCfs(16), cf->getSize(16),
                  cf->getSizeBytes(16), cf->listsEqual(16),        first,             last,
                  atLast};
  EXPECT_EQ(slot80, 0) << "the reference is no point";
  unsigned short rcf = 0;
  cf->getRcf(16, &rcf);
  EXPECT_EQ(rcf, 500);
  fdo->getPoint(7, 0, &f, &first);
  fdo->getPoint(7, 79, &f, &last);
  fdo->getPoint(7, 80, &f, &slot80);
  fdo->getOffset(7, 80000, &atLast);
  const Row gotFdo{"offsets",            fdo->getNumFrequencies(7), fdo->getNumOffsets(7), fdo->getSize(7),
                   fdo->getSizeBytes(7), fdo->listsEqual(7),        first,                 last,
                   atLast};
  EXPECT_EQ(slot80, 0);
  const Row want[] = {{"cal factors", 80, 81, 80, 4 * 80 + 2 * 81, true, 501, 580, 580},
                      {"offsets", 80, 80, 80, 4 * 80 + 2 * 80, true, 500, 579, 579}};
  const Row* got[] = {&gotCf, &gotFdo};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(want[i].store);
    EXPECT_EQ(got[i]->freqs, want[i].freqs);
    EXPECT_EQ(got[i]->values, want[i].values);
    EXPECT_EQ(got[i]->size, want[i].size);
    EXPECT_EQ(got[i]->bytes, want[i].bytes);
    EXPECT_EQ(got[i]->equal, want[i].equal);
    EXPECT_EQ(got[i]->first, want[i].first);
    EXPECT_EQ(got[i]->last, want[i].last);
    EXPECT_EQ(got[i]->atLast, want[i].atLast);
  }
}

// A table in use cleared while another is highlighted: the cal-factor store clears the cleared
// table's flag; the offset store clears the highlighted table's, so the cleared one keeps its
// flag. Either way the channel's correction goes off.
TEST_F(UserTables, ClearingATableInUseClearsTheFlagEachStoreNames) {
  cfTable = cf;
  fdoTable = fdo;
  double hz[] = {1e9, 3e9};
  double cfs[] = {1.0, 0.9, 0.8};
  double off[] = {1.1, 1.3};
  cf->select(14);
  cf->newFrequencies(hz, 2);
  cf->newCfs(cfs, 3);
  fdo->select(6);
  fdo->newFrequencies(hz, 2);
  fdo->newOffsets(off, 2);
  cf->highlightedTable = 14;
  writeBool(IST_cf_tableOnOffChA, 14, true);
  cf->tableOnOff(CHANNEL_A);
  fdo->highlightedTable = 6;
  writeBool(IST_fdo_tableOnOffChA, 6, true);
  fdo->tableOnOff(CHANNEL_A);
  ASSERT_TRUE(readBool(IST_sense_corr_cset_state, 0));
  ASSERT_TRUE(readBool(IST_sense_corr_cset2_state, 0));

  cf->highlightedTable = 3;
  cf->clearTable(14);
  EXPECT_FALSE(readBool(IST_sense_corr_cset_state, 0));
  EXPECT_FALSE(readBool(IST_cf_tableOnOffChA, 14));
  fdo->highlightedTable = 2;
  fdo->clearTable(6);
  EXPECT_FALSE(readBool(IST_sense_corr_cset2_state, 0));
  EXPECT_TRUE(readBool(IST_fdo_tableOnOffChA, 6));
  EXPECT_FALSE(readBool(IST_fdo_tableOnOffChA, 2));
  EXPECT_EQ(cf->getSize(14), 0);
  EXPECT_EQ(fdo->getSize(6), 0);
  cfTable = nullptr;
  fdoTable = nullptr;
}

TEST_F(UserTables, NamesAndDeletion) {
  unsigned short t = 99;
  char a[] = "T3301A", lower[] = "default", spaced[] = "MYTABLE";
  EXPECT_EQ(cf->isTableName(a, &t), 1);
  EXPECT_EQ(t, 1);
  EXPECT_EQ(cf->isTableName(lower, &t), 0);
  unsigned char withSpaces[] = "MY TA BLE";
  cf->changeName(17, withSpaces);
  EXPECT_EQ(cf->isTableName(spaced, &t), 1);
  EXPECT_EQ(t, 17);
  unsigned char stored[16];
  cf->getName(17, stored);
  EXPECT_STREQ(reinterpret_cast<char*>(stored), "MY TA BLE") << "the stored name keeps its spaces";
  unsigned char fifteen[] = "ABCDEFGHIJKLMNO", fourteen[] = "ABCDEFGHIJKLMN";
  EXPECT_EQ(cf->changeName(17, fifteen), -1);
  cf->getName(17, stored);
  EXPECT_STREQ(reinterpret_cast<char*>(stored), "MY TA BLE");
  EXPECT_EQ(cf->changeName(17, fourteen), 0);

  // Deleting the only point leaves no points and no cal factors; a middle point moves the rest.
  fillCf(18, {1e6}, {1.0, 0.9});
  EXPECT_EQ(cf->deleteEntry(18, 0), 0);
  EXPECT_EQ(cf->getNumFrequencies(18), 0);
  EXPECT_EQ(cf->getNumCfs(18), 0);
  fillCf(18, {1e6, 2e6, 3e6}, {1.0, 0.9, 0.8, 0.7});
  EXPECT_EQ(cf->deleteEntry(18, 1), 0);
  unsigned long f = 0;
  unsigned short v = 0;
  cf->fetch(18, 1, &f, &v);
  EXPECT_EQ(f, 3000u);
  EXPECT_EQ(v, 700);
  cf->fetch(18, 2, &f, &v);
  EXPECT_EQ(f, 0u);
  EXPECT_EQ(cf->getSize(18), 2);
  EXPECT_TRUE(cf->listsEqual(18));
}

TEST_F(UserTables, IndexesOutsideTheSetAreRefused) {
  unsigned char name[16] = "N";
  unsigned short v = 0;
  unsigned long f = 0;
  EXPECT_EQ(cf->getName(20, name), -1);
  EXPECT_EQ(cf->getRcf(20, &v), -1);
  EXPECT_EQ(cf->getSize(20), -1);
  EXPECT_EQ(cf->getSizeBytes(20), -1);
  EXPECT_EQ(cf->fetch(20, 0, &f, &v), -1);
  EXPECT_EQ(cf->fetch(1, 81, &f, &v), -1);
  EXPECT_EQ(cf->getCf(20, 1000, &v), -1);
  EXPECT_EQ(cf->changeName(20, name), -1);
  EXPECT_EQ(cf->deleteEntry(20, 0), -1);
  EXPECT_EQ(fdo->getName(10, name), -1);
  EXPECT_EQ(fdo->getSize(10), -1);
  EXPECT_EQ(fdo->getSizeBytes(10), -1);
  EXPECT_EQ(fdo->getPoint(10, 0, &f, &v), -1);
  EXPECT_EQ(fdo->getOffset(10, 1000, &v), -1);
  EXPECT_EQ(fdo->changeName(10, name), -1);
  EXPECT_EQ(fdo->deleteEntry(10, 0), -1);
  EXPECT_EQ(filesIn("cfTables") + filesIn("fdoTables"), 0u);
}

// Channel use: labels of the tables list, the reference cal factor saved and restored.
TEST_F(UserTables, AllocationDrawsTheChannelLabelsAndKeepsTheReferenceCalFactor) {
  writeState<double>(IST_cal_rcf, 0, nox_F64, 0.93);
  cf->allocateChannel(CHANNEL_A, 2);
  EXPECT_STREQ(cf->shownChannelLabel(2), "A");
  EXPECT_TRUE(readBool(IST_cf_tableOnOffChA, 2));
  EXPECT_DOUBLE_EQ(readState<double>(IST_cal_rcf, 0, nox_F64, 0), 0.98);
  EXPECT_DOUBLE_EQ(readState<double>(IST_cal_rcf_save, 0, nox_F64, 0), 0.93);
  // Channel A holds table 2 on: B's allocation shows both.
  writeState<uint16_t>(IST_sense_corr_cset_sel, 0, nox_U16, 2);
  writeBool(IST_sense_corr_cset_state, 0, true);
  cf->allocateChannel(CHANNEL_B, 2);
  EXPECT_STREQ(cf->shownChannelLabel(2), "A,B");
  writeState<uint16_t>(IST_sense_corr_cset_sel, 1, nox_U16, 2);
  writeBool(IST_sense_corr_cset_state, 1, true);
  cf->deallocateChannel(CHANNEL_A, 2);
  EXPECT_STREQ(cf->shownChannelLabel(2), "B");
  EXPECT_DOUBLE_EQ(readState<double>(IST_cal_rcf, 0, nox_F64, 0), 0.93);
  writeBool(IST_sense_corr_cset_state, 0, false);
  cf->deallocateChannel(CHANNEL_B, 2);
  EXPECT_STREQ(cf->shownChannelLabel(2), "off");
  EXPECT_FALSE(readBool(IST_cf_tableOnOffChB, 2));
  // A row outside the shown ten is not drawn; table 99 changes nothing.
  cf->listTop = 10;
  cf->allocateChannel(CHANNEL_A, 3);
  EXPECT_STREQ(cf->shownChannelLabel(3), "");
  cf->deallocateChannel(CHANNEL_A, 99);
}

// Switching a table on re-applies the channel's frequency through the frequency command, which
// derives the cal factor at it; off puts the reference cal factor back.
TEST_F(UserTables, TableOnOffReappliesTheFrequency) {
  cfTable = cf;
  fdoTable = fdo;
  fillCf(14, {1e9, 3e9}, {0.95, 0.90, 0.80});
  ASSERT_EQ(scpi_sense_freq(0, 2000000700.0), hap_OK);
  cf->highlightedTable = 14;
  writeBool(IST_cf_tableOnOffChA, 14, true);
  displayDouble_takeCalls();
  cf->tableOnOff(CHANNEL_A);
  EXPECT_TRUE(readBool(IST_sense_corr_cset_state, 0));
  EXPECT_EQ(readState<uint16_t>(IST_sense_corr_cset_sel, 0, nox_U16, 0), 14);
  EXPECT_EQ(readState<uint16_t>(IST_cf_oldTable, 0, nox_U16, 0), 14);
  EXPECT_DOUBLE_EQ(readState<double>(IST_cal_rcf, 0, nox_F64, 0), 0.95);
  EXPECT_DOUBLE_EQ(readState<double>(IST_conf_frequency, 0, nox_F64, 0), 2000000000.0);
  EXPECT_EQ(readState<int32_t>(IST_meas_freq, 0, nox_I32, 0), 2000000);
  EXPECT_DOUBLE_EQ(readState<double>(IST_sense_corr_gain1_mag, 0, nox_F64, 0), 0.85);
  EXPECT_DOUBLE_EQ(readState<double>(IST_sense_corr_loss1_mag, 0, nox_F64, 0), 1.0 - 0.85);
  int refreshes = 0;
  for (const auto& call : displayDouble_takeCalls()) refreshes += call.name == "setWindowFunction";
  EXPECT_GE(refreshes, 4) << "each window's function annotation";
  // An edit of the table in use re-derives the cal factor.
  cf->select(14);
  double cfs[] = {0.95, 0.90, 0.70};
  cf->newCfs(cfs, 3);
  cf->updateCalFactor(14, CHANNEL_A);
  EXPECT_DOUBLE_EQ(readState<double>(IST_sense_corr_gain1_mag, 0, nox_F64, 0), 0.8);
  // Clearing the table switches it off on the channel that uses it.
  cf->clearTable(14);
  EXPECT_FALSE(readBool(IST_sense_corr_cset_state, 0));
  EXPECT_FALSE(readBool(IST_cf_tableOnOffChA, 14));
  EXPECT_DOUBLE_EQ(readState<double>(IST_cal_rcf, 0, nox_F64, 0), 1.0);
  cfTable = nullptr;
  fdoTable = nullptr;
}

TEST_F(UserTables, OffsetTableOffRestoresTheDefaultGainAndRefreshesAPellinSensor) {
  cfTable = cf;
  fdoTable = fdo;
  fdo->select(6);
  double hz[] = {1e9, 3e9};
  double off[] = {1.1, 1.3};
  fdo->newFrequencies(hz, 2);
  fdo->newOffsets(off, 2);
  writeState<double>(IST_conf_frequency, 1, nox_F64, 2e9);
  fdo->highlightedTable = 6;
  writeBool(IST_fdo_tableOnOffChB, 6, true);
  fdo->tableOnOff(CHANNEL_B);
  EXPECT_TRUE(readBool(IST_sense_corr_cset2_state, 1));
  EXPECT_DOUBLE_EQ(readState<double>(IST_sense_corr_gain4_mag, 1, nox_F64, 0), 1.2);
  EXPECT_STREQ(fdo->shownChannelLabel(6), "B");

  // Off with a Pellin sensor: the default gain, and the tables event to the channel (here this
  // test's own task stands in for the channel's).
  Channel* c = channelB;
  c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_PELLIN, 0);
  semGive(c->sensorChangeDoneSem);   // a connected sensor's: the channel task gives it after connecting
  const int savedTask = c->taskId.load();
  c->taskId = taskIdSelf();
  uint32_t drained = 0;
  eventReceive(0xFFFFFFFF, EVENTS_WAIT_ANY, NO_WAIT, &drained);
  writeState<double>(IST_sense_corr_gain4_mag_def, 1, nox_F64, 1.0);
  writeBool(IST_fdo_tableOnOffChB, 6, false);
  fdo->tableOnOff(CHANNEL_B);
  c->taskId = savedTask;
  EXPECT_FALSE(readBool(IST_sense_corr_cset2_state, 1));
  EXPECT_DOUBLE_EQ(readState<double>(IST_sense_corr_gain4_mag, 1, nox_F64, 0), 1.0);
  EXPECT_STREQ(fdo->shownChannelLabel(6), "off");
  uint32_t got = 0;
  EXPECT_EQ(eventReceive(TABLES_EVENT, EVENTS_WAIT_ANY, NO_WAIT, &got), OK);
  EXPECT_EQ(got, TABLES_EVENT);
  cfTable = nullptr;
  fdoTable = nullptr;
}

// After a preset or recall: a table switched on for an EEPROM sensor that carries its own cal
// factors goes off; otherwise the state is applied again and the channel takes the reference.
TEST_F(UserTables, ResetSwitchesTheTableOffForAnEepromSensorWithItsOwnCalFactors) {
  cfTable = cf;
  fdoTable = fdo;
  fillCf(16, {1e6}, {0.97, 0.9});
  writeState<uint16_t>(IST_sense_corr_cset_sel, 0, nox_U16, 16);
  writeBool(IST_sense_corr_cset_state, 0, true);
  writeState<double>(IST_cal_rcf, 0, nox_F64, 0.97);
  writeState<double>(IST_cal_rcf_save, 0, nox_F64, 0.99);
  writeBool(IST_cf_tableOnOffChA, 16, true);
  channelA->rcf = 1.0;
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_VESK, 0);
  cf->reset(CHANNEL_A);
  EXPECT_FALSE(readBool(IST_sense_corr_cset_state, 0));
  EXPECT_FALSE(readBool(IST_cf_tableOnOffChA, 16));
  // The table let go: the reference cal factor from before it was attached.
  EXPECT_DOUBLE_EQ(readState<double>(IST_cal_rcf, 0, nox_F64, 0), 0.99);
  EXPECT_DOUBLE_EQ(channelA->rcf, 0.99);
  cfTable = nullptr;
  fdoTable = nullptr;
}

TEST_F(UserTables, SecureEraseBringsTheBuiltInTablesBack) {
  cfTable = cf;
  fdoTable = fdo;
  unsigned char name[] = "GONE";
  cf->changeName(1, name);
  fdo->changeName(1, name);
  cf->select(3);
  wipeSave();   // what the erase leaves
  userTables_afterSecureErase();
  unsigned char back[16];
  cf->getName(1, back);
  EXPECT_STREQ(reinterpret_cast<char*>(back), "T3301A");
  fdo->getName(1, back);
  EXPECT_STREQ(reinterpret_cast<char*>(back), "CUSTOM_B");
  EXPECT_EQ(cf->getSelectedTable(), 99);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(platformDataDir()) / "tffs" / "save" / "cfTables"));
  cfTable = nullptr;
  fdoTable = nullptr;
}

// The frequency command: the node limits the value, the handler cuts it to whole kHz.
TEST_F(UserTables, FrequencyCommandLimitsAndCutsToWholeKilohertz) {
  cfTable = cf;
  fdoTable = fdo;
  struct Row {
    double hz, stored;
    int32_t kHz;
  } rows[] = {{10.0, 1000.0, 1}, {50000500.0, 50000000.0, 50000}, {2e12, 1e12, 1000000000}};
  for (const Row& r : rows) {
    EXPECT_EQ(scpi_sense_freq(1, r.hz), hap_OK) << r.hz;
    EXPECT_DOUBLE_EQ(readState<double>(IST_conf_frequency, 1, nox_F64, 0), r.stored) << r.hz;
    EXPECT_EQ(readState<int32_t>(IST_meas_freq, 1, nox_I32, 0), r.kHz) << r.hz;
  }
  takeErrors();
  cfTable = nullptr;
  fdoTable = nullptr;
}

// ---- the channel's frequency change ----

int frequencyCalls = 0;
void countFrequency(sensor*, int32_t, int32_t) { ++frequencyCalls; }

TEST_F(UserTables, FrequencyChangeStoresWholeKilohertzAndInvalidatesTheData) {
  cfTable = cf;
  fdoTable = fdo;
  struct Row {
    double hz;
    double stored;
    int32_t kHz;
  } rows[] = {{50000500.0, 50000000.0, 50000}, {999.0, 0.0, 0}, {18e9 + 999.9, 18e9, 18000000}};
  for (const Row& r : rows) {
    channelA->dataValid = 1;
    channelA->channel_changeFrequency(r.hz);
    EXPECT_DOUBLE_EQ(readState<double>(IST_conf_frequency, 0, nox_F64, -1), r.stored) << r.hz;
    EXPECT_EQ(readState<int32_t>(IST_meas_freq, 0, nox_I32, -1), r.kHz) << r.hz;
    EXPECT_EQ(channelA->dataValid.load(), 0);
  }
  // Buffered measurements at fast speed keep their data valid; at normal speed they do not.
  channelA->bufferedMode = 1;
  for (int32_t speed : {2, 0}) {
    channelA->speedState = speed;
    channelA->dataValid = 1;
    channelA->channel_changeFrequency(1e9);
    EXPECT_EQ(channelA->dataValid.load(), speed == 2 ? 1 : 0) << "speed " << speed;
  }
  channelA->bufferedMode = 0;
  channelA->speedState = 0;
  cfTable = nullptr;
  fdoTable = nullptr;
}

// An analog sensor takes the user cal factor and loss at the new frequency; the offset table
// applies to any sensor. A cal factor of 1000 gives gain 1 and loss 0.
TEST_F(UserTables, FrequencyChangeDerivesTheTableCorrections) {
  cfTable = cf;
  fdoTable = fdo;
  fillCf(11, {1e9, 2e9, 3e9}, {1.0, 0.9, 1.0, 0.8});
  fdo->select(2);
  double hz[] = {1e9, 3e9};
  double off[] = {1.0, 1.2};
  fdo->newFrequencies(hz, 2);
  fdo->newOffsets(off, 2);
  writeState<uint16_t>(IST_sense_corr_cset_sel, 0, nox_U16, 11);
  writeBool(IST_sense_corr_cset_state, 0, true);
  writeState<uint16_t>(IST_sense_corr_cset2_sel, 0, nox_U16, 2);
  writeBool(IST_sense_corr_cset2_state, 0, true);
  struct Row {
    double hz, gain1, loss1, gain4;
  } rows[] = {{1e9, 0.9, 0.1, 1.0}, {1.5e9, 0.95, 0.05, 1.05}, {2e9, 1.0, 0.0, 1.1}, {2.5e9, 0.9, 0.1, 1.15},
              {9e9, 0.8, 0.2, 1.2}};
  for (const Row& r : rows) {
    channelA->channel_changeFrequency(r.hz);
    EXPECT_NEAR(readState<double>(IST_sense_corr_gain1_mag, 0, nox_F64, 0), r.gain1, 1e-12) << r.hz;
    EXPECT_NEAR(readState<double>(IST_sense_corr_loss1_mag, 0, nox_F64, 0), r.loss1, 1e-12) << r.hz;
    EXPECT_NEAR(readState<double>(IST_sense_corr_gain4_mag, 0, nox_F64, 0), r.gain4, 1e-12) << r.hz;
  }
  // A table index that only a foreign saved state can bring: no correction, logged, no assertion.
  writeState<uint16_t>(IST_sense_corr_cset_sel, 0, nox_U16, 42);
  writeState<uint16_t>(IST_sense_corr_cset2_sel, 0, nox_U16, 42);
  {
    TestLogCapture log;
    channelA->channel_changeFrequency(2e9);
    EXPECT_TRUE(log.has("cal-factor table 42 not in the set"));
    EXPECT_TRUE(log.has("offset table 42 not in the set"));
  }
  EXPECT_DOUBLE_EQ(readState<double>(IST_sense_corr_gain1_mag, 0, nox_F64, 0), 1.0);
  EXPECT_DOUBLE_EQ(readState<double>(IST_sense_corr_gain4_mag, 0, nox_F64, 0), 1.0);
  // An EEPROM sensor with its own cal factors ignores the user cal-factor table.
  writeState<uint16_t>(IST_sense_corr_cset_sel, 0, nox_U16, 11);
  writeState<double>(IST_sense_corr_gain1_mag, 0, nox_F64, 0.5);
  sensor* s = channelA->sensorRecord;
  s->setDetection(s, SENSOR_KIND_EEPROM, SENSOR_VESK, 0);
  s->eepromFormat = 3;
  auto saved = s->setFrequency;
  s->setFrequency = countFrequency;
  frequencyCalls = 0;
  channelA->channel_changeFrequency(1e9);
  EXPECT_EQ(frequencyCalls, 1);
  EXPECT_DOUBLE_EQ(readState<double>(IST_sense_corr_gain1_mag, 0, nox_F64, 0), 0.5);
  s->setFrequency = saved;
  cfTable = nullptr;
  fdoTable = nullptr;
}

// The Quiggle layout never takes the frequency through setFrequency: its table is regenerated at
// every step and the tables event goes to the channel (this test's task stands in for it).
TEST_F(UserTables, QuiggleFrequencyChangeAlwaysRegenerates) {
  cfTable = cf;
  fdoTable = fdo;
  Channel* c = channelB;
  sensor* s = c->sensorRecord;
  s->setDetection(s, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, 0);
  s->eepromFormat = 5;
  auto saved = s->setFrequency;
  s->setFrequency = countFrequency;
  frequencyCalls = 0;
  const int savedTask = c->taskId.load();
  c->taskId = taskIdSelf();
  uint32_t got = 0;
  eventReceive(0xFFFFFFFF, EVENTS_WAIT_ANY, NO_WAIT, &got);
  const int level = GetC1PrintfLogThresholdLevel();
  SetC1PrintfLogThresholdLevel(3);
  {
    TestLogCapture log;
    for (double hz : {1e9, 2e9}) {
      c->channel_changeFrequency(hz);
      got = 0;
      EXPECT_EQ(eventReceive(TABLES_EVENT, EVENTS_WAIT_ANY, NO_WAIT, &got), OK) << hz;
    }
    EXPECT_TRUE(log.has("V2P_generate freq 1e+09"));
    EXPECT_TRUE(log.has("V2P_generate freq 2e+09"));
  }
  SetC1PrintfLogThresholdLevel(level);
  c->taskId = savedTask;
  EXPECT_EQ(frequencyCalls, 0);
  s->setFrequency = saved;
  cfTable = nullptr;
  fdoTable = nullptr;
}

// Buffered triggering ends: the settings it overrode come back, the other channel's too when it
// is not buffering itself.
TEST_F(UserTables, RestoreAfterBufferedTriggering) {
  Channel* a = channelA;
  Channel* b = channelB;
  for (Channel* c : {a, b}) c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, 0);
  struct Row {
    uint8_t otherBuffered;
    bool aCalAuto, aAverage, bCalAuto;
  } rows[] = {{0, true, true, true}, {1, false, true, false}};
  for (const Row& r : rows) {
    writeBool(IST_cal_auto, 0, false);
    writeBool(IST_cal_auto, 1, false);
    writeBool(IST_sense_average_state, 0, false);
    writeEnum(IST_filterMode, 0, 0);
    a->savedCalAuto = 1;
    b->savedCalAuto = 1;
    a->savedAverageState = 1;
    a->savedFilterMode = 2;
    a->bufferedMode = 1;
    a->measMode = PEAK_MODE;
    b->bufferedMode = r.otherBuffered;
    a->channel_restoringAfterBuffExtTrig();
    EXPECT_EQ(readBool(IST_cal_auto, 0), r.aCalAuto);
    EXPECT_EQ(readBool(IST_sense_average_state, 0), r.aAverage);
    EXPECT_EQ(readEnum(IST_filterMode, 0), 2);
    EXPECT_EQ(readBool(IST_cal_auto, 1), r.bCalAuto);
  }
  a->bufferedMode = 0;
  b->bufferedMode = 0;
  a->measMode = AVERAGE_MODE;
}

}  // namespace
