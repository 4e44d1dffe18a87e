/*
 * Checks message queues for delivery order, length limits, blocking and the effect of deletion on
 * waiting tasks. The simple cases run in one task with NO_WAIT, so a call that cannot be served
 * returns ERROR at once and leaves its reason in errno. The blocking cases spawn a second task
 * that stores its result in the test's own locals, and the test waits for that task to end before
 * it checks the final result.
 */
#include "platform/msgq.h"
#include "platform/tasks.h"
#include "platform/tests/kernel_fixture.h"

#include <atomic>
#include <cstring>
#include <string>

namespace {

// A failure becomes the text "<error>", so one comparison covers both status and content. The 32
// bytes exceed the longest message of the queues read through here, 16, so nothing is cut.
std::string receive(MSG_Q_ID q, int timeout = NO_WAIT) {
  char buf[32];
  const int n = msgQReceive(q, buf, sizeof buf, timeout);
  return n < 0 ? std::string("<error>") : std::string(buf, static_cast<size_t>(n));
}

TEST(MessageQueues, UrgentMessageGoesFirst) {
  MSG_Q_ID q = msgQCreate(4, 16, MSG_Q_FIFO);
  ASSERT_NE(nullptr, q);
  ASSERT_EQ(OK, msgQSend(q, "one", 3, NO_WAIT, MSG_PRI_NORMAL));
  ASSERT_EQ(OK, msgQSend(q, "two", 3, NO_WAIT, MSG_PRI_NORMAL));
  ASSERT_EQ(OK, msgQSend(q, "now", 3, NO_WAIT, MSG_PRI_URGENT));
  EXPECT_EQ(3, msgQNumMsgs(q));
  EXPECT_EQ("now", receive(q));
  EXPECT_EQ("one", receive(q));
  EXPECT_EQ("two", receive(q));
  EXPECT_EQ("<error>", receive(q));
  EXPECT_EQ(S_objLib_OBJ_UNAVAILABLE, errnoGet());
  msgQDelete(q);
}

TEST(MessageQueues, LengthIsCheckedAndLongMessagesAreCutToTheBuffer) {
  MSG_Q_ID q = msgQCreate(2, 8, MSG_Q_FIFO);
  EXPECT_EQ(ERROR, msgQSend(q, "123456789", 9, NO_WAIT, MSG_PRI_NORMAL));
  EXPECT_EQ(S_msgQLib_INVALID_MSG_LENGTH, errnoGet());
  // Exactly the maximum length, 8, is accepted where 9 was refused.
  ASSERT_EQ(OK, msgQSend(q, "12345678", 8, NO_WAIT, MSG_PRI_NORMAL));
  char small[4];
  // The result is the number of bytes copied, 4, not the 8 that were sent.
  EXPECT_EQ(4, msgQReceive(q, small, sizeof small, NO_WAIT));
  EXPECT_EQ(0, std::memcmp(small, "1234", 4));
  EXPECT_EQ(nullptr, msgQCreate(0, 8, MSG_Q_FIFO));
  msgQDelete(q);
}

TEST(MessageQueues, FullQueueBlocksSenderUntilThereIsRoom) {
  MSG_Q_ID q = msgQCreate(1, 8, MSG_Q_FIFO);
  ASSERT_EQ(OK, msgQSend(q, "a", 1, NO_WAIT, MSG_PRI_NORMAL));
  EXPECT_EQ(ERROR, msgQSend(q, "b", 1, NO_WAIT, MSG_PRI_NORMAL));
  EXPECT_EQ(S_objLib_OBJ_UNAVAILABLE, errnoGet());
  // A wait that runs out reports a timeout, while NO_WAIT on the same full queue reports the
  // object as unavailable.
  EXPECT_EQ(ERROR, msgQSend(q, "b", 1, 2, MSG_PRI_NORMAL));
  EXPECT_EQ(S_objLib_OBJ_TIMEOUT, errnoGet());
  // 99 is neither OK nor ERROR, so it shows that the send has not returned yet.
  std::atomic<int> sent{99};
  const int tid = taskSpawnFn("tSender", 100, 0, 0, [&] {
    sent = msgQSend(q, "c", 1, 300, MSG_PRI_NORMAL);
  });
  taskDelay(3);
  EXPECT_EQ(99, sent.load());
  EXPECT_EQ("a", receive(q));
  ASSERT_EQ(OK, taskWaitEnd(tid, 100));
  EXPECT_EQ(OK, sent.load());
  EXPECT_EQ("c", receive(q));
  msgQDelete(q);
}

TEST(MessageQueues, WaitingReceiverGetsTheMessage) {
  MSG_Q_ID q = msgQCreate(2, 8, MSG_Q_PRIORITY);
  std::string got;
  const int tid = taskSpawnFn("tRecv", 100, 0, 0, [&] { got = receive(q, 300); });
  // Gives the receiver time to block, so that the send meets a task already waiting.
  taskDelay(2);
  ASSERT_EQ(OK, msgQSend(q, "hello", 5, NO_WAIT, MSG_PRI_NORMAL));
  ASSERT_EQ(OK, taskWaitEnd(tid, 100));
  EXPECT_EQ("hello", got);
  EXPECT_EQ(0, msgQNumMsgs(q));
  msgQDelete(q);
}

TEST(MessageQueues, DeleteWakesBlockedReceiverAndSender) {
  MSG_Q_ID empty = msgQCreate(1, 8, MSG_Q_FIFO);
  MSG_Q_ID full = msgQCreate(1, 8, MSG_Q_FIFO);
  msgQSend(full, "x", 1, NO_WAIT, MSG_PRI_NORMAL);
  std::atomic<int> recvStatus{99}, recvErrno{0}, sendStatus{99}, sendErrno{0};
  std::atomic<int> started{0};
  const int r = taskSpawnFn("tBlockedRecv", 100, 0, 0, [&] {
    char buf[8];
    ++started;
    recvStatus = msgQReceive(empty, buf, sizeof buf, WAIT_FOREVER);
    // Read inside the task, because errno belongs to the task whose call failed.
    recvErrno = errnoGet();
  });
  const int s = taskSpawnFn("tBlockedSend", 100, 0, 0, [&] {
    ++started;
    sendStatus = msgQSend(full, "y", 1, WAIT_FOREVER, MSG_PRI_NORMAL);
    sendErrno = errnoGet();
  });
  // Both tasks reach their blocking call before the queues go away, even on a loaded machine.
  for (int i = 0; i < 500 && started.load() < 2; ++i) taskDelay(1);
  ASSERT_EQ(2, started.load());
  // The counter goes up just before each blocking call, so it cannot prove that the call was
  // reached; these ticks cover the gap.
  taskDelay(10);
  EXPECT_EQ(OK, msgQDelete(empty));
  EXPECT_EQ(OK, msgQDelete(full));
  ASSERT_EQ(OK, taskWaitEnd(r, 100));
  ASSERT_EQ(OK, taskWaitEnd(s, 100));
  EXPECT_EQ(ERROR, recvStatus.load());
  EXPECT_EQ(S_objLib_OBJ_DELETED, recvErrno.load());
  EXPECT_EQ(ERROR, sendStatus.load());
  EXPECT_EQ(S_objLib_OBJ_DELETED, sendErrno.load());
  // After deletion the old id is refused as an invalid object.
  EXPECT_EQ(ERROR, msgQNumMsgs(empty));
  EXPECT_EQ(S_objLib_OBJ_ID_ERROR, errnoGet());
}

}  // namespace
