// The record interpreter: runs one op list of menu, key and active-function records.
#include <atomic>

#include "framework/fpanel/fp2.h"

namespace {

// Held as an object, not a literal, because the handle methods take the mode by pointer.
const uint8_t tablesMode = FP2_USE_TABLES;

// An attribute word: the value, or the result of its value routine when the mode has its bit.
uint32_t attribute(Fp2_Handle* h, Fp2_MenuHandle* menu, uint8_t mode, uint8_t mask,
                   const Fp2_Attr& a) {
  // Each bit is tested on its own, so one record can mix both forms: with mode 6, mask 2 runs the
  // routine while mask 1 returns a.value. A set bit with no execRet hook or no routine gives 0,
  // not a.value.
  if ((mode & mask) == 0) return a.value;
  if (h->execRet == nullptr || a.routine == nullptr) return 0;
  return h->execRet(h, menu, a.routine);
}

// A null message pointer gives null text, which setEnumLabel takes as a request for the entry's
// own text. h->mcat is used unchecked here, so the label and help ops test it before they call.
const char* textOf(Fp2_Handle* h, const Fp2_MessPtr* message) {
  if (message == nullptr) return nullptr;
  return h->mcat->getMessage(h->mcat, *message);
}

}  // namespace

// *node is the caller's cursor: it moves on after each record that succeeds, is null once the list
// is done, and stays on a record that failed. A result op stores into *result and the list goes
// on, so the last one wins; without such an op *result keeps the value the caller gave it.
HapCode fp2_interpret(Fp2_Handle* h, const Fp2_OpNode** node, Fp2_MenuHandle* menu,
                      uint32_t* result) {
  // An empty list answers hap_keyIgnored, so a caller can tell a key with nothing to run from one
  // whose list succeeded.
  if (node == nullptr || *node == nullptr) return hap_keyIgnored;
  Fp2_AFHandle* af = h->af;
  HapCode r = hap_OK;
  while (*node != nullptr) {
    const Fp2_OpNode* n = *node;
    // Picked up before the switch so that fp2_opBranch can replace it with one of its two arms.
    const Fp2_OpNode* next = n->next;
    switch (n->op) {
      case fp2_opSelect:
        // This break leaves only the switch; the test of r below it is what ends the list. The
        // other ops refuse a null handle or operand the same way.
        if (af == nullptr) { r = hap_FPBadKeyAction; break; }
        af->fpa_selectAF(af, n->u.af.af, FP2_ROLES_ALL, &tablesMode);
        break;
      case fp2_opSetEnum:
        if (af == nullptr || n->u.setEnum.entry == nullptr) { r = hap_FPBadKeyAction; break; }
        r = af->fpa_setUInt32(af, n->u.setEnum.af, n->u.setEnum.entry->value, &tablesMode);
        break;
      case fp2_opSetFloat:
        if (af == nullptr) { r = hap_FPBadKeyAction; break; }
        r = af->fpa_setFloat64(af, n->u.setFloat.af, n->u.setFloat.value, nullptr, &tablesMode);
        break;
      case fp2_opStepDown:
      case fp2_opStepUp:
        if (af == nullptr) { r = hap_FPBadKeyAction; break; }
        r = af->fpa_stepAF(af, n->u.af.af, n->op == fp2_opStepUp ? 1 : -1, &tablesMode);
        break;
      case fp2_opToggle: {
        if (af == nullptr) { r = hap_FPBadKeyAction; break; }
        // The value read is changed in place and written back. 0 becomes 1 and any other value
        // becomes 0; a failed read skips the write, and its code ends the list.
        Fp2_Value v{};
        v.v.kind = se_dtBoolean;
        v.v.lead.boolValue = 0;
        r = af->fpa_getValue(af, n->u.af.af, &v, &tablesMode);
        if (r == hap_OK) {
          v.v.lead.boolValue = v.v.lead.boolValue == 0 ? 1 : 0;
          r = af->fpa_setValue(af, n->u.af.af, &v, nullptr, &tablesMode);
        }
        break;
      }
      case fp2_opBranch:
        if (h->execRet == nullptr || n->u.branch.routine == nullptr) {
          r = hap_FPBadKeyAction;
          break;
        }
        // The chosen arm may be null, which ends the list with hap_OK.
        next = h->execRet(h, menu, n->u.branch.routine) != 0 ? n->u.branch.a : n->u.branch.b;
        break;
      case fp2_opKey:
        if (af == nullptr) { r = hap_FPBadKeyAction; break; }
        af->fpa_key(af, n->u.key.code, n->u.key.source);
        break;
      case fp2_opKnob:
        if (af == nullptr || h->stream == nullptr) { r = hap_FPBadKeyAction; break; }
        af->fpa_knob(af, h->stream->getChar(h->stream));
        break;
      case fp2_opStepKey:
        if (af == nullptr) { r = hap_FPBadKeyAction; break; }
        af->fpa_stepKey(af, n->u.count.value);
        break;
      case fp2_opExecute:
        if (h->execute == nullptr || n->u.action.routine == nullptr) {
          r = hap_FPBadKeyAction;
          break;
        }
        h->execute(h, menu, n->u.action.routine);
        break;
      case fp2_opShiftLock:
        // Lock set goes to mode 0, lock clear to mode 2, so the same record turns the lock on and
        // off.
        h->setKeyMode(h, std::atomic_ref<uint8_t>(h->shiftLock).load() ? 0 : 2);
        break;
      case fp2_opHelp: {
        if (h->help.function == nullptr || h->mcat == nullptr) { r = hap_FPBadKeyAction; break; }
        const char* text = textOf(h, n->u.message.message);
        // With no text the help function is not called and the op still succeeds.
        if (text) reinterpret_cast<Fp2_HelpFn>(h->help.function)(text, h->help.argument);
        break;
      }
      case fp2_opShift:
        h->setKeyMode(h, 1);
        break;
      case fp2_opEnumLabel: {
        if (h->mcat == nullptr || menu == nullptr) { r = hap_FPBadKeyAction; break; }
        const Fp2_OpEnumLabel& o = n->u.enumLabel;
        // Mask 4 pairs with attr[3] and mask 8 with attr[2], the reverse of the value label below.
        // setEnumLabel uses a8 for the selected entry while setValueLabel uses a4 for the active
        // function, so attr[2] is the "on" attribute in both records. C++ does not fix the order
        // in which arguments are evaluated, so the value routines must not rely on running in
        // sequence.
        menu->setEnumLabel(menu, textOf(h, o.text), o.entry,
                           attribute(h, menu, o.mode, 2, o.attr[1]),
                           attribute(h, menu, o.mode, 4, o.attr[3]),
                           attribute(h, menu, o.mode, 8, o.attr[2]),
                           attribute(h, menu, o.mode, 1, o.attr[0]), o.af, &tablesMode);
        break;
      }
      case fp2_opValueLabel: {
        if (h->mcat == nullptr || menu == nullptr) { r = hap_FPBadKeyAction; break; }
        const Fp2_OpValueLabel& o = n->u.valueLabel;
        menu->setValueLabel(menu, textOf(h, o.text), attribute(h, menu, o.mode, 2, o.attr[1]),
                            attribute(h, menu, o.mode, 4, o.attr[2]),
                            attribute(h, menu, o.mode, 8, o.attr[3]),
                            attribute(h, menu, o.mode, 1, o.attr[0]), o.af, &tablesMode);
        break;
      }
      case fp2_opLabel: {
        if (h->mcat == nullptr || menu == nullptr) { r = hap_FPBadKeyAction; break; }
        const Fp2_OpLabel& o = n->u.label;
        menu->setLabel(menu, textOf(h, o.text), 0, attribute(h, menu, o.mode, 2, o.attr[1]),
                       attribute(h, menu, o.mode, 4, o.attr[2]),
                       attribute(h, menu, o.mode, 1, o.attr[0]));
        break;
      }
      case fp2_opTitle:
        if (h->mcat == nullptr || menu == nullptr) { r = hap_FPBadKeyAction; break; }
        menu->setLabel(menu, textOf(h, n->u.message.message), 0, 0, 0, 0);
        break;
      case fp2_opEnumListLabel: {
        if (h->mcat == nullptr || menu == nullptr) { r = hap_FPBadKeyAction; break; }
        const Fp2_OpEnumListLabel& o = n->u.enumList;
        menu->setEnumListLabel(menu, textOf(h, o.text), o.separator,
                               attribute(h, menu, o.mode, 2, o.attr[1]),
                               attribute(h, menu, o.mode, 4, o.attr[2]),
                               attribute(h, menu, o.mode, 1, o.attr[0]), o.af, &tablesMode);
        break;
      }
      case fp2_opOpenMenu: {
        Fp2_MenuHandle* m = fp2_menuSystem(h, n->u.openMenu.system, menu);
        // Only the operand is tested, not the menu it points to: for a null menu, goTo shows the
        // root.
        if (m == nullptr || n->u.openMenu.menu == nullptr) { r = hap_FPBadKeyAction; break; }
        m->openMenu(m, *n->u.openMenu.menu);
        break;
      }
      case fp2_opPressKey:
      case fp2_opPressShifted: {
        Fp2_MenuHandle* m = fp2_menuSystem(h, n->u.press.system, menu);
        if (m == nullptr) { r = hap_FPBadKeyAction; break; }
        r = m->pressKey(m, n->u.press.position, n->op == fp2_opPressShifted ? 1 : 0);
        break;
      }
      case fp2_opPopLevel:
        if (af == nullptr) { r = hap_FPBadKeyAction; break; }
        af->fpa_popLevel(af);
        break;
      case fp2_opPreviousMenu: {
        Fp2_MenuHandle* m = fp2_menuSystem(h, n->u.system.system, menu);
        if (m == nullptr) { r = hap_FPBadKeyAction; break; }
        m->previousMenu(m);
        break;
      }
      case fp2_opSpecial: {
        if (af == nullptr || n->u.special.record == nullptr) { r = hap_FPBadKeyAction; break; }
        const Fp2_SpecialData* record = *n->u.special.record;
        if (af->info && af->info->resolver) {
          // Starts as the record itself, and is used only when the resolver answers hap_OK;
          // otherwise the unmapped record is built.
          const void* mapped = record;
          if (af->info->resolver->resolve(af->info->resolver, record, 0, &mapped) == hap_OK)
            record = static_cast<const Fp2_SpecialData*>(mapped);
        }
        // fop and buffer share this block, so both are still alive while fpa_evaluate runs.
        Fp2_FunctionOp fop{};
        int16_t buffer[16] = {};
        r = fp2u_buildSfunFOP(&fop, record, af, buffer, &tablesMode);
        if (r == hap_OK) r = af->fpa_evaluate(af, &fop, nullptr);
        break;
      }
      case fp2_opEditStepSize:
        if (af == nullptr) { r = hap_FPBadKeyAction; break; }
        af->fpa_editStepSize(af, FP2_ROLES_ALL, &tablesMode);
        break;
      case fp2_opTermKey:
        if (af == nullptr) { r = hap_FPBadKeyAction; break; }
        af->fpa_termKey(af, static_cast<uint8_t>(n->u.term.code),
                        n->u.term.suffix ? *n->u.term.suffix : nullptr);
        break;
      case fp2_opResultRoutine:
        if (result == nullptr || h->execRet == nullptr) { r = hap_FPBadKeyAction; break; }
        *result = h->execRet(h, menu, n->u.routine.routine);
        break;
      case fp2_opResultValue:
        if (result == nullptr) { r = hap_FPBadKeyAction; break; }
        *result = n->u.value.value;
        break;
      default:
        r = hap_FPBadKeyAction;
    }
    // Returning before *node is advanced is what leaves the cursor on the failed record.
    if (r != hap_OK) return r;
    *node = next;
  }
  return r;
}
