// The driver interface's fixed numbers and texts: error texts, operation names, the slot order
// of the operation table and the head.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "src/noxdrvr/drvrcore/src/drvr.h"

namespace {

TEST(DrvrInterface, ErrorTextsReportedOrNot) {
  struct Row {
    int32_t error;
    const char* text;
  };
  const Row rows[] = {
      {1, "syntax error"},           {-2, "disconnect error"},
      {7, "invalid driver handle"},  {8, "operation not supported"},
      {-9, "out of resources"},      {11, "device locked by different link"},
      {15, "I/O timeout"},           {24, "I/O aborted, EOF terminate"},
      {29, "channel already established"}, {32, "device clear occurred"},
      {35, "interrupted error"},     {10, "unknown critical error"},
      {36, "unknown critical error"}, {0, "unknown critical error"},
      {41, "unknown critical error"}, {-100, "unknown critical error"},
  };
  for (const Row& r : rows) EXPECT_STREQ(drvr_errorText(r.error), r.text) << r.error;
  EXPECT_EQ(DRVR_ERR_NUM(-DRVR_ERR_DEADLOCK), 33);
}

TEST(DrvrInterface, OperationNames) {
  struct Row {
    int32_t op;
    const char* name;
  };
  const Row rows[] = {
      {1, "open"},
      {DRVROP_CONTROL_BASE + ioc_eof_terminate, "ioc_eof_terminate"},
      {DRVROP_CONTROL_BASE + ioc_flush_output, "ioc_flush_output"},
      {DRVROP_CONTROL_BASE + ioc_cmd_extension, "ioc_cmd_extension"},
      {DRVROP_STATUS_BASE + ios_ipaddr, "ios_ipaddr"},
      {DRVROP_STATUS_BASE + ios_cmd_extension, "ios_cmd_extension"},
      {93, "spollEnSet"}, {99, "mepe_interrupted"}, {100, "driver routine"},
      {0, ""}, {7, ""}, {48, ""}, {101, ""}, {DRVROP_COUNT, ""},
  };
  for (const Row& r : rows) EXPECT_STREQ(drvr_operationName(r.op), r.name) << r.op;
}

TEST(DrvrInterface, TableAndHeadLayout) {
  EXPECT_EQ(sizeof(Drvr_Vectors), 17 * sizeof(void (*)()));
  EXPECT_EQ(offsetof(Drvr_Vectors, getChar), 2 * sizeof(void (*)()));
  EXPECT_EQ(offsetof(Drvr_Vectors, control), 10 * sizeof(void (*)()));
  EXPECT_EQ(offsetof(Drvr_Vectors, spollEnRead), 16 * sizeof(void (*)()));
  EXPECT_EQ(offsetof(Drvr_Handle, getChar), 0u);
  EXPECT_EQ(offsetof(Drvr_Handle, layerContext), 2 * sizeof(void*));
  EXPECT_EQ(offsetof(Drvr_Handle, getFunction), 6 * sizeof(void*));
  EXPECT_STREQ(drvr_lexNames[LEX_EOF - LEX_END], "LEX_EOF");
  EXPECT_STREQ(drvr_lexNames[LEX_PROCINTR - LEX_END], "LEX_PROCINTR");
  EXPECT_EQ(DRVRSTATE_MEPECOND, DRVRSTATE_DEADLOCK | DRVRSTATE_INTERRUPTED | DRVRSTATE_UNTERM);
}

}  // namespace
