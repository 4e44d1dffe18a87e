// A small command tree that reaches every parser path, and an evaluator stand-in that records
// each request and answers queries from what earlier commands set.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "framework/scpi/scpi.h"
#include "framework/semeval/semeval.h"

// Function-code numbers of the test tree.
enum TestFcode : uint32_t {
  tf_freq, tf_switch, tf_mode, tf_label, tf_data, tf_expr, tf_reg, tf_opt, tf_pair, tf_arb,
  tf_leaf, tf_exec, tf_cmderr, tf_calcFeed, tf_diagVal, tf_meas, tf_idn, tf_esr, tf_cls,
  tf_trg, tf_trgQuery, tf_rst, tf_indef, tf_count
};
extern const Se_FcodeBodyS* const testFcodes[tf_count];

extern const Scpi_LanguageInfo testInstTable;
extern const Scpi_LanguageInfo testCommonTable;

// What one evaluation saw.
struct TestCall {
  uint32_t fcode;  // tf_count for the end-of-message step
  bool query;
  bool eom;
  std::vector<uint16_t> suffixes;    // up to the first 0
  std::vector<Scpi_ParmValue> parms;
  std::vector<std::string> texts;    // string, expression, character and block payloads
};

struct TestEvaluator {
  Se_Handle se{};
  std::vector<TestCall> calls;
  // Settings the commands store and the queries answer.
  double freq = 0;
  uint8_t sw = 0;
  int32_t mode = 0;
  std::string label = "none";
  std::string data;
  int32_t reg = 0;
  TestEvaluator();
  // Calls of real function codes (not the end-of-message steps).
  std::vector<TestCall> units() const;
};
