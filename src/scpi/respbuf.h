// The response buffer of string queries: one per task, so connections never share it.
#pragma once

constexpr int SCPI_RESP_STR_SIZE = 256;
extern thread_local char scpi_resp_str[SCPI_RESP_STR_SIZE];
