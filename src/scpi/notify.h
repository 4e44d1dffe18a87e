// What the SCPI measurement layer answers of the remote-control side: the error/event queue
// becoming empty or non-empty, the GPIB stream's close at clean-up, the sensor code's questions.
#pragma once
#include <atomic>
#include <cstdint>

struct HrScpiHandle;

// 1 while the SCPI error/event queue holds an entry; the front-panel error annunciator follows it.
extern std::atomic<uint8_t> interface_error;  // the display task reads it

// Registered on the reporter as "errorNotify" (user data 0): a non-zero flag sets
// interface_error and the queue bit (HAP_ERROR_QUEUE_NOT_EMPTY_SET), zero clears both.
void errorNotify(HrScpiHandle* handle, int16_t notEmpty, void* userData);
// The application clean-up: closes the system's GPIB stream (qxib_stream) when one is open.
void scpi_cleanup(int status);
// Fixed answers the sensor code relies on: status 0, never remote.
int qxib_getStatus();
int qxib_isRemote(int unused);
