// MEMory commands through a connection's whole chain (parser, tree, wrappers, handlers) on fresh
// cal-factor and offset table stores and saved-state registers on the simulated flash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/scpi/tests/fake_drvr.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxRemote.h"
#include "src/meas/cftables.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"
#include "src/meas/saverecall.h"
#include "src/meas/tests/objects_env.h"
#include "src/meas/tests/user_tables_env.h"
#include "src/scpi/tests/scpi_chain.h"

namespace {

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// The catalogue's entries ("name,KIND,size" with their quotes) after the two figures.
struct Catalogue {
  unsigned used = 0, capacity = 0;
  std::vector<std::string> entries;
};
Catalogue catalogue(const std::string& text) {
  Catalogue c;
  std::vector<std::string> f = split(text);
  if (f.size() < 2) return c;
  c.used = static_cast<unsigned>(std::stoul(f[0]));
  c.capacity = static_cast<unsigned>(std::stoul(f[1]));
  for (size_t i = 2; i + 2 < f.size(); i += 3) c.entries.push_back(f[i] + "," + f[i + 1] + "," + f[i + 2]);
  return c;
}

std::string firstError() {
  const std::string all = errors();
  return all.substr(0, all.find('|'));
}

class MemoryHandlers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { userTablesEnvironment(); }
  void SetUp() override {
    wipeSave();
    SavRcl::RestoreDirs();
    resetChannelTableStates();
    cfTable = new CfTable;
    fdoTable = new FdoTable;
    saveRecall = new SaveRecall;
    errors();
  }
  void TearDown() override {
    delete cfTable;
    delete fdoTable;
    delete saveRecall;
    cfTable = nullptr;
    fdoTable = nullptr;
    saveRecall = nullptr;
    for (Channel* c : channels) c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_NONE, SENSOR_NONE, 0);
  }
  static std::string cfName(unsigned short t) {
    unsigned char n[USER_TABLE_NAME_BYTES + 1] = {};
    cfTable->getName(t, n);
    return reinterpret_cast<const char*>(n);
  }
  static std::string fdoName(unsigned short t) {
    unsigned char n[USER_TABLE_NAME_BYTES + 1] = {};
    fdoTable->getName(t, n);
    return reinterpret_cast<const char*>(n);
  }
};

TEST_F(MemoryHandlers, FreshCatalogueListsEveryTableAndRegistersOneToTen) {
  const Catalogue c = catalogue(scpi("MEM:CAT?"));
  const unsigned capacity = 13440 + 6680 + saveRecall->getMemoryAvailable();
  EXPECT_EQ(c.capacity, capacity);
  EXPECT_EQ(c.used, cfTable->getMemoryUsed() + fdoTable->getMemoryUsed() + saveRecall->getMemoryUsed());
  ASSERT_EQ(c.entries.size(), 40u);
  EXPECT_EQ(c.entries[0], "\"" + cfName(0) + ",TABL," + std::to_string(cfTable->getSizeBytes(0)) + "\"");
  EXPECT_EQ(c.entries[20], "\"" + fdoName(0) + ",TABL," + std::to_string(fdoTable->getSizeBytes(0)) + "\"");
  EXPECT_EQ(c.entries[30], "\"State1,STAT,0\"");
  EXPECT_EQ(c.entries[39], "\"State10,STAT,0\"");
  EXPECT_EQ(scpi("MEM:FREE?"), std::to_string(c.capacity) + "," + std::to_string(c.used));

  const Catalogue t = catalogue(scpi("MEM:CAT:TABL?"));
  EXPECT_EQ(t.entries.size(), 30u);
  EXPECT_EQ(t.capacity, 13440u + 6680u);
  const Catalogue s = catalogue(scpi("MEM:CAT:STAT?"));
  ASSERT_EQ(s.entries.size(), 10u);
  EXPECT_EQ(s.capacity, saveRecall->getMemoryAvailable());
  EXPECT_EQ(number(scpi("MEM:NST?")), 10.0);
  EXPECT_EQ(scpi("MEM:STAT:CAT?").substr(0, 18), "\"State0\",\"State1\",");
  EXPECT_EQ(errors(), "");
}

// The longest catalogue (every name 14 or 15 characters) is nearly four times the 256-byte
// response buffer of other queries; it is answered whole.
TEST_F(MemoryHandlers, LongestCatalogueIsAnsweredWhole) {
  for (unsigned short t = 0; t < CF_NUM_TABLES; ++t) {
    unsigned char n[] = "CFTABLE_LONG00";
    n[12] = static_cast<unsigned char>('0' + t / 10), n[13] = static_cast<unsigned char>('0' + t % 10);
    ASSERT_EQ(cfTable->changeName(t, n), 0);
  }
  for (unsigned short t = 0; t < FDO_NUM_TABLES; ++t) {
    unsigned char n[] = "FDTABLE_LONG00";
    n[13] = static_cast<unsigned char>('0' + t);
    ASSERT_EQ(fdoTable->changeName(t, n), 0);
  }
  for (int16_t r = 1; r <= 10; ++r) {
    std::string n = "REGISTER_NAME" + std::to_string(r / 10) + std::to_string(r % 10);
    ASSERT_EQ(saveRecall->changeName(r, n.c_str()), 0);
  }
  const std::string text = scpi("MEM:CAT?");
  EXPECT_GT(text.size(), 900u);
  const Catalogue c = catalogue(text);
  ASSERT_EQ(c.entries.size(), 40u);
  EXPECT_EQ(c.entries[19].substr(0, 16), "\"CFTABLE_LONG19,");
  EXPECT_EQ(c.entries[39], "\"REGISTER_NAME10,STAT,0\"");
}

TEST_F(MemoryHandlers, FrequencyListMustAscendAndLimitsHold) {
  const std::string name = cfName(5);
  ASSERT_EQ(scpi("MEM:TABL:SEL \"" + name + "\";:MEM:TABL:SEL?"), "\"" + name + "\"");
  const std::string before = scpi("MEM:TABL:FREQ?");
  scpi("MEM:TABL:FREQ 1e9,1e9");
  EXPECT_EQ(firstError(), "-220,Parameter error;Frequency list must be in ascending order");
  EXPECT_EQ(scpi("MEM:TABL:FREQ?"), before);
  scpi("MEM:TABL:FREQ 1e9,2e12");
  EXPECT_EQ(firstError().substr(0, 5), "-222,");
  EXPECT_EQ(scpi("MEM:TABL:FREQ?"), before);

  scpi("MEM:TABL:FREQ 1e9,2e9");
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(scpi("MEM:TABL:FREQ?"), "1.000000e+09,2.000000e+09");
  EXPECT_EQ(number(scpi("MEM:TABL:FREQ:POIN?")), 2.0);
}

TEST_F(MemoryHandlers, LossesAreStoredAsGains) {
  ASSERT_EQ(scpi("MEM:TABL:SEL \"" + fdoName(2) + "\""), "");
  scpi("MEM:TABL:FREQ 1e9");
  scpi("MEM:TABL:LOSS 0.05");
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(number(scpi("MEM:TABL:LOSS?")), 5.0);
  EXPECT_EQ(number(scpi("MEM:TABL:GAIN?")), 95.0);
  EXPECT_EQ(number(scpi("MEM:TABL:LOSS:POIN?")), 1.0);
  scpi("MEM:TABL:GAIN 1.6");   // above 1.5
  EXPECT_EQ(firstError().substr(0, 5), "-222,");
  EXPECT_EQ(number(scpi("MEM:TABL:GAIN?")), 95.0);
}

TEST_F(MemoryHandlers, NothingSelected) {
  EXPECT_EQ(scpi("MEM:TABL:SEL?"), "\"\"");
  EXPECT_EQ(number(scpi("MEM:TABL:FREQ:POIN?")), 9.91e37);
  EXPECT_EQ(number(scpi("MEM:TABL:GAIN:POIN?")), 9.91e37);
  scpi("MEM:TABL:FREQ 1e9");
  EXPECT_EQ(firstError().substr(0, 5), "-221,");
  scpi("MEM:CLE:TABL");
  EXPECT_EQ(firstError().substr(0, 5), "-221,");
  scpi("MEM:TABL:SEL \"NO_SUCH\"");
  EXPECT_EQ(firstError().substr(0, 5), "-224,");
}

TEST_F(MemoryHandlers, SelectingOneKindDeselectsTheOther) {
  scpi("MEM:TABL:SEL \"" + cfName(3) + "\"");
  scpi("MEM:TABL:SEL \"" + fdoName(4) + "\"");
  EXPECT_EQ(cfTable->getSelectedTable(), INVALID_TABLE_NUM);
  EXPECT_EQ(fdoTable->getSelectedTable(), 4);
  scpi("MEM:TABL:FREQ 1e9,3e9;:MEM:CLE:TABL");
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(fdoTable->getNumFrequencies(4), 0);
}

TEST_F(MemoryHandlers, RegisterNames) {
  struct Case {
    const char* command;
    const char* error;   // the error's number, "" for none
  } cases[] = {
      {"MEM:STAT:DEF \"bad-name\",1", "-224"},
      {"MEM:STAT:DEF \"GOOD\",11", "-222"},
      {"MEM:STAT:DEF \"GOOD\",4", ""},
      {"MEM:STAT:DEF \"GOOD\",5", "-257"},   // register 4 has it
      {"MEM:STAT:DEF \"GOOD\",4", "-257"},   // so does the one being defined
      {"MEM:STAT:DEF \"ZERO\",0", ""},
  };
  for (const Case& c : cases) {
    scpi(c.command);
    const std::string e = firstError();
    EXPECT_EQ(e.substr(0, e.find(',')), c.error) << c.command;
  }
  scpi("MEM:STAT:DEF \"" + cfName(1) + "\",2");
  EXPECT_EQ(firstError().substr(0, 5), "-257,");
  EXPECT_EQ(number(scpi("MEM:STAT:DEF? \"GOOD\"")), 4.0);
  EXPECT_EQ(number(scpi("MEM:STAT:DEF? \"ZERO\"")), 0.0);
  scpi("MEM:STAT:DEF? \"NOBODY\"");
  EXPECT_EQ(firstError().substr(0, 5), "-257,");
}

// A name that is an offset table's and a register's is cleared as the table; the register keeps
// its state.
TEST_F(MemoryHandlers, ClearingANameClearsTheTableFirst) {
  const std::string shared = fdoName(1).empty() ? "SHARED" : fdoName(1);
  if (fdoName(1).empty()) {
    unsigned char n[] = "SHARED";
    ASSERT_EQ(fdoTable->changeName(1, n), 0);
  }
  fdoTable->select(1);
  double hz[] = {1e9, 2e9};
  fdoTable->newFrequencies(hz, 2);
  fdoTable->select(INVALID_TABLE_NUM);
  scpi("MEM:STAT:DEF \"" + shared + "\",3");
  ASSERT_EQ(errors(), "");
  saveRecall->saveState(3);
  saveRecall->saveState(4);
  ASSERT_EQ(saveRecall->isUsed(3), 1);
  scpi("MEM:CLE \"" + shared + "\"");
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(fdoTable->getNumFrequencies(1), 0);
  EXPECT_EQ(saveRecall->isUsed(3), 1);
  ASSERT_EQ(saveRecall->isUsed(4), 1);
  scpi("MEM:CLE \"State4\"");   // a register's name alone
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(saveRecall->isUsed(4), 0);
  scpi("MEM:CLE \"NOT_A_NAME\"");
  EXPECT_EQ(firstError().substr(0, 5), "-224,");
}

TEST_F(MemoryHandlers, MovingATable) {
  const std::string old = cfName(7);
  scpi("MEM:TABL:MOVE \"" + old + "\",\"RENAMED\"");
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(cfName(7), "RENAMED");
  struct Case {
    std::string command;
    const char* error;
  } cases[] = {
      {"MEM:TABL:MOVE \"RENAMED\",\"" + fdoName(0) + "\"", "-257"},
      {"MEM:TABL:MOVE \"RENAMED\",\"State2\"", "-257"},
      {"MEM:TABL:MOVE \"RENAMED\",\"bad name\"", "-224"},
      {"MEM:TABL:MOVE \"GONE\",\"NEWER\"", "-256"},
  };
  for (const Case& c : cases) {
    scpi(c.command);
    const std::string e = firstError();
    EXPECT_EQ(e.substr(0, e.find(',')), c.error) << c.command;
  }
  EXPECT_EQ(cfName(7), "RENAMED");
}

// Gains stored into the cal-factor table a channel corrects with give that channel its reference
// cal factor; the other channel keeps its own.
TEST_F(MemoryHandlers, GainsOfTheTableInUseSetTheReferenceCalFactor) {
  writeBool(IST_sense_corr_cset_state, 0, true);
  writeState<uint16_t>(IST_sense_corr_cset_sel, 0, nox_U16, 6);
  writeBool(IST_sense_corr_cset_state, 1, true);
  writeState<uint16_t>(IST_sense_corr_cset_sel, 1, nox_U16, 8);
  writeState<double>(IST_cal_rcf, 1, nox_F64, 1.0);
  unsigned short rcf = 0;
  ASSERT_EQ(cfTable->getRcf(6, &rcf), 0);
  scpi("MEM:TABL:SEL \"" + cfName(6) + "\";:MEM:TABL:FREQ 1e9;:MEM:TABL:GAIN 0.98,0.97");
  EXPECT_EQ(errors(), "");
  ASSERT_EQ(cfTable->getRcf(6, &rcf), 0);
  EXPECT_DOUBLE_EQ(readState<double>(IST_cal_rcf, 0, nox_F64, 0), rcf / 1000.0);
  EXPECT_DOUBLE_EQ(channels[0]->rcf, rcf / 1000.0);
  EXPECT_DOUBLE_EQ(readState<double>(IST_cal_rcf, 1, nox_F64, 0), 1.0);
}

}  // namespace
