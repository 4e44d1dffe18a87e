// Numeric enumerations: settings that may only take values from a fixed increasing list of
// doubles. A typed number snaps to the nearest list value; the knob and step keys move to the
// neighbouring value. The list result then goes through the ordinary set (number check,
// resolution, limit, validity, write).
//
// Mode 1 lists: t[0] < t[1] < ... < t[n], ended by the first entry not above the one before;
// guard bands meet at the midpoints. Mode 0 lists: entries {lower edge, value, upper edge} in
// increasing order of value, ended the same way; values between bands are outside every band.
#pragma once
#include "framework/semeval/fcode.h"
#include "framework/semeval/typeops.h"

struct Se_NEnumCalc {
  uint32_t mode;                       // 1 midpoint bands, 0 explicit bands
  const Se_TypeOps* const* ops;        // the values' type operations (&se_parF64)
  int (*lastIndex)(const void* list);
  int (*below)(double v, const void* list, int i);
  double (*entry)(const void* list, int i);
  int (*within)(double v, const void* list, int i);
  int (*above)(double v, const void* list, int i);
};

extern const Se_NEnumCalc* const se_nEnumCalcF64;  // mode 1
extern const Se_NEnumCalc* const se_nEnumSpecF64;  // mode 0

// The above operation of mode 0 lists.
int se_numOverflowSpecF64(double v, const void* list, int i);

// Installs the list hook in the data block and runs the generic set with the form's type
// operations. Called in place of a set or step action, with the evaluator's data block.
HapCode se_enumNum(Se_SetPdb* pdb, const void* list, const Se_NEnumCalc* form);
