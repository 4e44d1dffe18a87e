// Builders of single function codes for the evaluator's tests: a node command over one binding
// (with a generic query), held in a one-segment function-code table.
#pragma once
#include "framework/semeval/actions.h"
#include "framework/semeval/semeval.h"

namespace sefix {

// One binding's operation record with its action records, all owned here.
struct Ops {
  // The set and step records point at these two bytes rather than copying them, so a test may
  // change them after construction, up to the evaluation.
  uint8_t setFlags = SE_FLAG_CLIP | SE_FLAG_REPORT;
  uint8_t stepFlags = SE_FLAG_CLIP | SE_FLAG_REPORT;
  Se_SdVal upper{}, lower{}, stepSize{}, minSpec{}, maxSpec{}, defSpec{}, resSpec{};
  Se_LimitRec limit{};
  Se_SetAction set{};
  Se_ValueAction min{}, max{}, def{};
  Se_StepAction step{}, knob{};
  Se_Resolution resolution{};
  Se_ParmOps ops{};

  // Attaches only the set action and the query. The limit, step, knob, MIN, MAX, DEF and
  // resolution pointers stay null until the matching builder below is called.
  Ops(Se_ActionFn setFn, Se_QueryFn queryFn) {
    set = {setFn, &setFlags};
    ops.set = &set;
    ops.query = queryFn;
  }
  // The records point at members of this same object, so a copy would keep pointing into its
  // source.
  Ops(const Ops&) = delete;
  Ops& operator=(const Ops&) = delete;
  // Keeps the two table pointers, not the numbers behind them, so the arrays must outlive the
  // evaluation.
  Ops& limits(const void* up, const void* low, uint8_t perElement = 0) {
    upper = {se_sdConst, {.table = up}};
    lower = {se_sdConst, {.table = low}};
    limit = {se_doLimit, &upper, &lower, perElement};
    ops.limit = &limit;
    return *this;
  }
  // Fills the same limit record as limits(), so whichever of the two is called last decides.
  Ops& stateLimits(const Is_IdStruct* up, const Is_IdStruct* low) {
    upper = {se_sdState, {.parm = up}};
    lower = {se_sdState, {.parm = low}};
    limit = {se_doLimit, &upper, &lower, 0};
    ops.limit = &limit;
    return *this;
  }
  Ops& steps(const void* size, Se_ActionFn fn) {
    stepSize = {se_sdConst, {.table = size}};
    step = {fn, &stepSize, &stepFlags, 0};
    // The copy shares stepSize and stepFlags with the step record, so a knob turn and a step move
    // alike.
    knob = step;
    ops.step = &step;
    ops.knob = &knob;
    return *this;
  }
  Ops& minMaxDef(Se_ActionFn fn, const Is_IdStruct* mn, const Is_IdStruct* mx,
                 const Is_IdStruct* df) {
    minSpec = {se_sdState, {.parm = mn}};
    maxSpec = {se_sdState, {.parm = mx}};
    defSpec = {se_sdState, {.parm = df}};
    min = {fn, &minSpec, 0};
    max = {fn, &maxSpec, 0};
    def = {fn, &defSpec, 0};
    ops.min = &min;
    ops.max = &max;
    ops.def = &def;
    return *this;
  }
  // Reuses defSpec and def, and so replaces a DEF set by minMaxDef().
  Ops& constDef(Se_ActionFn fn, const void* table) {
    defSpec = {se_sdConst, {.table = table}};
    def = {fn, &defSpec, 0};
    ops.def = &def;
    return *this;
  }
  Ops& resolutionOf(const void* table) {
    resSpec = {se_sdConst, {.table = table}};
    resolution = {&resSpec, 0};
    ops.resolution = &resolution;
    return *this;
  }
};

// A function code with a node command over one binding and a generic query.
struct NodeCode {
  Se_Parm parm;
  const Se_Parm* bindings[1];
  Se_Node node;
  Se_Command command;
  Se_Query query;
  Se_FcodeBodyS body;
  const Se_FcodeBodyS* records[1];
  Se_FcodeTable table;

  // Stores the address of ops.ops, so the Ops object must outlive this one; actions attached to it
  // later are still seen.
  NodeCode(const Is_IdStruct* d, const Ops& ops, Se_WrapperFn wrapper,
           const Se_CouplingFn* coupling = nullptr, const Rlock_ResourceList* locks = nullptr) {
    parm = {d, &ops.ops};
    bindings[0] = &parm;
    node = {coupling, wrapper, 1, 0, bindings};
    command = {se_formNode, {.node = &node}, locks};
    query = {se_formGeneric, {.node = nullptr}, locks};
    body = {&command, &query, 0};
    records[0] = &body;
    table = {0, 1, nullptr, records, nullptr};
  }
  NodeCode(const NodeCode&) = delete;
  NodeCode& operator=(const NodeCode&) = delete;
};

// Touches none of its arguments, so a value read back after a command was stored by the
// parameter's action and not by the wrapper.
inline HapCode storeOnly(Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) { return hap_OK; }

// Leaves resultCount alone; a caller that wants query results sets it on the returned request.
inline Se_Fop request(const Se_FcodeBodyS* f, uint32_t query, Scpi_ParmValue** parms,
                      uint16_t count, const Nox_IntAlignStruct* suffixes = nullptr) {
  return Se_Fop{f, query, suffixes, count, parms};
}

}  // namespace sefix
