// The response buffer of string and block queries: one per task, so connections never share it.
// Block answers that stream (TRACe:DATA?) use it as two halves: one is written out while the
// next chunk is fetched into the other.
#pragma once

constexpr int SCPI_RESP_HALF_SIZE = 1024;
constexpr int SCPI_RESP_STR_SIZE = 2 * SCPI_RESP_HALF_SIZE;
extern thread_local char scpi_resp_str[SCPI_RESP_STR_SIZE];
