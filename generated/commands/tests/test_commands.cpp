// The generated command trees, walked with the parser's own header lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "framework/scpi/arena.h"
#include "framework/scpi/tree.h"
#include "generated/commands/commands.h"
#include "generated/fcodes/fcodes.h"
#include "manager/NoxManager.h"

namespace {

Scpi_Token mnemonic(const std::string& text) {
  Scpi_Token t{};
  t.mnem.length = static_cast<uint16_t>(text.size());
  memcpy(t.mnem.text, text.data(), text.size());
  return t;
}

struct Resolved {
  HapCode status = hap_OK;
  const Se_FcodeBodyS* fcode = nullptr;
  const uint16_t* suffixes = nullptr;   // the collected suffixes, in path order
  uint16_t parms = 0;
};

// Looks a header up as the parser does: every element before the last with scpi_semHeadEle,
// the last with scpi_semHeadComp, which builds the operation record.
Resolved resolve(const std::string& header, bool query) {
  Resolved r;
  alignas(8) static unsigned char block[NoxManager::scpiArenaSize];
  Scpi_Arena* arena = nullptr;
  scpi_memInit(block, sizeof block, &arena);
  Scpi_OpInfo opInfo{};
  opInfo.arena = arena;
  Scpi_TreePos path{};
  scpi_semRootHead(&path, inst_scpi_root, nullptr);
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t colon; (colon = header.find(':', start)) != std::string::npos; start = colon + 1)
    parts.push_back(header.substr(start, colon - start));
  parts.push_back(header.substr(start));
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    Scpi_Token t = mnemonic(parts[i]);
    r.status = scpi_semHeadEle(&t, &path, &opInfo, 0);
    if (r.status != hap_OK) return r;
  }
  Scpi_Token t = mnemonic(parts.back());
  uint32_t headerSize = 0;
  const Scpi_ParmDesc* const* cursor = nullptr;
  r.status = scpi_semHeadComp(&t, &opInfo, &headerSize, &cursor, &path, query ? 1 : 0, arena, 0);
  if (r.status != hap_OK) return r;
  r.fcode = opInfo.operation->fcode;
  r.parms = opInfo.operation->count;
  if (opInfo.operation->suffixes) r.suffixes = opInfo.operation->suffixes->suffix;
  return r;
}

TEST(CommandTree, HeadersReachTheirFunctionCodesWithTheirSuffixes) {
  struct Case {
    const char* header;
    bool query;
    const Se_FcodeBodyS* const* fcode;
    std::vector<int> suffixes;   // the first ones collected
  } cases[] = {
      {"SENS1:AVER:COUN", false, &FCOD_sense_average_count, {1}},
      {"SENSE:AVERAGE:COUNT", false, &FCOD_sense_average_count, {1}},
      {"AVER:COUN", false, &FCOD_sense_average_count, {1}},
      {"SENS2:AVER:COUN", true, &FCOD_sense_average_count, {2}},
      {"SENS2:AVER2:COUN", false, &FCOD_fcod_sense_videoAvgCount, {2}},
      {"TRIG1:SOUR", false, &FCOD_trig_source, {1}},
      {"TRIGGER2:SOURCE", false, &FCOD_trig_source, {2}},
      {"TRIG:SOUR", false, &FCOD_trig_source, {1}},
      {"SENS:CORR:GAIN1", false, &FCOD_fcod_sense_corr_gain1_mag, {1}},
      {"SENS:CORR:CFAC", false, &FCOD_fcod_sense_corr_gain1_mag, {1}},
      {"SENS:CORR:GAIN2", false, &FCOD_fcod_sense_corr_gain2_mag, {1}},
      {"SENS:CORR:LOSS", false, &FCOD_fcod_sense_corr_loss1_mag, {1}},
      {"DIAG:HELP:HEAD", true, &FCOD_fcod_diagHelpHeaders, {1}},
      {"DIAG7:HELP:HEAD", true, &FCOD_fcod_diagHelpHeaders, {7}},
      {"DIAGNOSTIC:UPD:STAR", false, &FCOD_DiagUpdateStart, {1}},
      {"DIAG:UPDATE:START", false, &FCOD_DiagUpdateStart, {1}},
      {"DIAG:UPD2:STAR", false, &FCOD_DiagUpdateStart2, {1}},
      {"DIAG:UPD2ATE:STAR", false, &FCOD_DiagUpdateStart2, {1}},
      {"CALC2:FEED1", false, &FCOD_fcod_calc_feed, {2, 1}},
      {"FREQ", false, &FCOD_sense_freq, {1}},
      {"SENS:FREQ", true, &FCOD_sense_freq, {1}},
      {"MEAS01", true, &FCOD_meas_scal_pow_ac, {1}},
      {"MEASURE3", true, &FCOD_meas_scal_pow_ac, {3}},
      {"ABORT2", false, &FCOD_abor, {2}},
      {"CONF", true, &FCOD_fcod_conf, {1}},
      {"CONF3", true, &FCOD_fcod_conf, {3}},
      {"SERV:BIST:CW12:ZSET:NUM", true, &FCOD_fcod_zeroSetMeterCW, {12}},
      {"TRAC2:MEAS:PULS10:DCYC", true, &FCOD_fcod_pulse_dutycycle, {2, 10}},
      {"STAT:OPER:CAL", true, &FCOD_stat_oper_cal_summ_even, {}},
      {"SYST:COMM:LAN:M", true, &FCOD_mime_SystemHardkey_comms_manual, {}},
      {"DISP:RES", false, &FCOD_fcod_disp_wind_res_uint16, {1, 1}},
      {"DISP:WIND2:NUM2:RES", false, &FCOD_fcod_disp_wind_res_uint16, {2, 2}},
      {"DIAG:BOOT:PAR:PASS", false, &FCOD_fcod_diagBootParPassword, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    Resolved r = resolve(c.header, c.query);
    ASSERT_EQ(r.status, hap_OK);
    EXPECT_EQ(r.fcode, *c.fcode);
    if (c.suffixes.empty()) continue;
    ASSERT_NE(r.suffixes, nullptr);
    for (size_t i = 0; i < c.suffixes.size(); ++i) EXPECT_EQ(r.suffixes[i], c.suffixes[i]);
  }
}

TEST(CommandTree, RefusedHeaders) {
  struct Case {
    const char* header;
    bool query;
    HapCode status;
  } cases[] = {
      {"MEASU", true, hap_headerNotFound},            // a partial long form
      {"CALC2:FEED3", false, hap_headerNotFound},     // FEED has 1 and 2 only
      {"DIAG65536:HELP:HEAD", true, hap_headerNotFound},
      {"ABOR", true, hap_treePathInvalid},             // command only
      {"SYST:ERR", false, hap_treePathInvalid},        // query only
      {"SYST:ERR:FOO", true, hap_treePathInvalid},       // a colon after a leaf
      {"SENS:AVER:COUN:FOO", false, hap_headerNotFound},
      {"TRIG3:SOUR", false, hap_headerNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(resolve(c.header, c.query).status, c.status);
  }
}

// Collects every element of the tree reachable from a node.
void walk(const Scpi_TreeNode* node, std::set<const Scpi_TreeNode*>& nodes,
          std::set<const Se_FcodeBodyS* const*>& fcodes, int& leaves) {
  if (!nodes.insert(node).second) return;
  for (uint16_t i = 0; i < node->count; ++i) {
    const Scpi_TreeElement* e = node->entries[i].element;
    if (e->fcode) fcodes.insert(e->fcode);
    if (e->info) ++leaves;
    if (e->subnode) walk(e->subnode, nodes, fcodes, leaves);
  }
}

// Every form's operation record fits a connection's parser arena with room left for the
// unit's tokens (strings and surplus digits take up to 255 bytes each); the largest is the
// filter-coefficient command with its 155 positions.
TEST(CommandTree, EveryOperationRecordFitsTheConnectionArena) {
  std::set<const Scpi_TreeNode*> nodes;
  std::set<const Se_FcodeBodyS* const*> fcodes;
  int leaves = 0;
  walk(inst_scpi_root, nodes, fcodes, leaves);
  nodes.insert(inst_ieee_common_root);
  alignas(8) static unsigned char block[NoxManager::scpiArenaSize];
  Scpi_Arena* arena = nullptr;
  ASSERT_EQ(scpi_memInit(block, sizeof block, &arena), 0);
  void* empty = scpi_memMark(arena);
  Scpi_TreePos path{};
  path.count = 7;  // the deepest header path
  uint32_t largest = 0;
  uint16_t largestCount = 0;
  for (const Scpi_TreeNode* n : nodes)
    for (uint16_t i = 0; i < n->count; ++i) {
      const Scpi_TreeInfo* info = n->entries[i].element->info;
      if (info == nullptr) continue;
      for (const Scpi_TreeForm* form : {&info->command, &info->query}) {
        if (!form->present) continue;
        SCOPED_TRACE(n->entries[i].keyword);
        scpi_memRelease(empty, arena);
        Scpi_OpInfo opInfo{};
        ASSERT_NE(scpi_buildFop(nullptr, 0, form->parms, &path, &opInfo, arena, nullptr), nullptr);
        uint32_t room = 0;
        scpi_memAllocMax(&room, arena);
        EXPECT_GE(room, 2u * 256u);
        const uint32_t used = sizeof block - room;
        if (used > largest) {
          largest = used;
          largestCount = opInfo.operation->count;
        }
      }
    }
  EXPECT_EQ(largestCount, 155);
}

TEST(CommandTree, ShapeAndNumbering) {
  std::set<const Scpi_TreeNode*> nodes;
  std::set<const Se_FcodeBodyS* const*> fcodes;
  int leaves = 0;
  walk(inst_scpi_root, nodes, fcodes, leaves);
  EXPECT_EQ(nodes.size(), inst_scpi_nodeCount);
  EXPECT_EQ(inst_scpi_root->number, inst_scpi_nodeCount - 1);
  EXPECT_EQ(inst_ieee_common_root->number, inst_scpi_nodeCount);
  std::set<uint16_t> numbers;
  for (const Scpi_TreeNode* n : nodes) {
    numbers.insert(n->number);
    EXPECT_EQ(n->reserved, 0xFFFF);
    EXPECT_TRUE(n->defaultEntry == -1 || (n->defaultEntry >= 0 && n->defaultEntry < n->count));
    for (uint16_t i = 0; i < n->count; ++i) {
      const Scpi_TreeElement* e = n->entries[i].element;
      // every element leads somewhere or can be evaluated
      EXPECT_TRUE(e->subnode || (e->info && e->fcode)) << n->entries[i].keyword;
      EXPECT_EQ(e->fcode == nullptr, e->info == nullptr) << n->entries[i].keyword;
    }
  }
  EXPECT_EQ(numbers.size(), nodes.size());
  // The root: SENSe is its default entry, DIAG* and DIAGNOSTIC* take any suffix.
  const Scpi_TreeNode* root = inst_scpi_root;
  ASSERT_GE(root->defaultEntry, 0);
  EXPECT_STREQ(root->entries[root->defaultEntry].keyword, "SENS");
  bool diagStar = false;
  for (uint16_t i = 0; i < root->count; ++i)
    if (strcmp(root->entries[i].keyword, "DIAG*") == 0) {
      diagStar = true;
      EXPECT_EQ(root->entries[i].element->defaultSuffix, SCPI_STAR_SUFFIX);
    }
  EXPECT_TRUE(diagStar);
}

TEST(CommandTree, CommonCommands) {
  const Scpi_TreeNode* common = inst_ieee_common_root;
  ASSERT_EQ(common->count, 16);
  EXPECT_EQ(common->defaultEntry, -1);
  for (uint16_t i = 1; i < common->count; ++i)
    EXPECT_LT(strcmp(common->entries[i - 1].keyword, common->entries[i].keyword), 0);
  alignas(8) static unsigned char block[2000];
  Scpi_Arena* arena = nullptr;
  scpi_memInit(block, sizeof block, &arena);
  struct Case {
    const char* mnemonic;
    bool query;
    HapCode status;
    const Se_FcodeBodyS* const* fcode;
  } cases[] = {
      {"IDN", true, hap_OK, &FCOD_idn},       {"CLS", false, hap_OK, &FCOD_cls},
      {"OPT", true, hap_OK, &FCOD_fcod_serv_opt}, {"TRG", false, hap_OK, &FCOD_trg},
      {"CLS", true, hap_treePathInvalid, nullptr}, {"IDN", false, hap_treePathInvalid, nullptr},
      {"XYZ", false, hap_headerNotFound, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mnemonic);
    Scpi_OpInfo opInfo{};
    opInfo.arena = arena;
    Scpi_Token t = mnemonic(c.mnemonic);
    uint32_t headerSize = 0;
    const Scpi_ParmDesc* const* cursor = nullptr;
    ASSERT_EQ(scpi_semCommon(&t, &opInfo, &headerSize, &cursor, c.query ? 1 : 0, arena, common),
              c.status);
    if (c.fcode) {
      EXPECT_EQ(opInfo.operation->fcode, *c.fcode);
    }
  }
  uint8_t query = 0;
  const Scpi_TreeElement* trg = scpi_treeFindTrg(common, &query, nullptr);
  ASSERT_NE(trg, nullptr);
  EXPECT_EQ(*trg->fcode, FCOD__trg);
  EXPECT_EQ(query, 1);
}

}  // namespace
