/*
 * Forwards two node operations to the display engine under other names.
 */
#include "gui/widgets/tamsel_ds.h"

INT16 dsRaise(INT16 tag) { return dsraise(tag); }

namespace tamsel {
INT16 show(INT16 tag) { return dsshow(tag); }
}  // namespace tamsel
