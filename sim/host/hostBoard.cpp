/*
 * Ties the board's devices together: the constructor does the wiring that needs no mapping, map()
 * brings the devices onto the bus and unmap() takes them off in the reverse order.
 */
#include "sim/host/hostBoard.h"

namespace sim {

HostBoard::HostBoard(const Settings& settings)
    : processor_(settings.processor),
      config_(settings.configWord),
      flash_(settings.flash),
      fsFlash_(settings.fsFlash) {
  pub_.gate(&fpga_);
  ocm_.setLogLimit(0);  // plain memory to the firmware: no access log
  // Both UARTs run from the processor clock divided by chip control register 0's divisor field.
  auto uartClock = [this] {
    const UINT32 cr0 = processor_.dcrRead(DCR_CPC0_CR0);
    // A field of 0 divides by 1; a register value of 0x3E holds 31 and divides by 32.
    return processor_.coreHz() / (((cr0 >> 1) & 0x7F) + 1);
  };
  uart0_.setClockSource(uartClock);
  uart1_.setClockSource(uartClock);
  uart0_.connectInterrupt(0);
  uart1_.connectInterrupt(1);
}

HostBoard::~HostBoard() { unmap(); }

STATUS HostBoard::map() {
  if (processor_.claim() != OK || gpio_.map() != OK || config_.map() != OK || bridge_.map() != OK ||
      emac_.map() != OK || fpga_.map(gpio_) != OK || flash_.map() != OK ||
      fsFlash_.map() != OK || ocm_.map(OCM_BASE, OCM_SIZE) != OK || uart0_.map() != OK ||
      uart1_.map() != OK || pub_.map() != OK) {
    // This walks the whole list, so each device's unmap must accept a device that never got
    // mapped.
    unmap();
    return ERROR;
  }
  gpib_.attach(fpga_);
  return OK;
}

void HostBoard::unmap() {
  gpib_.detach();
  pub_.unmap();
  uart1_.unmap();
  uart0_.unmap();
  ocm_.unmap();
  // Flushed while still mapped, before the device goes away.
  fsFlash_.flush();
  fsFlash_.unmap();
  flash_.flush();
  flash_.unmap();
  fpga_.unmap();
  emac_.unmap();
  bridge_.unmap();
  config_.unmap();
  gpio_.unmap();
  processor_.release();
}

}  // namespace sim
