// Driver interface helpers that callers use for diagnostic printing.
#include <gtest/gtest.h>

#include "src/noxdrvr/drvrcore/src/drvr.h"

namespace {

TEST(DrvrInterfaceNames, PseudoCharacterNamesOnlyForPseudoCharacters) {
  struct Row {
    int32_t value;
    const char* name;  // null: not a pseudo-character
  };
  const Row rows[] = {
      {LEX_END, "LEX_END"},   {LEX_NL_END, "LEX_NL_END"}, {LEX_DCAS, "LEX_DCAS"},
      {LEX_EOF, "LEX_EOF"},   {LEX_PROCINTR, "LEX_PROCINTR"},
      {255, nullptr},         {264, nullptr},             {266, nullptr},
      {LEX_INVALID_CHAR, nullptr}, {-1, nullptr},         {0, nullptr},
  };
  for (const Row& r : rows) {
    if (r.name)
      EXPECT_STREQ(drvr_lexName(r.value), r.name) << r.value;
    else
      EXPECT_EQ(drvr_lexName(r.value), nullptr) << r.value;
  }
}

TEST(DrvrInterfaceNames, OperationNumbersOfControlAndStatusCodesFollowTheCodes) {
  // Every named control/status code's operation number prints the code's own name.
  struct Row {
    int32_t op;
    const char* name;
  };
  const Row rows[] = {
      {DRVROP_CONTROL_BASE + ioc_clear_input, "ioc_clear_input"},
      {DRVROP_CONTROL_BASE + ioc_reset_driver, "ioc_reset_driver"},
      {DRVROP_STATUS_BASE + ios_inbuff_count, "ios_inbuff_count"},
      {DRVROP_STATUS_BASE + ios_telnet_echo_mode, "ios_telnet_echo_mode"},
      // Status extension codes past the command-extension marker have no names of their own.
      {DRVROP_STATUS_BASE + ios_dma_direction, ""},
  };
  for (const Row& r : rows) EXPECT_STREQ(drvr_operationName(r.op), r.name) << r.op;
  EXPECT_STREQ(drvr_operationName(-5), "");
}

}  // namespace
