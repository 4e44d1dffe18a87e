// The menu system: the soft-key menu shown, the menu history, the labels of the title and the
// soft keys, the highlighted key and the callbacks that draw them.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/fpanel/fp2.h"

const char fp2_msystem_what_str[] = "@(#)NOX Rev: 4.05.02; menu system Rev 3.20";

namespace {

const char revision[] = "3.20";
const uint8_t tablesMode = FP2_USE_TABLES;

int version(void*) { return nox_versionNumber(revision); }

// The lock has to nest: reset holds it while calling goTo, which takes it again and calls
// moveHighlight, which takes it a third time. A semaphore that blocked its own holder would hang
// there.
void lock(Fp2_MenuHandle* h) { os_lockSemaphore(h->lockSem); }
void unlock(Fp2_MenuHandle* h) { os_unlockSemaphore(h->lockSem); }

// These do nothing, and are installed whenever no title, done or key callback is registered, so
// the drawing code can call through those pointers without a null test.
void noTitle(const char*, uint8_t, void*) {}
void noTitleEnhanced(uint8_t, uint32_t, uint32_t, uint32_t, uint32_t, const char*, void*, void*) {}
void noDone(void*) {}
void noKey(int16_t, uint32_t, uint32_t, uint32_t, uint32_t, const char*, void*, void*) {}

// Falls back to the pointer it was given when there is no resolver or the lookup fails; null stays
// null.
Fp2_MenuPtr resolve(Fp2_MenuHandle* h, Fp2_MenuPtr m) {
  if (m && h->info->resolver) {
    const void* out = m;
    if (h->info->resolver->resolve(h->info->resolver, m, 0, &out) == hap_OK)
      return static_cast<Fp2_MenuPtr>(out);
  }
  return m;
}

// list is a by-value parameter, so the interpreter advances this local copy and the menu record is
// untouched. Before an fp2 handle is registered, no list runs.
HapCode runList(Fp2_MenuHandle* h, const Fp2_OpNode* list, uint32_t* result = nullptr) {
  if (h->fp2 == nullptr) return hap_FPBadKeyAction;
  return h->fp2->interpret(h->fp2, &list, h, result);
}

// goTo and back call this after their own unlock, but when goTo or reset unwinds a pending return,
// back runs inside the caller's lock and the callback does too.
void notify(Fp2_MenuHandle* h, int event) {
  if (h->menuChanged.function)
    reinterpret_cast<Fp2_MenuChangedFn>(h->menuChanged.function)(h, event,
                                                                 h->menuChanged.argument);
}

// A key has two levels of pointer, and either can be null. Callers treat an out-of-range position
// and an empty slot alike, as no key.
Fp2_KeyPtr keyAt(const Fp2_MenuData& page, int16_t i) {
  if (i < 0 || i >= page.keyCount || page.keys == nullptr || page.keys[i] == nullptr) return nullptr;
  return *page.keys[i];
}

// These four readers tie each list to the key kinds that carry it: label and action to 2 to 4,
// shifted to 3 and 4, focus to 4. For another kind they return null without reading the field.
const Fp2_OpNode* labelList(Fp2_KeyPtr k) { return k && k->kind >= 2 && k->kind <= 4 ? k->label : nullptr; }
const Fp2_OpNode* actionList(Fp2_KeyPtr k) { return k && k->kind >= 2 && k->kind <= 4 ? k->action : nullptr; }
const Fp2_OpNode* shiftedList(Fp2_KeyPtr k) { return k && (k->kind == 3 || k->kind == 4) ? k->shifted : nullptr; }
const Fp2_OpNode* focusList(Fp2_KeyPtr k) { return k && k->kind == 4 ? k->focus : nullptr; }

// The menu shown, for readers outside the menu lock (the display task asks while keys run).
Fp2_MenuPtr shownMenu(Fp2_MenuHandle* h) {
  return std::atomic_ref<Fp2_MenuPtr>(h->shown).load(std::memory_order_acquire);
}

// The page shown: this engine's menus never page, so the page is the record itself.
void buildPage(Fp2_MenuHandle* h) {
  Fp2_MenuPtr m = h->history[0].menu;
  std::atomic_ref<Fp2_MenuPtr>(h->shown).store(m, std::memory_order_release);
  h->page = m ? *m : Fp2_MenuData{};
  // Keys past the last label are cut off: a record with 10 keys on an 8-key panel gives keyCount
  // 8.
  if (h->page.keyCount > static_cast<int16_t>(h->keysPerPage)) h->page.keyCount = h->keysPerPage;
  h->history[0].first = 0;
  h->history[0].pageCount = 0;
}

// Decides whether the highlight may rest on key i. Kind 1 refuses it, kinds 2 and 3 need a label
// list, and a kind 4 key with a focus list is asked by running that list. *rc is written only on
// an error, so a later success in the same search does not hide it.
bool selectable(Fp2_MenuHandle* h, int16_t i, HapCode* rc) {
  Fp2_KeyPtr k = keyAt(h->page, i);
  if (k == nullptr) return false;
  switch (k->kind) {
    case 1: return false;
    case 2:
    case 3: return k->label != nullptr;
    case 4:
      if (k->focus) {
        // Starts at 0 because a list without a result op stores nothing; such a key is then not
        // selectable.
        uint32_t r = 0;
        HapCode got = runList(h, k->focus, &r);
        if (got != hap_OK) *rc = got;
        return got == hap_OK && r != 0;
      }
      return k->label != nullptr;
    default: return true;
  }
}

// Mode 0 runs the action list, 1 the shifted list and 2 the focus list.
HapCode pressKey(Fp2_MenuHandle* h, int16_t position, int16_t mode);

// Clamps the target to the panel, then searches onward in the direction of travel and, if that
// finds nothing, back the other way. With 8 keys and the highlight on 3, a relative move of 2
// tries 5, 6, 7, then 4, 3, 2, 1, 0. The return code reports only errors from the selectable
// tests.
HapCode moveHighlight(Fp2_MenuHandle* h, uint8_t relative, int16_t position) {
  lock(h);
  HapCode rc = hap_OK;
  int16_t current = h->history[0].highlight;
  int16_t target = relative ? static_cast<int16_t>(current + position) : position;
  int16_t last = static_cast<int16_t>(h->keysPerPage - 1);
  if (target < 0) target = 0;
  if (target > last) target = last;
  int dir = target < current ? -1 : 1;
  int16_t found = -1;
  for (int i = target; i >= 0 && i <= last; i += dir)
    if (selectable(h, static_cast<int16_t>(i), &rc)) { found = static_cast<int16_t>(i); break; }
  if (found < 0)
    for (int i = target - dir; i >= 0 && i <= last; i -= dir)
      if (selectable(h, static_cast<int16_t>(i), &rc)) { found = static_cast<int16_t>(i); break; }
  // Becomes -1 when no key is selectable; pressKey then ignores presses of the highlighted key.
  h->history[0].highlight = found;
  if (h->fp2) h->fp2->setServiceBits(h->fp2, FP2_SERVICE_MENUS);
  if (found >= 0) pressKey(h, found, 2);
  unlock(h);
  return rc;
}

// Drops the menu shown and returns it. The exit list runs while that menu is still in history[0],
// the entry list only after the new page is built, so each list sees its own menu as current.
Fp2_MenuPtr back(Fp2_MenuHandle* h, bool announce) {
  lock(h);
  Fp2_MenuPtr was = h->history[0].menu;
  // Nothing to go back to, so the root is shown. This includes a history of one entry, where
  // history[1] does not exist; the count is therefore tested first.
  if (h->historyCount < 2 || h->history[1].menu == nullptr) {
    if (was != h->root && was) runList(h, was->exit);
    h->history[0] = {h->root, 0, 0, 0};
  } else {
    if (h->history[1].menu != was && was) runList(h, was->exit);
    // Moves the history up one place and empties the last: C, B, A becomes B, A, null.
    for (int i = 0; i + 1 < h->historyCount; ++i) h->history[i] = h->history[i + 1];
    h->history[h->historyCount - 1] = {nullptr, 0, 0, 0};
  }
  // The entry now in front still holds the highlight it had when its menu was left, so going back
  // lands on the same key.
  int16_t highlight = h->history[0].highlight;
  buildPage(h);
  h->history[0].highlight = highlight;
  if (h->fp2) h->fp2->setServiceBits(h->fp2, FP2_SERVICE_MENUS);
  h->changed = 1;
  // The flag is read and cleared before the calls below, so a nested goTo from the entry list does
  // not unwind a second time; the saved copy picks the event.
  bool pending = h->returnPending != 0;
  h->returnPending = 0;
  if (pending && h->fp2 && h->fp2->af) h->fp2->af->fpa_clearEntry(h->fp2->af);
  Fp2_MenuPtr now = h->history[0].menu;
  if (now != was && now) runList(h, now->entry);
  unlock(h);
  if (announce) notify(h, pending ? fp2_menuReturned : fp2_menuBack);
  return was;
}

Fp2_MenuPtr previousMenu(Fp2_MenuHandle* h) { return back(h, true); }

// Puts menu at the front of the history, with null meaning the root. It does not check whether the
// menu is already shown, so the same one can be pushed twice; openMenu makes that test first.
HapCode goTo(Fp2_MenuHandle* h, Fp2_MenuPtr menu, bool announce) {
  menu = resolve(h, menu);
  lock(h);
  Fp2_MenuPtr was = h->history[0].menu;
  if (menu != was && was) runList(h, was->exit);
  // A menu opened for one return is popped before the new one is pushed, so it does not remain in
  // the history to be reached by previousMenu.
  if (h->returnPending) back(h, true);
  Fp2_MenuPtr before = h->history[0].menu;
  // The oldest entry falls off the end: with three places, C, B, A becomes D, C, B.
  for (int i = h->historyCount - 1; i > 0; --i) h->history[i] = h->history[i - 1];
  h->history[0] = {menu ? menu : h->root, 0, 0, 0};
  buildPage(h);
  h->history[0].highlight = 0;
  // Needs the page built above, because selectable looks up keys in h->page. Asking for position 0
  // lands on the first selectable key and runs its focus list.
  moveHighlight(h, 0, 0);
  if (h->fp2) h->fp2->setServiceBits(h->fp2, FP2_SERVICE_MENUS);
  h->changed = 1;
  Fp2_MenuPtr now = h->history[0].menu;
  if (now != before && now) runList(h, now->entry);
  unlock(h);
  if (announce) notify(h, fp2_menuOpened);
  return hap_OK;
}

HapCode goToMenu(Fp2_MenuHandle* h, Fp2_MenuPtr menu) { return goTo(h, menu, true); }

HapCode openMenu(Fp2_MenuHandle* h, Fp2_MenuPtr menu) {
  menu = resolve(h, menu);
  if (menu == shownMenu(h)) return hap_OK;
  return goToMenu(h, menu);
}

Fp2_MenuPtr currentMenu(Fp2_MenuHandle* h) { return shownMenu(h); }
uint8_t isCurrentMenu(Fp2_MenuHandle* h, Fp2_MenuPtr m) { return resolve(h, m) == shownMenu(h); }

// Clears the flag before calling back, which therefore sees an ordinary step back and leaves the
// entry alone; the fpa_clearEntry call belongs to the paths that enter back with the flag set.
HapCode returnIfPending(Fp2_MenuHandle* h) {
  if (!h->returnPending) return hap_OK;
  h->returnPending = 0;
  back(h, false);
  notify(h, fp2_menuReturned);
  return hap_OK;
}

HapCode goToMenuAndReturn(Fp2_MenuHandle* h, Fp2_MenuPtr menu) {
  goTo(h, menu, false);
  // Set only after goTo: were it set earlier, goTo would take it for an older pending return and
  // pop the current menu before opening this one.
  h->returnPending = 1;
  notify(h, fp2_menuOpenedReturn);
  return hap_OK;
}

uint32_t getRecordWord(Fp2_MenuHandle* h, Fp2_MenuPtr m) {
  m = resolve(h, m);
  return m ? m->word4 : 0;
}
HapCode setRecordWord(Fp2_MenuHandle* h, Fp2_MenuPtr m, uint32_t value) {
  m = resolve(h, m);
  if (m == nullptr) return hap_fail;
  // Changes the record itself, which must therefore be in writable memory. The copy in h->page
  // keeps the old word until the page is next built.
  const_cast<Fp2_MenuData*>(m)->word4 = value;
  return hap_OK;
}

// The label setters take no position; they write to whichever label builtinDisplay selected before
// running a list. Indexes 0 to keysPerPage - 1 are the keys and keysPerPage is the title.
Fp2_Label& currentLabel(Fp2_MenuHandle* h) { return h->labels[h->current]; }

void copyText(Fp2_MenuHandle* h, char* dst, const char* src) {
  // labelSize counts the terminator, so a label length of 10 keeps at most 10 characters, and the
  // result is terminated even when cut.
  std::snprintf(dst, static_cast<size_t>(h->labelSize), "%s", src ? src : "");
}

// text with "%s" replaced by value and "%%" by "%", cut to the label length.
void substitute(Fp2_MenuHandle* h, char* dst, const char* text, const char* value) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    // Only these two pairs are special. Other % signs are copied, one at the very end included:
    // "%s%%" with value 5 gives "5%", while "%d" stays as it is. The value is not scanned again,
    // so a % inside it is kept.
    if (p[0] == '%' && p[1] == 's') { out += value; ++p; }
    else if (p[0] == '%' && p[1] == '%') { out += '%'; ++p; }
    else out += *p;
  }
  copyText(h, dst, out.c_str());
}

HapCode setLabel(Fp2_MenuHandle* h, const char* text, uint32_t state, uint32_t a2, uint32_t a4,
                 uint32_t a1) {
  lock(h);
  Fp2_Label& l = currentLabel(h);
  l.attr2 = a2;
  l.attr4 = a4;
  l.attr1 = a1;
  l.state = state;
  copyText(h, l.text, text);
  unlock(h);
  return hap_OK;
}

uint8_t isActive(Fp2_MenuHandle* h, const Fp2_AFPtr* record) {
  Fp2_AFHandle* af = h->fp2 ? h->fp2->af : nullptr;
  return af && record ? af->fpa_isAF(af, record, FP2_ROLES_ALL) : 0;
}

HapCode setValueLabel(Fp2_MenuHandle* h, const char* text, uint32_t a2, uint32_t a4, uint32_t a8,
                      uint32_t a1, const Fp2_AFPtr* record, const uint8_t* mode) {
  Fp2_AFHandle* af = h->fp2 ? h->fp2->af : nullptr;
  char value[FP2_WORK_MAX + 1] = "";
  const Fp2_AFData* r = record ? *record : nullptr;
  const Fp2_Discipline* d = r && r->discipline ? *r->discipline : nullptr;
  HapCode rc = hap_fail;
  if (d && d->externalFormat) {
    // Formatting is done before the lock is taken, so the lock covers only the update of the
    // label.
    rc = d->externalFormat(af, record, value, FP2_FORMAT_EXTERNAL, mode, nullptr);
  }
  if (rc != hap_OK) {
    // A failed format still produces a label: the code takes the place of the value, the error is
    // reported, and the method returns hap_OK. rc starts as hap_fail, so a record without a
    // formatter comes here too.
    std::snprintf(value, sizeof value, "hap=%d", rc);
    if (af) af->fpa_reportHap(af, rc);
  }
  uint8_t active = isActive(h, record);
  // A number record also shows as linked while the function that sets its step size is the active
  // one.
  uint8_t linked = r && r->kind == fp2_afNumber && r->stepSize ? isActive(h, r->stepSize) : 0;
  lock(h);
  Fp2_Label& l = currentLabel(h);
  l.attr2 = a2;
  l.attr1 = a1;
  l.attr4 = active ? a4 : a8;
  l.state = (active ? FP2_LABEL_ACTIVE : 0) | (linked ? FP2_LABEL_LINKED : 0);
  substitute(h, l.text, text, value);
  unlock(h);
  return hap_OK;
}

uint32_t currentEnum(Fp2_MenuHandle* h, const Fp2_AFPtr* record, const uint8_t* mode) {
  Fp2_AFHandle* af = h->fp2 ? h->fp2->af : nullptr;
  const Fp2_AFData* r = record ? *record : nullptr;
  const Fp2_Discipline* d = r && r->discipline ? *r->discipline : nullptr;
  Fp2_Value v{};
  v.v.kind = se_dtEnum;
  HapCode rc = hap_fail;
  if (d && d->get) {
    rc = d->get(af, record, &v, mode, nullptr);
  }
  if (rc != hap_OK) {
    if (af) af->fpa_reportHap(af, rc);
    // Callers get 0 for a failed read as well, and compare it with the entries as they would a
    // value that was read.
    return 0;
  }
  return static_cast<uint32_t>(v.v.lead.enumValue);
}

HapCode setEnumLabel(Fp2_MenuHandle* h, const char* text, const Fp2_EnumEntry* entry, uint32_t a2,
                     uint32_t a4, uint32_t a8, uint32_t a1, const Fp2_AFPtr* record,
                     const uint8_t* mode) {
  uint32_t value = currentEnum(h, record, mode);
  bool selected = entry && entry->value == value;
  Mcat_Handle* mcat = h->fp2 ? h->fp2->mcat : nullptr;
  std::string t = entry ? fp2u_text(mcat, entry->text) : "";
  // Text that is too long is cut for an unselected entry, but a selected entry whose text and
  // markers exceed FP2_TEXT_MAX becomes empty, so no label shows an opening marker without its
  // closing one.
  if (!selected) {
    if (t.size() > FP2_TEXT_MAX) t.resize(FP2_TEXT_MAX);
  } else {
    std::string w = std::string(h->info->markers[2] ? h->info->markers[2] : "") + t +
                    (h->info->markers[3] ? h->info->markers[3] : "");
    t = w.size() > FP2_TEXT_MAX ? std::string() : w;
  }
  lock(h);
  Fp2_Label& l = currentLabel(h);
  l.attr2 = a2;
  l.attr1 = a1;
  l.attr4 = selected ? a8 : a4;
  l.state = selected ? FP2_LABEL_SELECTED : 0;
  // Without a template the entry's text is copied directly, so % signs in it stay as they are.
  if (text == nullptr)
    copyText(h, l.text, t.c_str());
  else
    substitute(h, l.text, text, t.c_str());
  unlock(h);
  return hap_OK;
}

HapCode setEnumValueLabel(Fp2_MenuHandle* h, const char* text, uint32_t value, uint32_t a2,
                          uint32_t a4, uint32_t a8, uint32_t a1, const Fp2_AFPtr* record,
                          const uint8_t* mode) {
  const Fp2_AFData* r = record ? *record : nullptr;
  if (r == nullptr || (r->kind != fp2_afEnum && r->kind != fp2_afNumberEnum) || !r->enumeration)
    return hap_fail;
  // The first entry with a matching value is used. When none matches, hap_fail is returned and the
  // label is left unchanged.
  for (int16_t i = 0; i < r->enumeration->count; ++i) {
    const Fp2_EnumEntry* e = r->enumeration->entries[i];
    if (e && e->value == value) return setEnumLabel(h, text, e, a2, a4, a8, a1, record, mode);
  }
  return hap_fail;
}

HapCode setEnumListLabel(Fp2_MenuHandle* h, const char* text, const char* separator, uint32_t a2,
                         uint32_t a4, uint32_t a1, const Fp2_AFPtr* record, const uint8_t* mode) {
  uint32_t value = currentEnum(h, record, mode);
  const Fp2_AFData* r = record ? *record : nullptr;
  Mcat_Handle* mcat = h->fp2 ? h->fp2->mcat : nullptr;
  std::string list;
  const char* sep = separator ? separator : " ";
  for (int16_t i = 0; r && r->enumeration && i < r->enumeration->count; ++i) {
    const Fp2_EnumEntry* e = r->enumeration->entries[i];
    if (e == nullptr) continue;
    std::string item = fp2u_text(mcat, e->text);
    if (e->value == value)
      item = std::string(h->info->markers[0] ? h->info->markers[0] : "") + item +
             (h->info->markers[1] ? h->info->markers[1] : "");
    // With entries OFF, ON, AUTO, ON current, markers "[" and "]" and no separator given, the list
    // reads "OFF [ON] AUTO".
    std::string next = list.empty() ? item : list + sep + item;
    // Stops at the first item that does not fit, so items are dropped whole and a shorter one
    // later is not pulled forward out of order.
    if (next.size() > FP2_TEXT_MAX) break;
    list = next;
  }
  lock(h);
  Fp2_Label& l = currentLabel(h);
  l.attr2 = a2;
  l.attr4 = a4;
  l.attr1 = a1;
  l.state = 0;
  substitute(h, l.text, text, list.c_str());
  unlock(h);
  return hap_OK;
}

HapCode setPageLabel(Fp2_MenuHandle* h, const char* format, uint32_t a2, uint32_t a4,
                     uint32_t a1) {
  char text[FP2_WORK_MAX + 1];
  if (format == nullptr) {
    std::snprintf(text, sizeof text, "?format?");
  } else {
    int keys = h->history[0].menu ? h->history[0].menu->keyCount : 0;
    // Keeps the divisions below from dividing by zero. The page count rounds up: 20 keys at 8 to a
    // page give (20 + 7) / 8 = 3.
    int per = h->keysPerPage ? h->keysPerPage : 1;
    // The format comes from the generated records and takes two integers.
    std::snprintf(text, sizeof text, format, h->history[0].first / per + 1, (keys + per - 1) / per);
  }
  return setLabel(h, text, 0, a2, a4, a1);
}

uint32_t getLabelState(Fp2_MenuHandle* h) { return currentLabel(h).state; }
HapCode setLabelState(Fp2_MenuHandle* h, uint32_t bits) {
  currentLabel(h).state = bits;
  return hap_OK;
}

bool differs(Fp2_MenuHandle* h, const Fp2_Label& a) {
  const Fp2_Label& s = h->scratch;
  return a.attr1 != s.attr1 || a.attr2 != s.attr2 || a.attr4 != s.attr4 || a.state != s.state ||
         std::strcmp(a.text, s.text) != 0;
}
void save(Fp2_MenuHandle* h, const Fp2_Label& a) {
  h->scratch.attr1 = a.attr1;
  h->scratch.attr2 = a.attr2;
  h->scratch.attr4 = a.attr4;
  h->scratch.state = a.state;
  // Copies the full buffer, terminator included; scratch.text is allocated with the same labelSize
  // as each label's text.
  std::memcpy(h->scratch.text, a.text, static_cast<size_t>(h->labelSize));
}
void clear(Fp2_Label& a) {
  a.attr1 = a.attr2 = a.attr4 = a.state = 0;
  a.text[0] = '\0';
}

void keyDisplay(Fp2_MenuHandle* h, int16_t i) {
  Fp2_Label& l = h->labels[i];
  reinterpret_cast<Fp2_KeyDisplayFn>(h->keyDisplay.function)(i, l.state, l.attr2, l.attr4, l.attr1,
                                                            l.text, h->keyDisplay.argument, &l);
}
void titleDisplay(Fp2_MenuHandle* h, uint8_t changed) {
  Fp2_Label& t = h->labels[h->keysPerPage];
  reinterpret_cast<Fp2_MenuTitleFn>(h->menuTitle.function)(t.text, changed, h->menuTitle.argument);
  reinterpret_cast<Fp2_MenuTitleEnhancedFn>(h->menuTitleEnhanced.function)(
      changed, t.state, t.attr2, t.attr4, t.attr1, t.text, h->menuTitleEnhanced.argument, &t);
}

// Rebuilds each label by clearing it, making it current and running its list, then compares it
// with the scratch copy. There is one scratch label, so saving, rebuilding and comparing must be
// finished for one label before the next begins.
HapCode builtinDisplay(Fp2_MenuHandle* h, uint8_t incremental) {
  lock(h);
  h->current = static_cast<int16_t>(h->keysPerPage);
  Fp2_Label& title = h->labels[h->keysPerPage];
  // When h->changed is set the title counts as changed whatever it holds, so no old copy is needed
  // and differs is not called.
  if (!h->changed) save(h, title);
  clear(title);
  runList(h, h->page.title);
  uint8_t titleChanged = h->changed || differs(h, title);
  titleDisplay(h, titleChanged);
  for (int16_t i = 0; i < static_cast<int16_t>(h->keysPerPage); ++i) {
    h->current = i;
    Fp2_Label& l = h->labels[i];
    if (incremental) save(h, l);
    // Clearing first means an empty slot, or a list that sets nothing, leaves a blank label and
    // not the text of the menu before.
    clear(l);
    if (i < h->page.keyCount) {
      runList(h, labelList(keyAt(h->page, i)));
      // Applied after the list has run, because the setters overwrite the whole state word.
      l.state = (l.state & ~FP2_LABEL_HIGHLIGHT) |
                (i == h->history[0].highlight ? FP2_LABEL_HIGHLIGHT : 0);
    }
    if (incremental && !differs(h, l)) continue;
    keyDisplay(h, i);
  }
  reinterpret_cast<Fp2_MenuDoneFn>(h->menuDone.function)(h->menuDone.argument);
  h->changed = 0;
  unlock(h);
  return hap_OK;
}

// A registered MenuEvent callback replaces the built-in drawing. h->changed then stays set until
// something calls builtinDisplay.
HapCode display(Fp2_MenuHandle* h, uint8_t incremental) {
  if (h->menuEvent.function) {
    reinterpret_cast<Fp2_MenuEventFn>(h->menuEvent.function)(h, incremental, h->menuEvent.argument);
    return hap_OK;
  }
  return builtinDisplay(h, incremental);
}

// The highlight mode sets how much is redrawn: 0 nothing, 1 the key, 2 also the title and the done
// callback, 3 the title, all keys of the page and the done callback. If the pressed bit already
// has the wanted value, nothing is drawn.
HapCode setKeyPressed(Fp2_MenuHandle* h, int16_t position, uint8_t on) {
  if (h->highlightMode == 0 || position < 0 || position >= static_cast<int16_t>(h->keysPerPage))
    return hap_OK;
  Fp2_Label& l = h->labels[position];
  uint32_t before = l.state;
  l.state = on ? (l.state | FP2_LABEL_PRESSED) : (l.state & ~FP2_LABEL_PRESSED);
  if (l.state == before) return hap_OK;
  if (h->highlightMode >= 2) titleDisplay(h, 0);
  if (h->highlightMode == 3) {
    for (int16_t i = 0; i < h->page.keyCount; ++i) keyDisplay(h, i);
  } else {
    keyDisplay(h, position);
  }
  if (h->highlightMode >= 2)
    reinterpret_cast<Fp2_MenuDoneFn>(h->menuDone.function)(h->menuDone.argument);
  return hap_OK;
}

// Runs a key of a menu that need not be shown. The position is checked against that record's own
// key count, not the panel size, and no pressed look is drawn.
HapCode runKeyAction(Fp2_MenuHandle* h, int16_t position, Fp2_MenuPtr menu) {
  menu = resolve(h, menu);
  if (menu == nullptr || position < 0 || position >= menu->keyCount) return hap_keyIgnored;
  Fp2_KeyPtr k = keyAt(*menu, position);
  if (k == nullptr) return hap_keyIgnored;
  return runList(h, actionList(k));
}

// Works on the page shown. Mode 2 skips the pressed look, since it serves a move of the highlight
// and not a press.
HapCode pressKey(Fp2_MenuHandle* h, int16_t position, int16_t mode) {
  if (position < 0 || position >= h->page.keyCount || h->fp2 == nullptr) return hap_keyIgnored;
  Fp2_KeyPtr k = keyAt(h->page, position);
  if (k == nullptr) return hap_keyIgnored;
  if (mode == 2) return runList(h, focusList(k));
  setKeyPressed(h, position, 1);
  HapCode rc = runList(h, mode == 1 ? shiftedList(k) : actionList(k));
  // The list may have opened another menu by now; the position is still a valid label index,
  // because setKeyPressed checks it against keysPerPage and not the page.
  setKeyPressed(h, position, 0);
  return rc;
}

HapCode pressHighlighted(Fp2_MenuHandle* h, int16_t mode) {
  return pressKey(h, h->history[0].highlight, mode);
}
int16_t highlightPosition(Fp2_MenuHandle* h) { return h->history[0].highlight; }
HapCode setHighlightMode(Fp2_MenuHandle* h, uint32_t mode) {
  if (mode >= 4) return hap_fail;
  h->highlightMode = mode;
  return hap_OK;
}

HapCode reset(Fp2_MenuHandle* h) {
  lock(h);
  if (h->returnPending) back(h, true);
  // With the history emptied, goTo finds no previous menu: it runs no exit list and does run the
  // root's entry list.
  for (int i = 0; i < h->historyCount; ++i) h->history[i] = {nullptr, 0, 0, 0};
  goTo(h, h->root, false);
  unlock(h);
  notify(h, fp2_menuReset);
  return hap_OK;
}

// The names, the table in callback and the defaults share one index, so a new callback needs the
// same place in all three and a new count where 6 is written.
const char* const callbackNames[] = {"MenuTitle", "MenuTitleEnhanced", "MenuDone",
                                     "KeyDisplay", "MenuEvent", "MenuChanged"};

Nox_Callback* callback(Fp2_MenuHandle* h, int i) {
  Nox_Callback* table[] = {&h->menuTitle, &h->menuTitleEnhanced, &h->menuDone,
                           &h->keyDisplay, &h->menuEvent, &h->menuChanged};
  return i >= 0 && i < 6 ? table[i] : nullptr;
}
const Nox_Function defaults[] = {reinterpret_cast<Nox_Function>(noTitle),
                                 reinterpret_cast<Nox_Function>(noTitleEnhanced),
                                 reinterpret_cast<Nox_Function>(noDone),
                                 reinterpret_cast<Nox_Function>(noKey), nullptr, nullptr};

Nox_Function getFunction(Fp2_MenuHandle* h, const char* name, void** arg) {
  int i = nox_lookupName(callbackNames, 6, name);
  Nox_Callback* c = callback(h, i);
  // A default is reported as no function, so callers do not see the internal placeholders. The
  // null test comes first, as i may be no valid index into defaults.
  if (c == nullptr || c->function == defaults[i]) {
    if (arg) *arg = nullptr;
    return nullptr;
  }
  if (arg) *arg = c->argument;
  return c->function;
}

// A null f puts the default back, which keeps the pointers used by the drawing code callable.
HapCode registerFunction(Fp2_MenuHandle* h, const char* name, Nox_Function f, void* arg) {
  int i = nox_lookupName(callbackNames, 6, name);
  Nox_Callback* c = callback(h, i);
  if (c == nullptr) return hap_systemError;
  // Under the menu lock: the key and title redraws read the callbacks under it on other tasks.
  lock(h);
  *c = {f ? f : defaults[i], arg};
  unlock(h);
  return hap_OK;
}

void* getHandle(Fp2_MenuHandle* h, const char* name) {
  return name && std::strcmp(name, "fp2Handle") == 0 ? h->fp2 : nullptr;
}
HapCode registerHandle(Fp2_MenuHandle* h, const char* name, void* handle) {
  if (name == nullptr || std::strcmp(name, "fp2Handle") != 0) return hap_systemError;
  h->fp2 = static_cast<Fp2_Handle*>(handle);
  return hap_OK;
}
HapCode lockOp(Fp2_MenuHandle* h) { lock(h); return hap_OK; }
HapCode unlockOp(Fp2_MenuHandle* h) { unlock(h); return hap_OK; }

// Also cleans up a handle that fp2_openMenu could not finish, hence the null test on each part.
// The memory manager is fetched first because h itself is released last.
HapCode closeMenu(void* handle) {
  auto* h = static_cast<Fp2_MenuHandle*>(handle);
  if (h == nullptr) return hap_fail;
  MemMgr* mm = h->memMgr;
  h->magic = 0;
  if (h->lockSem) os_deleteSemaphore(mm, h->lockSem);
  if (h->history) mm->release(mm, h->history);
  if (h->labels) {
    // Runs to keysPerPage inclusive, as the title has the extra label at the end.
    for (int i = 0; i <= h->keysPerPage; ++i)
      if (h->labels[i].text) mm->release(mm, h->labels[i].text);
    mm->release(mm, h->labels);
  }
  if (h->scratch.text) mm->release(mm, h->scratch.text);
  if (h->pageKeys) mm->release(mm, h->pageKeys);
  mm->release(mm, h);
  return hap_OK;
}

Fp2_MenuHandle makeTemplate() {
  Fp2_MenuHandle t{};
  t.head = NOX_HEAD(version, closeMenu);
  t.openMenu = openMenu;
  t.currentMenu = currentMenu;
  t.isCurrentMenu = isCurrentMenu;
  t.previousMenu = previousMenu;
  t.goToMenu = goToMenu;
  t.returnIfPending = returnIfPending;
  t.goToMenuAndReturn = goToMenuAndReturn;
  t.getRecordWord = getRecordWord;
  t.setRecordWord = setRecordWord;
  t.setLabel = setLabel;
  t.setValueLabel = setValueLabel;
  t.setEnumValueLabel = setEnumValueLabel;
  t.setEnumLabel = setEnumLabel;
  t.setEnumListLabel = setEnumListLabel;
  t.setPageLabel = setPageLabel;
  t.getLabelState = getLabelState;
  t.setLabelState = setLabelState;
  t.display = display;
  t.builtinDisplay = builtinDisplay;
  t.setKeyPressed = setKeyPressed;
  t.runKeyAction = runKeyAction;
  t.moveHighlight = moveHighlight;
  t.pressHighlighted = pressHighlighted;
  t.highlightPosition = highlightPosition;
  t.setHighlightMode = setHighlightMode;
  t.pressKey = pressKey;
  t.reset = reset;
  t.getFunction = getFunction;
  t.getHandle = getHandle;
  t.registerFunction = registerFunction;
  t.registerHandle = registerHandle;
  t.reset2 = reset;
  t.lock = lockOp;
  t.unlock = unlockOp;
  // Filled so that a call through an unused slot reaches a function and not a null pointer.
  for (auto& s : t.unused40to47) s = nox_notSupported;
  for (int i = 0; i < 6; ++i) callback(&t, i)->function = defaults[i];
  t.changed = 1;
  t.highlightMode = 1;
  return t;
}

const Fp2_MenuHandle menuTemplate = makeTemplate();

// Callers may reach the handle through Fp2_MenuOps, so its operations must match that layout and
// fp2 must follow directly after them. An operation added to one struct has to be added to the
// other.
static_assert(offsetof(Fp2_MenuHandle, openMenu) == offsetof(Fp2_MenuOps, openMenu));
static_assert(offsetof(Fp2_MenuHandle, currentMenu) == offsetof(Fp2_MenuOps, currentMenu));
static_assert(offsetof(Fp2_MenuHandle, previousMenu) == offsetof(Fp2_MenuOps, previousMenu));
static_assert(offsetof(Fp2_MenuHandle, fp2) == sizeof(Fp2_MenuOps));

}  // namespace

Fp2_MenuHandle* fp2_openMenu(MemMgr* mm, const Fp2_MenuInfo* info, uint8_t renew,
                             Fp2_MenuHandle* previous) {
  if (mm == nullptr || info == nullptr || info->head.version == nullptr) return nullptr;
  if (!nox_sameMajorVersion(info->head.version(info), FP2_VERSION)) return nullptr;
  // One place more than the depth, for the menu shown: depth 3 gives 4 entries, and a zero or
  // negative depth gives 1.
  int16_t entries = static_cast<int16_t>((info->depth > 0 ? info->depth : 0) + 1);
  int16_t labelSize = static_cast<int16_t>(info->labelLength + 1);
  // An earlier handle is returned as it is, history included, when the info record and both sizes
  // match. Otherwise previous is neither changed nor closed and remains the caller's.
  if (!renew && previous && previous->info == info && previous->magic == FP2_MENU_MAGIC &&
      previous->labelSize == labelSize && previous->historyCount == entries)
    return previous;
  auto* h = static_cast<Fp2_MenuHandle*>(mm->allocate(mm, sizeof(Fp2_MenuHandle)));
  if (h == nullptr) return nullptr;
  // The template supplies the operations, default callbacks and null pointers; closeMenu depends
  // on those nulls if a later allocation fails.
  std::memcpy(static_cast<void*>(h), &menuTemplate, sizeof *h);
  h->memMgr = mm;
  h->magic = FP2_MENU_MAGIC;
  h->info = info;
  h->root = info->root ? *info->root : nullptr;
  h->historyCount = entries;
  h->keysPerPage = info->keysPerPage;
  h->labelSize = labelSize < 1 ? 1 : labelSize;
  h->more = info->more ? *info->more : nullptr;
  h->lockSem = os_createLockingSemaphore(mm, "menu");
  // After the first failure ok stays false and the remaining allocations are skipped; a single
  // closeMenu then releases what was obtained.
  bool ok = h->lockSem != nullptr;
  if (ok) h->history = static_cast<Fp2_History*>(mm->allocateZeroed(mm, entries, sizeof(Fp2_History)));
  ok = ok && h->history;
  if (ok) h->labels = static_cast<Fp2_Label*>(mm->allocateZeroed(mm, h->keysPerPage + 1u, sizeof(Fp2_Label)));
  ok = ok && h->labels;
  for (int i = 0; ok && i <= h->keysPerPage; ++i) {
    h->labels[i].text = static_cast<char*>(mm->allocateZeroed(mm, h->labelSize, 1));
    ok = h->labels[i].text != nullptr;
  }
  if (ok) h->scratch.text = static_cast<char*>(mm->allocateZeroed(mm, h->labelSize, 1));
  ok = ok && h->scratch.text;
  if (ok) h->pageKeys = static_cast<const Fp2_KeyPtr**>(mm->allocateZeroed(mm, h->keysPerPage ? h->keysPerPage : 1, sizeof(void*)));
  if (!ok || h->pageKeys == nullptr) {
    closeMenu(h);
    return nullptr;
  }
  // Shows the root and builds the first page. No fp2 handle is registered yet, so the root's entry
  // list does not run here.
  reset(h);
  return h;
}
