// The keypad glue: one keyboard object (`fp_Keyboard`) joins the three sources of key codes (the
// front-panel keypad through the panel driver's receive task, SYSTem:KEY through the remote
// keyboard, the web's remote front panel) to the one reader, the front-panel engine's key loop,
// which reads the keyboard device (`kbdDrv`) over the shared one-code key FIFO.
//
// Lock rules: while locked only key 0x41 from the keypad is signalled to the reader; a keypad key
// that arrives locked stays in the FIFO unsignalled until the next flush or the next accepted
// key. Unlock does nothing while an interface holds the instrument remote. The object is created
// locked and busy; the root task releases it at the end of start-up (flush, unlock, clear busy).
//
// The locked, busy, repeat and last-key bytes are atomics, written by any task without a lock.
// Every FIFO access is one short critical section on the device's FIFO lock, never held across a
// wait, so writers on several tasks and the reader never touch the FIFO at once.
#pragma once
#include <atomic>
#include <cstdint>

struct MemMgr;
struct fifo_buffer;
struct kbdDrv;
struct fp_Keyboard;

// Key codes and keypad events of the glue.
constexpr uint8_t KEY_ALWAYS = 0x41;         // works while locked; SYSTem:KEY's preset key
constexpr uint8_t KEY_DISPLACING = 0x62;     // the other remote code that displaces a waiting one
constexpr uint8_t KEYPAD_EVENT_PRESS = 0xA5;
constexpr uint8_t KEYPAD_EVENT_REPEAT = 0xA6;
constexpr int STATUS_KEY_PRESSED = 214;      // status event: device status bit 14

struct remoteKbd {
  fp_Keyboard* keyboard;
  void (*saveKeycode)(remoteKbd* r, uint8_t code);
  void (*saveKeycodeNoWait)(remoteKbd* r, uint8_t code);
};

struct fp_Keyboard {
  std::atomic<uint8_t> repeat;   // the last accepted keypad event was an auto-repeat
  std::atomic<uint8_t> locked;   // created 1
  std::atomic<uint8_t> busy;     // created 1; no decision reads it
  std::atomic<uint8_t> lastKey;  // last keypad code, locked or not
  remoteKbd* remote;
  kbdDrv* kbd;                   // the device the front-panel engine reads
  fifo_buffer* keyFifo;          // room for one code; attached to kbd
  // Operations: initialise (empties the FIFO and clears the repeat flag; lock and busy stay as
  // they are), flush, lock, unlock (not while remote), set and clear busy.
  void (*initialise)(fp_Keyboard* k);
  void (*clearKeyFifo)(fp_Keyboard* k);
  void (*lock)(fp_Keyboard* k);
  void (*unlock)(fp_Keyboard* k);
  void (*setBusy)(fp_Keyboard* k);
  void (*clearBusy)(fp_Keyboard* k);
};

// The keyboard object, its remote keyboard and keypad device with the attached key FIFO, then
// the front-panel hardware start; null (after an assertion report) when memory runs out.
fp_Keyboard* keyboard_create(MemMgr* mm);
// The keyboard that keyboard_create made last (the keypad callback's), or null.
fp_Keyboard* keyboard_current();

void keyboard_initialise(fp_Keyboard* k);
void keyboard_flush(fp_Keyboard* k);
void keyboard_lock(fp_Keyboard* k);
void keyboard_unlock(fp_Keyboard* k);
void keyboard_setBusy(fp_Keyboard* k);
void keyboard_clearBusy(fp_Keyboard* k);

// Brings up the panel behind hardware assembly 2: installs the key callback, then LCD supply,
// LVDS, duty cycle 80 %, backlight, the power-on key, all keys, key clicks, repeat on the four
// arrow keys and a 100 ms repeat rate. Each failing command is logged; the rest still run.
void keyboard_startFrontPanel(fp_Keyboard* k);

// The panel driver's key callback (its receive task): events 0xA5 and 0xA6 only.
void fpanelDrvKeyEvent(unsigned int event, unsigned int code);

// SYSTem:KEY: queues the code (0x41 and 0x62 displace a waiting code, any other code finding the
// FIFO full is dropped), then waits, without limit and without a lock, until the reader comes
// back for its next key. Never call it from the front-panel task.
void remoteKbd_saveKeycode(remoteKbd* r, uint8_t code);
// The same without waiting; a locked keyboard keeps the code unsignalled. The sender-waiting flag
// is left alone, so a sender still waiting is not released early.
void remoteKbd_saveKeycodeNoWait(remoteKbd* r, uint8_t code);
// The web remote front panel's entry: the display's remote keyboard, or a log line while there is
// no display yet.
void RemoteKbdSaveKeycodeNoWait(uint8_t code);
