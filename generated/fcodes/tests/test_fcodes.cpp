// The generated function-code records: numbering, forms and counts, the records the rest of the
// system relies on by number, the front panel's locked settings, and derived operation records.
#include <gtest/gtest.h>

#include "framework/semeval/actions.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"

HapCode W_EomFunction(Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**);

namespace {

struct Counts {
  uint32_t commands = 0, nodes = 0, wrappers = 0, queries = 0, generic = 0, wrapperQueries = 0,
           locked = 0;
};

Counts countRecords() {
  Counts n;
  for (uint32_t i = 0; i < inst_fcodeTable.count; ++i) {
    const Se_FcodeBodyS* f = inst_fcodeTable.records[i];
    if (const Se_Command* c = f->command) {
      ++n.commands;
      if ((c->kind & SE_FORM_MASK) == se_formNode) ++n.nodes;
      if ((c->kind & SE_FORM_MASK) == se_formWrapper) ++n.wrappers;
      if (c->locks) ++n.locked;
    }
    if (const Se_Query* q = f->query) {
      ++n.queries;
      if ((q->kind & SE_FORM_MASK) == se_formGeneric) ++n.generic;
      if ((q->kind & SE_FORM_MASK) == se_formWrapper) ++n.wrapperQueries;
    }
  }
  return n;
}

TEST(FcodeRecords, TableIsOneSegmentInCodeOrder) {
  EXPECT_EQ(inst_fcodeTable.first, 0u);
  EXPECT_EQ(inst_fcodeTable.count, SE_FCODES_COUNT);
  EXPECT_EQ(inst_fcodeTable.names, nullptr);
  EXPECT_EQ(inst_fcodeTable.next, nullptr);
  for (uint32_t i = 0; i < inst_fcodeTable.count; ++i) {
    ASSERT_NE(inst_fcodeTable.records[i], nullptr);
    EXPECT_EQ(inst_fcodeTable.records[i]->number, i);
  }
}

TEST(FcodeRecords, CountsByFormMatchTheSource) {
  Counts n = countRecords();
  EXPECT_EQ(n.commands, SE_FCODES_COMMANDS);
  EXPECT_EQ(n.nodes, SE_FCODES_NODES);
  EXPECT_EQ(n.wrappers, SE_FCODES_WRAPPERS);
  EXPECT_EQ(n.nodes + n.wrappers, n.commands);
  EXPECT_EQ(n.queries, SE_FCODES_QUERIES);
  EXPECT_EQ(n.generic, SE_FCODES_GENERIC);
  EXPECT_EQ(n.generic + n.wrapperQueries, n.queries);
  // The front panel's own settings, and only those, take the default resource lock.
  EXPECT_EQ(n.locked, 29u);
}

TEST(FcodeRecords, KnownNumbersHaveTheirForms) {
  ASSERT_EQ(FCOD_fcod_disp_enab->number, 0u);
  const Se_Command* c = FCOD_fcod_disp_enab->command;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->kind & SE_FORM_MASK, uint32_t(se_formNode));
  const Se_Node* node = c->callee.node;
  ASSERT_EQ(node->count, 1);
  EXPECT_EQ(node->coupling, nullptr);
  const Se_Parm* b = node->bindings[0];
  EXPECT_EQ(b->parm, IST_disp_enab);
  EXPECT_EQ(b->ops->set->action, se_anySetBool);
  EXPECT_EQ(*b->ops->set->flags, 0x00);
  EXPECT_EQ(*b->ops->step->flags, 0x20);  // UP toggles
  EXPECT_EQ(FCOD_fcod_disp_enab->query->kind & SE_FORM_MASK, uint32_t(se_formGeneric));

  ASSERT_EQ(FCOD_fcod_disp_wind_sel->number, 8u);
  EXPECT_EQ(FCOD_fcod_disp_wind_sel->command->kind & SE_FORM_MASK, uint32_t(se_formWrapper));
  EXPECT_EQ(FCOD_fcod_disp_wind_sel->query->kind & SE_FORM_MASK, uint32_t(se_formWrapper));
  EXPECT_EQ(inst_fcodeTable.records[17]->command, nullptr);

  // The battery-monitor wrapper is named by two records; no command path reaches the second.
  ASSERT_EQ(FCOD_FCOD_bist_bmon->number, 828u);
  ASSERT_NE(FCOD_FCOD_bist_bmon->command, nullptr);
  EXPECT_EQ(FCOD_FCOD_bist_bmon->command->kind & SE_FORM_MASK, uint32_t(se_formWrapper));
  EXPECT_EQ(FCOD_FCOD_bist_bmon->command->callee.wrapper, FCOD_bist_bmon->command->callee.wrapper);
  EXPECT_NE(FCOD_FCOD_bist_bmon->command->callee.wrapper, nullptr);
  EXPECT_EQ(FCOD_FCOD_bist_bmon->query, nullptr);

  // *OPT? is answered by SERVice:OPTions; the record of its own query wrapper gives no value.
  ASSERT_EQ(FCOD_opt->number, 829u);
  EXPECT_EQ(FCOD_opt->command, nullptr);
  ASSERT_NE(FCOD_opt->query, nullptr);
  EXPECT_EQ(FCOD_opt->query->kind & SE_FORM_MASK, uint32_t(se_formWrapper));
  ASSERT_NE(FCOD_opt->query->callee.wrapper, nullptr);
  Scpi_ParmValue slot{};
  slot.kind = 0xA5A5A5A5u;
  Scpi_ParmValue* results[1] = {&slot};
  Se_Fop request{FCOD_opt, 1, nullptr, 0, nullptr, 1};
  EXPECT_EQ(FCOD_opt->query->callee.wrapper(nullptr, nullptr, &request, results), hap_OK);
  EXPECT_EQ(slot.kind, 0xA5A5A5A5u);
}

TEST(FcodeRecords, FrontPanelSettingsTakeOnlyTheDefaultLock) {
  const Se_Command* c = FCOD_mime_SystemHardkey_comms_dhcp->command;
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->locks, nullptr);
  ASSERT_EQ(c->locks->count, 1);
  EXPECT_EQ(*c->locks->resources[0], LOCK_default);
  EXPECT_EQ(LOCK_default->order, 0);
  EXPECT_EQ(LOCK_default->index, 0);
  EXPECT_EQ(FCOD_fcod_disp_enab->command->locks, nullptr);
}

// Limits, MIN and MAX come from the parameter's companions, read at the element when the
// companions are per channel; DEF from the _def companion.
TEST(FcodeRecords, LimitsAndValuesAreDerivedFromTheCompanions) {
  const Se_ParmOps* ops = FCOD_fcod_cal_rcf->command->callee.node->bindings[0]->ops;
  ASSERT_NE(ops->limit, nullptr);
  EXPECT_EQ(ops->limit->action, se_doLimit);
  EXPECT_EQ(ops->limit->upper->kind, uint32_t(se_sdState));
  EXPECT_EQ(ops->limit->upper->src.parm, IST_cal_rcf_max);
  EXPECT_EQ(ops->limit->lower->src.parm, IST_cal_rcf_min);
  EXPECT_EQ(ops->limit->perElement, 1);
  EXPECT_EQ(ops->max->valueSpec->src.parm, IST_cal_rcf_max);
  EXPECT_EQ(*ops->set->flags, 0xC0);

  const Se_ParmOps* count = FCOD_fcod_sense_videoAvgCount->command->callee.node->bindings[0]->ops;
  EXPECT_EQ(count->def->valueSpec->src.parm, IST_sense_videoAvgCount_def);
  EXPECT_EQ(count->limit->perElement, 1);  // array companions: read at the element
  ASSERT_NE(count->step, nullptr);  // an integer with limits steps by 1
  // A scratch parameter without companions has no limits of its own.
  EXPECT_EQ(FCOD_fcod_trig_count->command->callee.node->bindings[0]->parm, IST_trig_count_tmp);
}

// Nodes with limits of their own: value-function sources, maximum first; a constant where named.
TEST(FcodeRecords, OwnLimitsAreRoutinesOrConstants) {
  struct Case {
    const Se_FcodeBodyS* fcode;
    const Is_IdStruct* parm;
    bool constantLower;
    uint8_t perElement;
  };
  const Case cases[] = {{FCOD_fcod_float64_editing, IST_float64_editing_value, false, 1},
                        {FCOD_fcod_linear_editing, IST_linear_editing_value, true, 0},
                        {FCOD_fcod_measMode, IST_calc_measMode, false, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(c.fcode->command->kind & SE_FORM_MASK, se_formNode);
    const Se_Parm* p = c.fcode->command->callee.node->bindings[0];
    EXPECT_EQ(p->parm, c.parm);
    const Se_LimitRec* lim = p->ops->limit;
    ASSERT_NE(lim, nullptr);
    EXPECT_EQ(lim->action, se_doLimit);
    EXPECT_EQ(lim->perElement, c.perElement);
    EXPECT_EQ(lim->upper->kind, se_sdValueFn);
    EXPECT_EQ(lim->lower->kind, c.constantLower ? se_sdConst : se_sdValueFn);
    EXPECT_EQ(p->ops->max->valueSpec, lim->upper);
    EXPECT_EQ(p->ops->min->valueSpec, lim->lower);
    EXPECT_EQ(*p->ops->set->flags, SE_FLAG_CLIP | SE_FLAG_REPORT);
  }
  const Se_LimitRec* linear = FCOD_fcod_linear_editing->command->callee.node->bindings[0]->ops->limit;
  EXPECT_EQ(*static_cast<const double*>(linear->lower->src.table), 0.0);
}

TEST(FcodeRecords, InformationTablesOpenTheirModules) {
  MemMgr* mm = os_memMgrOpen();
  Se_Handle* se = se_open(mm, &inst_semeval);
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->isKnownFcode(se, FCOD_fcod_disp_wind_sel), 1);
  EXPECT_STREQ(se->fcodeName(se, FCOD_fcod_disp_wind_sel), "");
  void* out = nullptr;
  EXPECT_EQ(se->getHandle(se, "lanManager", &out), hap_OK);
  // The evaluator runs the wrappers' end-of-message callback after every program message.
  EXPECT_EQ(inst_semeval.eom, &W_EomFunction);
  se->head.close(se);
  Rlock_Handle* rl = rl_open(mm, &inst_rl);
  ASSERT_NE(rl, nullptr);
  rl->head.close(rl);
  mm->close(mm);
}

}  // namespace
