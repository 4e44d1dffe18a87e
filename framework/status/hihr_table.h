// The instrument's human-interface reporter table: the advisory and error queues, the history,
// and the one happening it shows (a value out of range).
#pragma once
#include "framework/status/hihr.h"

extern const Hihr_QueueDesc QUE_advisory_q, QUE_error_q, HIST_history;
extern const Hihr_Report REP_outOfRangeReport;
extern const Hihr_Info inst_hihr;
