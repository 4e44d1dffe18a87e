// Status reporting of the instrument, its channels and its windows: each event code becomes a
// happening of the SCPI status reporter (hrScpiHandle). A code outside the tables is an internal
// error (assertion). Without a reporter nothing is reported.
#pragma once
#include "framework/happenings.h"

// A status event: 200-232, or a happening code that reports as itself.
using StatusEventCode = int;

// HAP_OPERATION_COMPLETE, HAP_ERROR_QUEUE_NOT_EMPTY_SET/_CLR and HAP_POWER_ON as themselves;
// 214 a front-panel key press (DEV 14 event); 215 a self-test result (QUES 9 event).
void status_report(StatusEventCode code);
// Channel 0 (A) or 1 (B): codes 200-213, 220-223, 226, 227 and 232.
void status_report_channel(StatusEventCode code, int channel);
// Window 0-3: HAP_DATA_CORRUPT_OR_STALE, 224, 225 and 228-231.
void status_report_window(StatusEventCode code, int window);
