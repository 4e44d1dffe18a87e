/*
 * Keeps two tables of animated icons, one indexed by type and measurement position, the other by
 * type and trace-control window. A slot is filled on the first request and later requests rewind
 * the same icon, so two users of one slot share its frame counter. Callers advance an icon through
 * its own next pointer and draw the character it returns.
 */
#include "src/display/iconfactory.h"

#include <cstring>
#include <new>

#include "src/display/AssertErrorReport/AssertErrorReport.h"

namespace {
const char kSequence0[] = {0x27, 0x22, 0x23, 0};
const char kSequence1[] = {0x26, 0x24, 0x25, 0};
const char* const kSequences[2] = {kSequence0, kSequence1};

animatedIcon* animatedIcons[2][4];
animatedIcon* traceCtrlAnimatedIcons[2][3];

animatedIcon* makeIcon(int32_t type) {
  animatedIcon* icon = new (std::nothrow) animatedIcon{};
  if (icon == nullptr) {
    handle_assert_error("this_inst != NULL", __FILE__, __LINE__);
    return nullptr;
  }
  icon->type = type;
  icon->sequence = kSequences[type];
  icon->next = icon_next;
  icon->restart = icon_restart;
  // Restart reads the sequence, so both pointers above it must already be set.
  icon->restart(icon);
  return icon;
}

// The reference points into the table itself: after a failed allocation the slot stays null and
// the next request tries again.
animatedIcon* fromTable(animatedIcon*& entry, int32_t type, const char* assertion) {
  if (entry == nullptr)
    entry = makeIcon(type);
  else
    entry->restart(entry);
  if (entry == nullptr) handle_assert_error(assertion, __FILE__, __LINE__);
  return entry;
}
}  // namespace

char icon_restart(animatedIcon* icon) {
  icon->frame = 0;
  return icon->sequence[0];
}

char icon_next(animatedIcon* icon) {
  ++icon->frame;
  if (icon->frame <= std::strlen(icon->sequence)) return icon->sequence[icon->frame];
  return icon->restart(icon);
}

animatedIcon* iconFactory_createIcon(int32_t iconType, int32_t window) {
  if (iconType < 0 || iconType > 1 || window < 0 || window > 3) {
    handle_assert_error("0", __FILE__, __LINE__);
    return nullptr;
  }
  return fromTable(animatedIcons[iconType][window], iconType, "animatedIcons[iconType][window]");
}

animatedIcon* iconFactory_createIconForTraceCtrl(int32_t iconType, int32_t window) {
  if (iconType < 0 || iconType > 1 || window < 0 || window > 2) {
    handle_assert_error("0", __FILE__, __LINE__);
    return nullptr;
  }
  return fromTable(traceCtrlAnimatedIcons[iconType][window], iconType,
                   "traceCtrlAnimatedIcons[iconType][window]");
}
