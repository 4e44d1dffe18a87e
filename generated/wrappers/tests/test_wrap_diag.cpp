// The register, converter and bus diagnostics through the real parser, evaluator and state
// vector on a scripted connection: every command and query is accepted and answered, the
// placeholders log their line at level 2 and touch nothing, and the parser refuses bad input
// before any handler runs.
#include <string>
#include <vector>

#include "framework/logging.h"
#include "generated/commands/tests/chain_fixture.h"
#include "generated/wrappers/wrappers.h"
#include "src/hardware/tests/log_capture.h"

namespace {

// DIAG:DAC:LOAD's record with a wrapper that notes what the handler is given before calling the
// real wrapper, in a second table segment reached through the evaluator's redirector.
struct Seen {
  int calls = 0;
  uint32_t kind = 0;
  int32_t dac = -1;
  uint16_t value = 0;
};
Seen seen;

HapCode noteDacLoad(Is_Handle* is, void** group, const Se_Fop* fop, Scpi_ParmValue** results) {
  ++seen.calls;
  seen.kind = wrap_kind(fop, 1);
  seen.dac = wrap_enum(wrap_parm(fop, 1));
  seen.value = wrap_u16(wrap_parm(fop, 2));
  return W_diag_dac_load_c(is, group, fop, results);
}

struct NotedDacLoad {
  Se_Redirector redirector{};  // first: the redirect operation gets back to the whole
  static constexpr uint32_t kNumber = 100000;
  Se_Command command{};
  Se_FcodeBodyS body{};
  const Se_FcodeBodyS* records[1] = {};
  Se_FcodeTable instrument{}, extra{};
  Se_Info info{};

  NotedDacLoad() {
    command = *FCOD_diag_dac_load->command;
    command.callee.wrapper = noteDacLoad;
    body = {&command, FCOD_diag_dac_load->query, kNumber};
    records[0] = &body;
    extra = {kNumber, 1, nullptr, records, nullptr};
    instrument = *inst_semeval.fcodes;
    instrument.next = &extra;
    info = inst_semeval;
    info.fcodes = &instrument;
    info.redirector = &redirector;
    redirector.redirect = redirect;
  }
  static HapCode redirect(Se_Redirector* r, const Se_FcodeBodyS* record, uint32_t,
                          const Se_FcodeBodyS** out) {
    if (record == FCOD_diag_dac_load) *out = &reinterpret_cast<NotedDacLoad*>(r)->body;
    return hap_OK;
  }
};

class DiagPlaceholders : public ChainFixture {
 protected:
  NotedDacLoad noted;
  int threshold = 0;
  void SetUp() override {
    threshold = GetC1PrintfLogThresholdLevel();
    openChain();
    ASSERT_FALSE(HasFatalFailure());
    parser->registerHandle(parser, "semeval", nullptr);
    se->head.close(se);
    se = se_open(mm, &noted.info);
    ASSERT_NE(se, nullptr);
    ASSERT_EQ(se->registerHandle(se, "istate", is), hap_OK);
    ASSERT_EQ(se->registerHandle(se, "rlock", rl), hap_OK);
    ASSERT_EQ(se->registerHandle(se, "hapreporter", &shr->reporter), hap_OK);
    reg("semeval", se);
    seen = Seen{};
  }
  void TearDown() override {
    SetC1PrintfLogThresholdLevel(threshold);
    ChainFixture::TearDown();
  }
  std::vector<int> errorNumbers() {
    std::vector<int> v;
    for (const Error& e : errors()) v.push_back(e.number);
    return v;
  }
};

struct Case {
  const char* input;   // '^' ends a message
  const char* output;  // '$' ends a response message
  const char* line;    // the debug line at level 2 (the logger ends it "\r\n"), or null
};

TEST_F(DiagPlaceholders, EveryCommandAndQueryIsAcceptedAndAnswered) {
  const Case cases[] = {
      {"DIAG:POKE 4096,1^", "", "DIAG NOT IMPLEMENTED virrowen_poke"},
      {"DIAG:POKE MAX,MIN^", "", "DIAG NOT IMPLEMENTED virrowen_poke"},
      {"DIAG:PEEK? 4096^", "+0$", "DIAG NOT IMPLEMENTED virrowen_peek"},
      {"DIAG:PEEK:BLOCK? 4096,4^", "$", "DIAG NOT IMPLEMENTED virrowen_peek_block"},
      {"DIAG:PEEK:REPEAT? 4096,4^", "$", "DIAG NOT IMPLEMENTED virrowen_peek_repeat"},
      {"DIAG:PEEK:BYTE? 4096^", "+0$", "DIAG NOT IMPLEMENTED byte_peek"},
      {"DIAG:POKE:BYTE 4096,255^", "", "DIAG NOT IMPLEMENTED byte_poke"},
      {"DIAG:DAC:LOAD DAC_A,5^", "", "DIAG NOT IMPLEMENTED diag_dac_load_c"},
      {"DIAG:DAC:SLEEP^", "", "DIAG NOT IMPLEMENTED diag_dac_sleep_c"},
      {"DIAG:DAC:WAKE^", "", "DIAG NOT IMPLEMENTED diag_dac_wake_c"},
      {"DIAG:DAC:LOAD:ALL 65535^", "", "DIAG NOT IMPLEMENTED diag_load_all_c"},
      {"DIAG:XADC:CAL:SELF^", "", "DIAG NOT IMPLEMENTED diag_xadc_cal_self_c"},
      {"DIAG:XADC:REG 1,2^", "", "DIAG NOT IMPLEMENTED diag_xadc_reg_c"},
      {"DIAG:XADC:REG? 1^", "+0$", "DIAG NOT IMPLEMENTED diag_xadc_reg_q"},
      {"DIAG:XADC:CHAN 3^", "", "DIAG NOT IMPLEMENTED diag_xadc_channel_c"},
      {"DIAG:XADC:DATA?^", "+0$", "DIAG NOT IMPLEMENTED diag_xadc_data_q"},
      {"DIAG:XADC:RESULTS? 2^", "+0.00000000E+000$", "DIAG NOT IMPLEMENTED xadc_bist_results"},
      {"DIAG:FPGA^", "", "DIAG:DOWN:FPGA"},
      {"DIAG:FPGA:ACQ:BUFF 1024^", "", "DIAG NOT IMPLEMENTED diag_fpga_acq_buff_c"},
      {"DIAG:FPGA:ACQ:STAT ON^", "", "DIAG NOT IMPLEMENTED diag_fpga_acq_stat_c"},
      {"DIAG:FPGA:TRIG 12,NEG,ON,OFF^", "", "DIAG NOT IMPLEMENTED diag_fpga_trig_c"},
      {"DIAG:FPGA:TRIG:LEV -32768,-1,0,1,2,3,4,32767^", "",
       "DIAG NOT IMPLEMENTED diag_fpga_trig_lev_c"},
      {"DIAG:FPGA:TRIG:POS 0,4294967295^", "", "DIAG NOT IMPLEMENTED diag_fpga_trig_pos_c"},
      {"DIAG:FPGA:CONF^", "", "DIAG NOT IMPLEMENTED diag_down_fpga_configure_c"},
      {"DIAG:FPGA:STAT?^", "$", nullptr},
      {"DIAG:FPGA:VERS?^", "+0$", nullptr},
      {"DIAG:CHOP:STAT ON^", "", nullptr},
      {"DIAG:CHOP:RATE QXT330X^", "", nullptr},
      {"DIAG:I2C:ENAB^", "", nullptr},
      {"DIAG:I2C:DIS^", "", nullptr},
      {"DIAG:I2C:READ:EEPROM? M24LC32A,0,16^", "$", nullptr},
      {"DIAG:I2C:WRITE:PROT:EEPROM PCF8574^", "", nullptr},
      {"DIAG:I2C:WRITE:ENAB:EEPROM PCF8574A^", "", nullptr},
      {"DIAG:I2C:WRITE:EEPROM M24LC64,0,255^", "", nullptr},
      {"DIAG:I2C:TERM^", "", nullptr},
      {"DIAG:DSP:RESULTS? 1^", "+0.00000000E+000$", nullptr},
      {"DIAG:DSP:RESET^", "", nullptr},
      {"DIAG:SENS?^", "$", nullptr},
  };
  for (int level : {2, 1}) {
    SetC1PrintfLogThresholdLevel(level);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.input) + " at threshold " + std::to_string(level));
      LogCapture log;
      EXPECT_EQ(run(c.input), c.output);
      EXPECT_EQ(errorNumbers(), std::vector<int>{});
      const std::string text = log.text();
      if (c.line && level >= 2) {
        const size_t at = text.find(std::string(c.line) + "\r\n");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.find("DIAG", at + 1), std::string::npos) << "one line per command: " << text;
      } else {
        EXPECT_EQ(text.find("DIAG"), std::string::npos) << text;
        EXPECT_EQ(text.find("DSP DownLoad"), std::string::npos) << text;
      }
    }
  }
}

TEST_F(DiagPlaceholders, StubQueriesAnswerZeroAfterAnEarlierAnswer) {
  // Each query's result area is prepared empty, so no earlier answer shows through a stub.
  EXPECT_EQ(run("DIAG:FPGA:SRC RAM;SRC?;:DIAG:PEEK? 1;:DIAG:XADC:RESULTS? 1;:DIAG:SENS?^"),
            "RAM;+0;+0.00000000E+000;$");
  EXPECT_EQ(run("SYST:VERS?^DIAG:FPGA:VERS?;:DIAG:I2C:READ:EEPROM? PCF8574,1,2^"), "1996.0$+0;$");
  EXPECT_EQ(errorNumbers(), std::vector<int>{});
}

TEST_F(DiagPlaceholders, DacLoadReachesTheHandlerWithTheKeywordsValue) {
  EXPECT_EQ(run("DIAG:DAC:LOAD DAC_H,5^"), "");
  EXPECT_EQ(errorNumbers(), std::vector<int>{});
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.kind, uint32_t(se_dtEnum));
  EXPECT_EQ(seen.dac, 7);
  EXPECT_EQ(seen.value, 5);
  EXPECT_EQ(run("DIAG:DAC:LOAD dac_a,7^"), "");
  EXPECT_EQ(seen.dac, 0);
  EXPECT_EQ(errorNumbers(), std::vector<int>{});
}

TEST_F(DiagPlaceholders, BadParametersAreRefusedBeforeAnyHandler) {
  const struct {
    const char* input;
    int error;
  } cases[] = {
      {"DIAG:DAC:LOAD DAC_I,5^", -224},
      {"DIAG:DAC:LOAD 7,5^", -128},
      {"DIAG:DAC:LOAD DAC_A,65536^", -222},
      {"DIAG:DAC:LOAD DAC_A^", -109},
      {"DIAG:DAC:LOAD DAC_A,1,2^", -108},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(run(c.input), "");
    EXPECT_EQ(errorNumbers(), std::vector<int>{c.error});
  }
  EXPECT_EQ(seen.calls, 0);
  const struct {
    const char* input;
    int error;
  } others[] = {
      {"DIAG:POKE 4294967296,1^", -222},
      {"DIAG:POKE 1,65536^", -222},
      {"DIAG:POKE:BYTE 1,256^", -222},
      {"DIAG:POKE 1^", -109},
      {"DIAG:FPGA:TRIG:LEV 1,2,3,4,5,6,7,32768^", -222},
      {"DIAG:FPGA:TRIG:LEV 1,2,3,4,5,6,7^", -109},
      {"DIAG:FPGA:TRIG 1,UP,ON,ON^", -224},
      {"DIAG:CHOP:RATE W_SERIE^", -224},
      {"DIAG:I2C:WRITE:EEPROM M24LC16,0,1^", -224},
      {"DIAG:FPGA:SRC ROM^", -224},
      {"DIAG:DAC:SLEEP 1^", -108},
  };
  SetC1PrintfLogThresholdLevel(4);
  for (const auto& c : others) {
    SCOPED_TRACE(c.input);
    LogCapture log;
    EXPECT_EQ(run(c.input), "");
    EXPECT_EQ(errorNumbers(), std::vector<int>{c.error});
    EXPECT_EQ(log.text().find("DIAG NOT IMPLEMENTED"), std::string::npos);
  }
}

TEST_F(DiagPlaceholders, FpgaSourceIsKeptByTheEvaluator) {
  EXPECT_EQ(run("DIAG:FPGA:SRC?^"), "FLASH$");
  EXPECT_EQ(run("DIAG:FPGA:SRC RAM^DIAG:FPGA:SRC?^"), "RAM$");
  int32_t stored = -1;
  is->get(is, IST_fpga_src, &stored, 0, nox_ENUM);
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(run("DIAG:FPGA:SRC FLASH;SRC?^"), "FLASH$");
  EXPECT_EQ(errorNumbers(), std::vector<int>{});
}

TEST_F(DiagPlaceholders, DspStatusAnswersTheConnectionsLastTextAndRefusesAThirdChannel) {
  // SYSTem:VERSion? answers through the response buffer, as *IDN? does on the instrument.
  const std::string version = run("SYST:VERS?^");
  ASSERT_GT(version.size(), 1u);
  const std::string text = version.substr(0, version.size() - 1);
  EXPECT_EQ(run("DIAG:DSP:STAT?^"), text + "$");
  EXPECT_EQ(run("DIAG2:DSP:STAT?^"), text + "$");
  EXPECT_EQ(errorNumbers(), std::vector<int>{});
  EXPECT_EQ(run("DIAG3:DSP:STAT?^"), "");
  EXPECT_EQ(errorNumbers(), std::vector<int>{-114});
  EXPECT_EQ(run("DIAG40000:DSP:STAT?^"), "");
  EXPECT_EQ(errorNumbers(), std::vector<int>{-114});
  // The channel is DIAGnostic's suffix; DSP takes none.
  EXPECT_EQ(run("DIAG:DSP3:STAT?^"), "");
  EXPECT_EQ(errorNumbers(), std::vector<int>{-113});
}

}  // namespace
