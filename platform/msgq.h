// Message queues of fixed-length slots.
// msgQSend copies the message in; MSG_PRI_URGENT puts it at the head. msgQReceive copies the
// oldest message out (at most maxNBytes) and returns its length. Both wait with a tick time-out
// for room or for a message, and release a held task or interrupt lock while blocked. From
// interrupt context only NO_WAIT is allowed. Deleting a queue wakes every blocked sender and
// receiver with ERROR and S_objLib_OBJ_DELETED.
#pragma once
#include "platform/vxtypes.h"

struct msg_q;
using MSG_Q_ID = msg_q*;

constexpr int MSG_Q_FIFO = 0x00;
constexpr int MSG_Q_PRIORITY = 0x01;
constexpr int MSG_PRI_NORMAL = 0;
constexpr int MSG_PRI_URGENT = 1;

MSG_Q_ID msgQCreate(int maxMsgs, int maxMsgLength, int options);
STATUS msgQDelete(MSG_Q_ID q);
// ERROR with S_msgQLib_INVALID_MSG_LENGTH when nBytes exceeds the slot length.
STATUS msgQSend(MSG_Q_ID q, const char* buffer, UINT nBytes, int timeout, int priority);
// Bytes copied, or ERROR.
int msgQReceive(MSG_Q_ID q, char* buffer, UINT maxNBytes, int timeout);
int msgQNumMsgs(MSG_Q_ID q);
