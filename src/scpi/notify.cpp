#include "src/scpi/notify.h"

#include "framework/happenings.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"
#include "src/noxdrvr/gpib/qxib.h"
#include "src/scpi/status_init.h"

std::atomic<uint8_t> interface_error{0};

void errorNotify(HrScpiHandle*, int16_t notEmpty, void*) {
  interface_error = notEmpty != 0 ? 1 : 0;
  status_report(notEmpty != 0 ? HAP_ERROR_QUEUE_NOT_EMPTY_SET : HAP_ERROR_QUEUE_NOT_EMPTY_CLR);
}

void scpi_cleanup(int) {
  Qxib_Handle* const gpib = qxib_stream.load();
  Drvr_Handle* const stream = gpib != nullptr ? &gpib->head : nullptr;
  if (stream != nullptr && stream->vectors != nullptr && stream->vectors->close != nullptr)
    stream->vectors->close(stream);
}

int qxib_getStatus() { return 0; }

int qxib_isRemote(int) { return 0; }
