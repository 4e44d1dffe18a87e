#include "framework/semeval/nenum.h"

#include "framework/semeval/actions.h"
#include "framework/semeval/semeval.h"

namespace {

// ---- mode 1: a plain list of doubles ----
const double* dlist(const void* list) { return static_cast<const double*>(list); }

int calcLast(const void* list) {
  const double* t = dlist(list);
  int n = 0;
  while (t[n] < t[n + 1]) ++n;
  return n;
}
int calcBelow(double v, const void* list, int i) {
  const double* t = dlist(list);
  return v < t[i] - (t[i + 1] - t[i]) / 2 ? 1 : 0;
}
double calcEntry(const void* list, int i) { return dlist(list)[i]; }
int calcWithin(double v, const void* list, int i) {
  const double* t = dlist(list);
  return v <= t[i] + (t[i + 1] - t[i]) / 2 ? 1 : 0;
}
int calcAbove(double v, const void* list, int i) {
  const double* t = dlist(list);
  return v > t[i] + (t[i] - t[i - 1]) / 2 ? 1 : 0;
}

// ---- mode 0: {lower edge, value, upper edge} triples ----
const double* slist(const void* list, int i) { return static_cast<const double*>(list) + 3 * i; }

int specLast(const void* list) {
  int n = 0;
  while (slist(list, n)[1] < slist(list, n + 1)[1]) ++n;
  return n;
}
int specBelow(double v, const void* list, int i) { return v < slist(list, i)[0] ? 1 : 0; }
double specEntry(const void* list, int i) { return slist(list, i)[1]; }
int specWithin(double v, const void* list, int i) { return v <= slist(list, i)[2] ? 1 : 0; }

const Se_NEnumCalc calcF64 = {1, &se_parF64, calcLast, calcBelow, calcEntry, calcWithin,
                              calcAbove};
const Se_NEnumCalc specF64 = {0, &se_parF64, specLast, specBelow, specEntry, specWithin,
                              se_numOverflowSpecF64};

double& at(Se_SetPdb* pdb, int buffer) { return *static_cast<double*>(pdb->buf[buffer]); }

// The list's ends become the limits and the limit reaction decides by the action's flags.
HapCode outsideList(Se_SetPdb* pdb, const Se_NEnumCalc* f, const void* list, int n, int side) {
  at(pdb, se_bufLower) = f->entry(list, 0);
  at(pdb, se_bufUpper) = f->entry(list, n);
  return se_doClip(pdb, side);
}

HapCode enumHook(Se_SetPdb* pdb, uint8_t* direction, const void* argument) {
  const Se_NEnumCalc* f = static_cast<const Se_NEnumCalc*>(argument);
  const void* list = pdb->enumTable;
  const Se_TypeOps* ops = *f->ops;
  int n = f->lastIndex(list);
  *direction = 1;
  uint32_t kind = se_kindOf(pdb->value);
  if (kind == se_dtKnob || kind == se_dtStep) {
    int c = pdb->stepCount;
    if (c == 0) {
      at(pdb, se_bufNew) = at(pdb, se_bufCurrent);
      return hap_OK;
    }
    int i = 0;
    for (; i <= n; ++i) {
      at(pdb, se_bufScratch) = f->entry(list, i);
      if (ops->compare(&pdb->buf[se_bufScratch], &pdb->buf[se_bufCurrent]) == 0) break;
    }
    if (i > n) return hap_systemError;
    int j = i + c;
    if (j < 0 || j > n) return outsideList(pdb, f, list, n, c >= 0 ? 1 : 0);
    at(pdb, se_bufNew) = f->entry(list, j);
    return hap_OK;
  }
  if (kind != se_dtNumber) return hap_systemError;
  ops->fromParsed(&pdb->buf[se_bufNew], pdb->value);
  // A NaN lies in no band; refuse it here rather than let the walk pick an entry for it.
  HapCode rc = ops->check(&pdb->buf[se_bufNew]);
  if (rc != hap_OK) return rc;
  double v = at(pdb, se_bufNew);
  if (f->mode == 1) {
    if (f->below(v, list, 0)) return outsideList(pdb, f, list, n, 0);
    for (int i = 0; i < n; ++i) {
      if (f->within(v, list, i)) {
        at(pdb, se_bufNew) = f->entry(list, i);
        return hap_OK;
      }
    }
    if (n > 0 && f->above(v, list, n)) return outsideList(pdb, f, list, n, 1);
    at(pdb, se_bufNew) = f->entry(list, n);
    return hap_OK;
  }
  int i = 0;
  for (; i <= n; ++i) {
    if (f->below(v, list, i)) break;
    if (f->within(v, list, i)) {
      at(pdb, se_bufNew) = f->entry(list, i);
      break;
    }
  }
  if (i > n) i = n;
  at(pdb, se_bufScratch) = f->entry(list, i);
  if (ops->compare(&pdb->buf[se_bufNew], &pdb->buf[se_bufScratch]) != 0) {
    if (!pdb->clip && !pdb->wrap) {
      at(pdb, se_bufNew) = at(pdb, se_bufCurrent);
      if (pdb->report)
        se_writeHappening(pdb->se, hap_argOutOfRange,
                                 "outside numeric enum guard band; no change.");
    } else {
      at(pdb, se_bufNew) = f->entry(list, i);
      if (pdb->report)
        se_writeHappening(pdb->se, hap_argOutOfRange,
                                 "outside numeric enum guard band; close value picked.");
    }
  }
  return hap_OK;
}

}  // namespace

const Se_NEnumCalc* const se_nEnumCalcF64 = &calcF64;
const Se_NEnumCalc* const se_nEnumSpecF64 = &specF64;

int se_numOverflowSpecF64(double v, const void* list, int i) {
  return v > slist(list, i)[2] ? 1 : 0;
}

HapCode se_enumNum(Se_SetPdb* pdb, const void* list, const Se_NEnumCalc* form) {
  if (pdb == nullptr || list == nullptr || form == nullptr) return hap_systemError;
  pdb->enumTable = list;
  pdb->hook = enumHook;
  pdb->hookArgument = form;
  return se_doSet(pdb, *form->ops);
}
