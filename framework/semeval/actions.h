// Parameter actions: the typed set, default, step, limit and query of one parameter, called by
// the evaluator with a filled set-parameter data block. A value outside its limits is clipped,
// wrapped or kept by the clip, report and wrap flags and reported as hap_argOutOfRange with a
// fixed text; that is not a failure of the action. Every state access is one access through the
// state handle (locked when the evaluator's locked-access byte is 1).
#pragma once
#include "framework/semeval/fcode.h"
#include "framework/semeval/typeops.h"

// The generic set and query over a table of type operations.
HapCode se_doSet(Se_SetPdb* pdb, const Se_TypeOps* ops);
HapCode se_doQuery(Se_SetPdb* pdb, uint32_t kind, void* area, const Se_TypeOps* ops);
// Value of a valueSpec into the value buffer *buffer, at the element (perElement 1) or element 0.
HapCode se_getSdVal(Se_SetPdb* pdb, void** buffer, const Se_SdVal* valueSpec, uint8_t perElement,
                    const Se_TypeOps* ops);
// Limit actions: (data block, direction 0 down, 1 plain set, 2 up).
HapCode se_doLimit(Se_SetPdb* pdb, uint8_t direction);
HapCode se_limActionNothing(Se_SetPdb* pdb, uint8_t direction);
// Reaction to a value beyond one side (0 lower, 1 upper); always hap_OK.
HapCode se_doClip(Se_SetPdb* pdb, int side);

HapCode se_anySetI8(Se_SetPdb* pdb);
HapCode se_anySetI16(Se_SetPdb* pdb);
HapCode se_anySetI32(Se_SetPdb* pdb);
HapCode se_anySetU8(Se_SetPdb* pdb);
HapCode se_anySetU16(Se_SetPdb* pdb);
HapCode se_anySetU32(Se_SetPdb* pdb);
HapCode se_anySetF32(Se_SetPdb* pdb);
HapCode se_anySetF64(Se_SetPdb* pdb);
HapCode se_anySetEnum(Se_SetPdb* pdb);
HapCode se_anySetBool(Se_SetPdb* pdb);

HapCode se_queryI8(Se_SetPdb* pdb, uint32_t kind, Scpi_ParmValue* result);
HapCode se_queryI16(Se_SetPdb* pdb, uint32_t kind, Scpi_ParmValue* result);
HapCode se_queryI32(Se_SetPdb* pdb, uint32_t kind, Scpi_ParmValue* result);
HapCode se_queryU8(Se_SetPdb* pdb, uint32_t kind, Scpi_ParmValue* result);
HapCode se_queryU16(Se_SetPdb* pdb, uint32_t kind, Scpi_ParmValue* result);
HapCode se_queryU32(Se_SetPdb* pdb, uint32_t kind, Scpi_ParmValue* result);
HapCode se_queryF32(Se_SetPdb* pdb, uint32_t kind, Scpi_ParmValue* result);
HapCode se_queryF64(Se_SetPdb* pdb, uint32_t kind, Scpi_ParmValue* result);
HapCode se_queryEnum(Se_SetPdb* pdb, uint32_t kind, Scpi_ParmValue* result);
HapCode se_queryBool(Se_SetPdb* pdb, uint32_t kind, Scpi_ParmValue* result);

// Text actions. A string longer than the parameter holds is stored truncated and reported
// (hap_hapReported); an expression that does not fit is refused and reported.
HapCode se_actSetStringPtr(Se_SetPdb* pdb);
HapCode se_actSetCharPtr(Se_SetPdb* pdb);
HapCode se_actSetExprPtr(Se_SetPdb* pdb);
HapCode se_actDefStringPtr(Se_SetPdb* pdb);
HapCode se_actDefCharPtr(Se_SetPdb* pdb);
HapCode se_actDefExprPtr(Se_SetPdb* pdb);
// The result slot gets the data-type code, the capacity and a pointer to the evaluator's
// response buffer holding the text; MIN and MAX return the stored text.
HapCode se_queryStringPtr(Se_SetPdb* pdb, uint32_t kind, Scpi_ParmValue* result);
HapCode se_queryCharPtr(Se_SetPdb* pdb, uint32_t kind, Scpi_ParmValue* result);
HapCode se_queryExprPtr(Se_SetPdb* pdb, uint32_t kind, Scpi_ParmValue* result);
