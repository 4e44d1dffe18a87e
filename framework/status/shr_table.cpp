// The instrument's SCPI status tables. One row per register, per status bit and per happening;
// the happening table is sorted by code at compile time.
#include "framework/status/shr_table.h"

#include <algorithm>
#include <array>

// ---- register tree: {PTR, NTR, parent, summary bit in parent, index, enable, 0} ----
const HrScpi_RegElement REG_STATUS_BYTE = {0, 0, nullptr, -1, 0, 0, 0};
// PTR 0x7FFF with NTR 0 latches an event when a condition in bits 0 to 14 goes from 0 to 1, and
// nothing when it goes back. The default enable is 0, so latched events stay in this register and
// status-byte bit 1 is not raised until an enable mask is set.
const HrScpi_RegElement REG_STAT_DEV = {0x7FFF, 0, &REG_STATUS_BYTE, 1, 1, 0, 0};
// Bits 3 and 8 of this register are the summaries of the POW and CAL registers below, while bit 9
// is driven directly by its own rows. As in the other direct children of the status byte, the
// default enable of 0 holds events here.
const HrScpi_RegElement REG_STAT_QUES = {0x7FFF, 0, &REG_STATUS_BYTE, 3, 2, 0, 0};
// The enable default here is 0x7FFF, unlike the registers directly under the status byte. An
// intermediate register has to pass its children's events upward by itself, otherwise a client
// would need to enable each level of the tree before a deep event became visible in STAT_QUES.
const HrScpi_RegElement REG_STAT_QUES_POW_SUMM = {0x7FFF, 0, &REG_STAT_QUES, 3, 3, 0x7FFF, 0};
// Example with the defaults: condition bit 1 rises here, PTR latches event 0x0002, and enable
// 0x7FFF lets it through to POW_SUMM bit 1. That rise latches there and sets STAT_QUES bit 3.
// STAT_QUES latches 0x0008 but has enable 0, so the path ends there; once its enable holds 0x0008,
// status-byte bit 3 is set as well.
const HrScpi_RegElement REG_STAT_QUES_POW_CHANA = {0x7FFF, 0, &REG_STAT_QUES_POW_SUMM, 1, 4, 0x7FFF, 0};
// Channel B latches both directions, bit 15 included; channel A only rising conditions.
const HrScpi_RegElement REG_STAT_QUES_POW_CHANB = {0xFFFF, 0xFFFF, &REG_STAT_QUES_POW_SUMM, 2, 5, 0x7FFF, 0};
// With both filters at 0x7FFF, a condition in bits 0 to 14 latches its event when it appears and
// again when it disappears. A client that has read and cleared the event therefore sees a new one
// when the condition ends. Bit 15 latches in neither direction.
const HrScpi_RegElement REG_STAT_QUES_POW_UPPER = {0x7FFF, 0x7FFF, &REG_STAT_QUES_POW_SUMM, 3, 6, 0x7FFF, 0};
const HrScpi_RegElement REG_STAT_QUES_POW_LOWER = {0x7FFF, 0x7FFF, &REG_STAT_QUES_POW_SUMM, 4, 7, 0x7FFF, 0};
// The summary bit and the index are independent numbers: the summary bits go from 4 to 7 between
// the previous register and this one, while the index simply goes on from 7 to 8. One selects a
// bit in the parent, the other a position in registerTable.
const HrScpi_RegElement REG_STAT_QUES_POW_UPPER_BOTTOM = {0x7FFF, 0x7FFF, &REG_STAT_QUES_POW_SUMM, 7, 8, 0x7FFF, 0};
const HrScpi_RegElement REG_STAT_QUES_POW_LOWER_BOTTOM = {0x7FFF, 0x7FFF, &REG_STAT_QUES_POW_SUMM, 8, 9, 0x7FFF, 0};
// Both filters and the enable are 0, so with these defaults a condition change here latches no
// event and nothing reaches the parent's bit 13. The register still takes index 10; removing it
// would shift the index of each register after it.
const HrScpi_RegElement REG_DUMMY = {0, 0, &REG_STAT_QUES_POW_LOWER_BOTTOM, 13, 10, 0, 0};
const HrScpi_RegElement REG_STAT_QUES_CAL_SUMM = {0x7FFF, 0, &REG_STAT_QUES, 8, 11, 0x7FFF, 0};
// The rows below drive only bits 0 (operation complete) and 7 (power on) of this register. It is
// also handed to the reporter separately, as the stdEvent field of the info record. The default
// enable of 0 keeps status-byte bit 5 clear until a client enables something.
const HrScpi_RegElement REG_stdEventStatus = {0x7FFF, 0, &REG_STATUS_BYTE, 5, 12, 0, 0};
// No row addresses a bit of this register directly. Its bits 0, 4, 5, 10, 11 and 12 are the
// summaries of the six registers that follow, so two children must not share a summary bit.
const HrScpi_RegElement REG_STAT_OPER = {0x7FFF, 0, &REG_STATUS_BYTE, 7, 13, 0, 0};
const HrScpi_RegElement REG_STAT_OPER_CAL_SUMM = {0x7FFF, 0, &REG_STAT_OPER, 0, 14, 0x7FFF, 0};
const HrScpi_RegElement REG_STAT_OPER_MEAS_SUMM = {0x7FFF, 0, &REG_STAT_OPER, 4, 15, 0x7FFF, 0};
const HrScpi_RegElement REG_STAT_OPER_TRIG_SUMM = {0x7FFF, 0, &REG_STAT_OPER, 5, 16, 0x7FFF, 0};
const HrScpi_RegElement REG_STAT_OPER_SENS_SUMM = {0x7FFF, 0, &REG_STAT_OPER, 10, 17, 0x7FFF, 0};
const HrScpi_RegElement REG_STAT_OPER_LLF_SUMM = {0x7FFF, 0, &REG_STAT_OPER, 11, 18, 0x7FFF, 0};
// This is the highest index, 19, which is why registerCount is 20.
const HrScpi_RegElement REG_STAT_OPER_ULF_SUMM = {0x7FFF, 0, &REG_STAT_OPER, 12, 19, 0x7FFF, 0};

namespace {
// The count sizes both the table and the registerCount field of the info record. Too many
// initializers fail to compile, but too few leave null pointers at the end of the table, so raise
// this number together with the list.
constexpr int registerCount = 20;
// The order is part of the contract: each element must stand at the position given by its own
// index field, because the same number also selects its run-time state. For example, REG_STAT_OPER
// has index 13 and is the fourteenth entry. Adding a register in the middle means renumbering
// those behind it.
const HrScpi_RegElement* const registerTable[registerCount] = {
    &REG_STATUS_BYTE,         &REG_STAT_DEV,            &REG_STAT_QUES,
    &REG_STAT_QUES_POW_SUMM,  &REG_STAT_QUES_POW_CHANA, &REG_STAT_QUES_POW_CHANB,
    &REG_STAT_QUES_POW_UPPER, &REG_STAT_QUES_POW_LOWER, &REG_STAT_QUES_POW_UPPER_BOTTOM,
    &REG_STAT_QUES_POW_LOWER_BOTTOM, &REG_DUMMY,        &REG_STAT_QUES_CAL_SUMM,
    &REG_stdEventStatus,      &REG_STAT_OPER,           &REG_STAT_OPER_CAL_SUMM,
    &REG_STAT_OPER_MEAS_SUMM, &REG_STAT_OPER_TRIG_SUMM, &REG_STAT_OPER_SENS_SUMM,
    &REG_STAT_OPER_LLF_SUMM,  &REG_STAT_OPER_ULF_SUMM};
}  // namespace

// ---- status bits: {bit, 0, element} ----
#define BIT_OF(name, bit, reg) const HrScpi_BitRef name = {bit, 0, &reg};
// The second argument is a bit position, not a mask: 2 means 0x0004 in the status byte. These
// records are named objects because the rows below store their addresses, which must stay valid as
// long as the table is used.
BIT_OF(BIT_ERROR_QUEUE_BIT, 2, REG_STATUS_BYTE)
BIT_OF(BIT_DUMMY_ONE, 1, REG_DUMMY)
BIT_OF(BIT_stdOperationComplete, 0, REG_stdEventStatus)
BIT_OF(BIT_stdRequestControl, 1, REG_stdEventStatus)
BIT_OF(BIT_stdQueryError, 2, REG_stdEventStatus)
BIT_OF(BIT_stdInternalError, 3, REG_stdEventStatus)
BIT_OF(BIT_stdExecError, 4, REG_stdEventStatus)
BIT_OF(BIT_stdCommandError, 5, REG_stdEventStatus)
BIT_OF(BIT_stdUserRequest, 6, REG_stdEventStatus)
BIT_OF(BIT_stdPowerOn, 7, REG_stdEventStatus)
BIT_OF(BIT_STAT_DEV_ONE, 1, REG_STAT_DEV)
BIT_OF(BIT_STAT_DEV_TWO, 2, REG_STAT_DEV)
BIT_OF(BIT_STAT_DEV_THREE, 3, REG_STAT_DEV)
BIT_OF(BIT_STAT_DEV_FOUR, 4, REG_STAT_DEV)
BIT_OF(BIT_STAT_DEV_FIVE, 5, REG_STAT_DEV)
BIT_OF(BIT_STAT_DEV_SIX, 6, REG_STAT_DEV)
BIT_OF(BIT_STAT_DEV_FOURTEEN, 14, REG_STAT_DEV)
BIT_OF(BIT_STAT_QUES_NINE, 9, REG_STAT_QUES)
BIT_OF(BIT_STAT_QUES_POW_SUMM_ONE, 1, REG_STAT_QUES_POW_SUMM)
BIT_OF(BIT_STAT_QUES_POW_SUMM_TWO, 2, REG_STAT_QUES_POW_SUMM)
BIT_OF(BIT_STAT_QUES_POW_SUMM_THREE, 3, REG_STAT_QUES_POW_SUMM)
BIT_OF(BIT_STAT_QUES_POW_SUMM_FOUR, 4, REG_STAT_QUES_POW_SUMM)
BIT_OF(BIT_STAT_QUES_POW_SUMM_FIVE, 5, REG_STAT_QUES_POW_SUMM)
BIT_OF(BIT_STAT_QUES_POW_SUMM_SIX, 6, REG_STAT_QUES_POW_SUMM)
BIT_OF(BIT_STAT_QUES_POW_SUMM_SEVEN, 7, REG_STAT_QUES_POW_SUMM)
BIT_OF(BIT_STAT_QUES_POW_SUMM_EIGHT, 8, REG_STAT_QUES_POW_SUMM)
BIT_OF(BIT_STAT_QUES_CAL_SUMM_ONE, 1, REG_STAT_QUES_CAL_SUMM)
BIT_OF(BIT_STAT_QUES_CAL_SUMM_TWO, 2, REG_STAT_QUES_CAL_SUMM)
BIT_OF(BIT_STAT_OPER_CAL_SUMM_ONE, 1, REG_STAT_OPER_CAL_SUMM)
BIT_OF(BIT_STAT_OPER_CAL_SUMM_TWO, 2, REG_STAT_OPER_CAL_SUMM)
BIT_OF(BIT_STAT_OPER_MEAS_SUMM_ONE, 1, REG_STAT_OPER_MEAS_SUMM)
BIT_OF(BIT_STAT_OPER_MEAS_SUMM_TWO, 2, REG_STAT_OPER_MEAS_SUMM)
BIT_OF(BIT_STAT_OPER_TRIG_SUMM_ONE, 1, REG_STAT_OPER_TRIG_SUMM)
BIT_OF(BIT_STAT_OPER_TRIG_SUMM_TWO, 2, REG_STAT_OPER_TRIG_SUMM)
BIT_OF(BIT_STAT_OPER_SENS_SUMM_ONE, 1, REG_STAT_OPER_SENS_SUMM)
BIT_OF(BIT_STAT_OPER_SENS_SUMM_TWO, 2, REG_STAT_OPER_SENS_SUMM)
BIT_OF(BIT_STAT_QUES_POW_CHANA_ONE, 1, REG_STAT_QUES_POW_CHANA)
BIT_OF(BIT_STAT_QUES_POW_CHANA_TWO, 2, REG_STAT_QUES_POW_CHANA)
BIT_OF(BIT_STAT_QUES_POW_CHANA_THREE, 3, REG_STAT_QUES_POW_CHANA)
BIT_OF(BIT_STAT_QUES_POW_CHANB_ONE, 1, REG_STAT_QUES_POW_CHANB)
BIT_OF(BIT_STAT_QUES_POW_CHANB_TWO, 2, REG_STAT_QUES_POW_CHANB)
BIT_OF(BIT_STAT_QUES_POW_CHANB_THREE, 3, REG_STAT_QUES_POW_CHANB)
BIT_OF(BIT_STAT_QUES_POW_UPPER_ONE, 1, REG_STAT_QUES_POW_UPPER)
BIT_OF(BIT_STAT_QUES_POW_LOWER_ONE, 1, REG_STAT_QUES_POW_LOWER)
BIT_OF(BIT_STAT_QUES_POW_UPPER_BOTTOM_ONE, 1, REG_STAT_QUES_POW_UPPER_BOTTOM)
BIT_OF(BIT_STAT_QUES_POW_LOWER_BOTTOM_ONE, 1, REG_STAT_QUES_POW_LOWER_BOTTOM)
BIT_OF(BIT_STAT_OPER_LLF_SUMM_THREE, 3, REG_STAT_OPER_LLF_SUMM)
BIT_OF(BIT_STAT_OPER_LLF_SUMM_FOUR, 4, REG_STAT_OPER_LLF_SUMM)
BIT_OF(BIT_STAT_OPER_LLF_SUMM_FIVE, 5, REG_STAT_OPER_LLF_SUMM)
BIT_OF(BIT_STAT_OPER_LLF_SUMM_SIX, 6, REG_STAT_OPER_LLF_SUMM)
BIT_OF(BIT_STAT_OPER_ULF_SUMM_THREE, 3, REG_STAT_OPER_ULF_SUMM)
BIT_OF(BIT_STAT_OPER_ULF_SUMM_FOUR, 4, REG_STAT_OPER_ULF_SUMM)
BIT_OF(BIT_STAT_OPER_ULF_SUMM_FIVE, 5, REG_STAT_OPER_ULF_SUMM)
BIT_OF(BIT_STAT_OPER_ULF_SUMM_SIX, 6, REG_STAT_OPER_ULF_SUMM)
#undef BIT_OF

namespace {

// Source form of one happening, with neither chain link nor padding, so that the list can be
// written in any order and sorted before the final records are built from it.
struct Row {
  // Sort key, which must differ in each row. Brace initialization rejects a constant that does not
  // fit in 16 signed bits, so an oversized code stops the build instead of wrapping.
  int16_t code;
  // Decides how ref is read, so the two must be chosen together; ref is untyped and the compiler
  // cannot notice a mismatch.
  uint16_t kind;
  // Negative SCPI number in the error rows, 0 in the status rows.
  int16_t number;
  // Address of a HrScpi_BitRef in the status rows and of a string literal in the error rows. Both
  // have static lifetime, so only the pointer is copied on the way to the final table.
  const void* ref;
};

// The three codes of a status bit: condition set, condition cleared, one-off event.
#define STATUS_BIT(x)                                         \
  Row{HAP_STAT_##x##_COND_SET, HRSCPI_SET_CONDITION, 0, &BIT_STAT_##x}, \
  Row{HAP_STAT_##x##_COND_CLR, HRSCPI_CLEAR_CONDITION, 0, &BIT_STAT_##x}, \
  Row{HAP_STAT_##x##_EVENT, HRSCPI_LATCH_EVENT, 0, &BIT_STAT_##x}
// Uses the kind that keeps the explanation given with the report, not the BARE one that ignores
// it.
#define ERROR_ROW(code, number, text) Row{code, HRSCPI_QUEUE_ERROR, number, text}

// Row order has no effect, since the list is sorted below. Several codes may share a number and
// text: hap_treePathInvalid and hap_headerNotFound both give -113. A number therefore does not
// identify one happening, while a code does.
constexpr Row rows[] = {
    // status rows
    STATUS_BIT(DEV_ONE), STATUS_BIT(DEV_TWO), STATUS_BIT(DEV_THREE), STATUS_BIT(DEV_FOUR),
    STATUS_BIT(DEV_FIVE), STATUS_BIT(DEV_SIX), STATUS_BIT(DEV_FOURTEEN),
    STATUS_BIT(QUES_POW_SUMM_ONE), STATUS_BIT(QUES_POW_SUMM_TWO), STATUS_BIT(QUES_POW_SUMM_THREE),
    STATUS_BIT(QUES_POW_SUMM_FOUR), STATUS_BIT(QUES_POW_SUMM_FIVE), STATUS_BIT(QUES_POW_SUMM_SIX),
    STATUS_BIT(QUES_POW_SUMM_SEVEN), STATUS_BIT(QUES_POW_SUMM_EIGHT),
    STATUS_BIT(QUES_CAL_SUMM_ONE), STATUS_BIT(QUES_CAL_SUMM_TWO),
    STATUS_BIT(OPER_CAL_SUMM_ONE), STATUS_BIT(OPER_CAL_SUMM_TWO),
    STATUS_BIT(OPER_MEAS_SUMM_ONE), STATUS_BIT(OPER_MEAS_SUMM_TWO),
    STATUS_BIT(OPER_TRIG_SUMM_ONE), STATUS_BIT(OPER_TRIG_SUMM_TWO),
    STATUS_BIT(OPER_SENS_SUMM_ONE), STATUS_BIT(OPER_SENS_SUMM_TWO),
    STATUS_BIT(QUES_NINE),
    STATUS_BIT(QUES_POW_CHANA_ONE), STATUS_BIT(QUES_POW_CHANA_TWO), STATUS_BIT(QUES_POW_CHANA_THREE),
    STATUS_BIT(QUES_POW_CHANB_ONE), STATUS_BIT(QUES_POW_CHANB_TWO), STATUS_BIT(QUES_POW_CHANB_THREE),
    STATUS_BIT(QUES_POW_UPPER_ONE), STATUS_BIT(QUES_POW_LOWER_ONE),
    STATUS_BIT(QUES_POW_UPPER_BOTTOM_ONE), STATUS_BIT(QUES_POW_LOWER_BOTTOM_ONE),
    STATUS_BIT(OPER_LLF_SUMM_THREE), STATUS_BIT(OPER_LLF_SUMM_FOUR),
    STATUS_BIT(OPER_LLF_SUMM_FIVE), STATUS_BIT(OPER_LLF_SUMM_SIX),
    STATUS_BIT(OPER_ULF_SUMM_THREE), STATUS_BIT(OPER_ULF_SUMM_FOUR),
    STATUS_BIT(OPER_ULF_SUMM_FIVE), STATUS_BIT(OPER_ULF_SUMM_SIX),
    Row{HAP_OPERATION_COMPLETE, HRSCPI_LATCH_EVENT, 0, &BIT_stdOperationComplete},
    Row{HAP_POWER_ON, HRSCPI_LATCH_EVENT, 0, &BIT_stdPowerOn},
    Row{HAP_ERROR_QUEUE_NOT_EMPTY_SET, HRSCPI_SET_CONDITION, 0, &BIT_ERROR_QUEUE_BIT},
    Row{HAP_ERROR_QUEUE_NOT_EMPTY_CLR, HRSCPI_CLEAR_CONDITION, 0, &BIT_ERROR_QUEUE_BIT},
    Row{HAP_DUMMY_HAPPENING, HRSCPI_SET_CONDITION, 0, &BIT_DUMMY_ONE},

    // error rows
    ERROR_ROW(hap_cmdGenError, -100, "Command error"),
    ERROR_ROW(hap_invalidChar, -101, "Invalid character"),
    ERROR_ROW(hap_badNonDType, -101, "Invalid character"),
    ERROR_ROW(hap_syntax, -102, "Syntax error"),
    ERROR_ROW(hap_badMessageSep, -103, "Invalid separator"),
    ERROR_ROW(hap_wrongParamType, -104, "Data type error"),
    ERROR_ROW(hap_GETNotAllowed, -105, "GET not allowed"),
    ERROR_ROW(hap_tooManyParameters, -108, "Parameter not allowed"),
    ERROR_ROW(hap_tooFewParameters, -109, "Missing parameter"),
    ERROR_ROW(hap_IDTooLong, -112, "Program mnemonic too long"),
    ERROR_ROW(hap_treePathInvalid, -113, "Undefined header"),
    ERROR_ROW(hap_headerNotFound, -113, "Undefined header"),
    ERROR_ROW(hap_subopOutOfRange, -114, "Header suffix out of range"),
    ERROR_ROW(HAP_HEADER_SUFFIX_OUT_OF_RANGE, -114, "Header suffix out of range"),
    ERROR_ROW(hap_numericDataError, -120, "Numeric data error"),
    ERROR_ROW(hap_badNonDDigit, -121, "Invalid character in number"),
    ERROR_ROW(hap_badDecimal, -121, "Invalid character in number"),
    ERROR_ROW(hap_exponentTooLarge, -123, "Exponent too large"),
    ERROR_ROW(hap_decimalTooLong, -124, "Too many digits"),
    ERROR_ROW(hap_numericNotAllowed, -128, "Numeric data not allowed"),
    ERROR_ROW(hap_badSuffix, -131, "Invalid suffix"),
    ERROR_ROW(hap_suffixTooLong, -134, "Suffix too long"),
    ERROR_ROW(hap_suffixNotAllowed, -138, "Suffix not allowed"),
    ERROR_ROW(hap_charDataNotAllowed, -148, "Character data not allowed"),
    ERROR_ROW(hap_stringTooLong, -150, "String data error"),
    ERROR_ROW(hap_stringInvalid, -151, "Invalid string data"),
    ERROR_ROW(hap_stringNotAllowed, -158, "String data not allowed"),
    ERROR_ROW(hap_badBlock, -161, "Invalid block data"),
    ERROR_ROW(hap_blockNotAllowed, -168, "Block data not allowed"),
    ERROR_ROW(hap_exprTooLong, -170, "Expression error"),
    ERROR_ROW(hap_exprCharInvalid, -171, "Invalid expression"),
    ERROR_ROW(hap_exprInvalid, -171, "Invalid expression"),
    ERROR_ROW(hap_exprNotAllowed, -178, "Expression data not allowed"),
    ERROR_ROW(hap_validOnlyInsideMacro, -181, "Invalid outside macro definition"),
    ERROR_ROW(hap_invalidWithinMacro, -183, "Invalid inside macro definition"),
    ERROR_ROW(hap_execGenError, -200, "Execution error"),
    ERROR_ROW(HAP_TRIG_IGNORED, -211, "Trigger ignored"),
    ERROR_ROW(HAP_INIT_IGNORED, -213, "Init ignored"),
    ERROR_ROW(HAP_TRIG_DEADLOCK, -214, "Trigger deadlock"),
    ERROR_ROW(HAP_PARAMETER_ERROR, -220, "Parameter error"),
    ERROR_ROW(HAP_SETTINGS_CONFLICT, -221, "Settings conflict"),
    ERROR_ROW(HAP_settingsConflict, -221, "Settings conflict"),
    ERROR_ROW(hap_numericOverflow, -222, "Data out of range"),
    ERROR_ROW(hap_argOutOfRange, -222, "Data out of range"),
    ERROR_ROW(hap_tooMuchData, -223, "Too much data"),
    ERROR_ROW(hap_illegalParmValue, -224, "Illegal parameter value"),
    ERROR_ROW(hap_enumNotFound, -224, "Illegal parameter value"),
    ERROR_ROW(HAP_LISTS_NOT_SAME_LENGTH, -226, "Lists not same length"),
    ERROR_ROW(HAP_DATA_CORRUPT_OR_STALE, -230, "Data corrupt or stale"),
    ERROR_ROW(HAP_DATA_QUESTIONABLE, -231, "Data questionable"),
    ERROR_ROW(HAP_INVALID_FORMAT, -232, "Invalid format"),
    ERROR_ROW(HAP_HARDWARE_MISSING, -241, "Hardware missing"),
    ERROR_ROW(HAP_FILE_NAME_NOT_FOUND, -256, "File name not found"),
    ERROR_ROW(HAP_FILE_NAME_ERROR, -257, "File name error"),
    ERROR_ROW(hap_macroExecError, -272, "Macro execution error"),
    ERROR_ROW(hap_badMacroName, -273, "Illegal macro label"),
    ERROR_ROW(hap_macroRecursion, -276, "Macro recursion error"),
    ERROR_ROW(hap_cantRedefineMacro, -277, "Macro redefinition not allowed"),
    ERROR_ROW(hap_macroNotFound, -278, "Macro header not found"),
    ERROR_ROW(hap_MCATBadLanguage, -310, "System error"),
    ERROR_ROW(hap_SCUMInvalidHandle, -310, "System error"),
    ERROR_ROW(hap_SCUMDivByZero, -310, "System error"),
    ERROR_ROW(hap_SCUMISReadFail, -310, "System error"),
    ERROR_ROW(hap_SCUMSystemError, -310, "System error"),
    ERROR_ROW(hap_fail, -310, "System error"),
    ERROR_ROW(hap_systemError, -310, "System error"),
    ERROR_ROW(hap_formatterError, -310, "System error"),
    ERROR_ROW(hap_noCharTable, -310, "System error"),
    ERROR_ROW(hap_calMemoryLost, -313, "Calibration memory lost"),
    ERROR_ROW(hap_savRclMemoryLost, -314, "Save/recall memory lost"),
    ERROR_ROW(hap_configMemoryLost, -315, "Configuration memory lost"),
    ERROR_ROW(hap_storageFault, -320, "Storage fault"),
    ERROR_ROW(hap_FPOutOfMemory, -321, "Out of memory"),
    ERROR_ROW(hap_outOfMemory, -321, "Out of memory"),
    ERROR_ROW(HAP_SELF_TEST_FAIL, -330, "Self-test failed"),
    ERROR_ROW(hap_queryGenError, -400, "Query error"),
    ERROR_ROW(hap_interrupted, -410, "Query INTERRUPTED"),
    ERROR_ROW(hap_unterminated, -420, "Query UNTERMINATED"),
    ERROR_ROW(hap_deadlocked, -430, "Query DEADLOCKED"),
    ERROR_ROW(hap_responseNotAllowed, -440, "Query UNTERMINATED after indefinite response"),
};
#undef STATUS_BIT
#undef ERROR_ROW

constexpr size_t happeningCount = std::size(rows);
// The status part is 44 STATUS_BIT uses of three rows each, 132, plus five single rows. Adding one
// status bit thus raises the total by three, to 220, and one error raises it by one; the number
// and the message both need updating.
static_assert(happeningCount == 217, "137 status rows and 80 error rows");

// Works on a copy because rows is constant, and runs entirely in the compiler, which needs the
// constexpr std::sort of C++20. The sort is not stable, but that does not matter since equal codes
// are rejected below. The order is by signed value, so negative codes would come first.
constexpr auto sortedRows = [] {
  std::array<Row, happeningCount> a{};
  std::copy(std::begin(rows), std::end(rows), a.begin());
  std::sort(a.begin(), a.end(), [](const Row& x, const Row& y) { return x.code < y.code; });
  return a;
}();

// Comparing neighbours is enough because sorting puts equal codes side by side; it would miss
// duplicates if applied to the unsorted rows.
constexpr bool codesUnique() {
  // Starts at 1 because each step looks back at i - 1.
  for (size_t i = 1; i < happeningCount; ++i)
    if (sortedRows[i - 1].code == sortedRows[i].code) return false;
  return true;
}
// Duplicates break the build here, so a lookup by code has exactly one possible result.
static_assert(codesUnique(), "no happening code twice");

// Each action has a null next, so a happening coming from this table triggers a single action.
// Position i matches sortedRows[i], and the entries below rely on that.
constexpr auto actions = [] {
  std::array<HrScpi_Action, happeningCount> a{};
  for (size_t i = 0; i < happeningCount; ++i)
    a[i] = HrScpi_Action{nullptr, sortedRows[i].kind, sortedRows[i].number, sortedRows[i].ref};
  return a;
}();

// Pairs each code with the action at the same position. The stored address is a valid compile-time
// constant because actions is a namespace-scope object and not a local one.
constexpr auto entries = [] {
  std::array<HrScpi_HapEntry, happeningCount> e{};
  for (size_t i = 0; i < happeningCount; ++i) e[i] = HrScpi_HapEntry{sortedRows[i].code, 0, &actions[i]};
  return e;
}();

// The info record expects an array of pointers to entries rather than the entries themselves, so
// this adds that level and keeps the ascending order of codes.
constexpr auto entryTable = [] {
  std::array<const HrScpi_HapEntry*, happeningCount> t{};
  for (size_t i = 0; i < happeningCount; ++i) t[i] = &entries[i];
  return t;
}();

// 312 stands for the 3.12 shown in shr_ident. shr_open returns null for a table of another major
// version, so this value must follow the record layout the reporter was built for.
int info_version(const void*) { return 312; }

}  // namespace

// Values are matched to fields by position, so a reordered or inserted field in HrScpi_InfoData
// must be mirrored here. The limits interact: a text store of 1024 gives a ring of 1023
// characters, which holds at most seven explanations of the full 140, although 30 errors can be
// queued. With a full queue, about 34 characters are available per error on average. The final 1
// makes the reporter keep status-byte bit 2 in step with the queue.
const HrScpi_InfoData inst_shrInfo = {
    {info_version, nox_infoFail},
    static_cast<uint16_t>(happeningCount),
    entryTable.data(),
    140,    // longest explanation
    1024,   // text store
    30,     // queued errors
    registerCount,
    registerTable,
    &REG_STATUS_BYTE,
    &REG_stdEventStatus,
    1,
};

// Constant pointer to the record, in the form that shr_open takes as its info argument.
const HrScpi_InfoData* const inst_shr = &inst_shrInfo;
