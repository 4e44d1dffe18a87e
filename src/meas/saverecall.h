// The saved-state registers: the directory of register names and used flags, kept in
// "/save/state/StateConfiguration", and the save and recall of whole instrument states into the
// numbered register files that the instrument manager writes and reads. The directory in memory
// is the master copy; the file mirrors it after every change.
//
// File "StateConfiguration" (big-endian): u16 checksum (complement of the 16-bit sum of the
// revision bytes and the directory bytes), the firmware revision text without its NUL, then 20
// entries of 16 bytes: the name (up to 15 characters, NUL-padded, so a 15-character name has no
// NUL) and the used flag (1 used, 0 free).
//
// No lock of its own: it runs in a SCPI connection task or the front-panel task; the shared file
// object serialises the file access.
#pragma once
#include <atomic>
#include <cstdint>

#include "framework/module.h"
#include "manager/SavRcl.h"

class SaveRecall : public SavRcl {
 public:
  // Registers usable in the SCPI command language; other languages use 20.
  static constexpr int NUM_REGISTERS = 11;
  static constexpr int DIRECTORY_ENTRIES = 20;
  static constexpr int ENTRY_BYTES = 16;
  static constexpr int NAME_CHARS = 15;
  static constexpr int DIRECTORY_BYTES = DIRECTORY_ENTRIES * ENTRY_BYTES;
  static constexpr int SCREEN_ROWS = 10;
  static const char* const stateCfgName;

  // The reset engine's channel steps around a recall: stop the channels' tasks, rebuild the
  // measurement objects from the recalled state, start the tasks again.
  struct ChannelSteps {
    void (*stop)(uint8_t channels);
    void (*objects)(uint8_t channels);
    void (*restart)(uint8_t channels);
  };
  static const ChannelSteps resetEngineSteps;

  explicit SaveRecall(const ChannelSteps& steps = resetEngineSteps);
  ~SaveRecall() override;

  // Writes or reads the directory on the already open file. Recall checks the revision and the
  // checksum before the directory in memory changes; a refused file leaves it as it was.
  bool Save() override;
  bool Recall() override;
  // The same on the file `file` of the state directory, opened and closed here.
  virtual bool Save(const char* file);
  virtual bool Recall(const char* file);

  // Loads the directory from its file, or the defaults "State0".."State19" (all free) when the
  // file is missing or refused; then takes the register size from the framework.
  void Initialise();

  // Bytes: register size x 11, and register size x the used registers among 0..10. Unsigned:
  // eleven registers of the state image pass 32767 bytes.
  uint16_t getMemoryAvailable();
  uint16_t getMemoryUsed();
  // Copies the name of register 0..10 into `buffer` (16 bytes at least).
  void getName(int16_t reg, char* buffer);
  // -1, nothing changed, when one of registers 0..10 (reg too) already has that name; else the
  // name (at most 15 characters kept) is stored and the directory rewritten: 0.
  int changeName(int16_t reg, const char* name);
  // First register 0..10 with exactly that name: 0 and the number, else -1.
  int getRegisterNumber(const char* name, int16_t* reg);
  // The same search: 1 and the number, else 0.
  int isRegisterName(const char* name, int16_t* reg);
  // The register size when the register is used, else 0.
  uint16_t getSize(int16_t reg);
  int isUsed(int16_t reg);
  // Marks the register free and rewrites the directory; the register file stays.
  void clearRegister(int16_t reg);

  // Register 0..10 in command language 0, else 0..19 (callers check; outside is an assertion).
  // Save marks the register used before the state is written; a failed write is reported
  // (storage fault, the name as text) and still answers hap_OK.
  HapCode saveState(int16_t reg);
  // A free register: HAP_SETTINGS_CONFLICT, nothing touched. Otherwise the measurement is
  // stopped, the state recalled (the GPIB address and the command language kept) and the
  // measurement objects re-initialised and restarted; hap_OK also when the file was refused.
  HapCode recallState(int16_t reg);

  // The register screen (registers 1 to 10) of the front-panel task.
  void initDisplay();
  void drawScreen();
  // 0x5D one row up, 0x61 one row down; other keys change nothing.
  void moveCursor(int key);
  void editFileName();
  // 1 when the edited name was stored and the directory rewritten; 0 for a name another
  // register (0..10) has.
  int editFileNameDone();
  void allDone();
  int8_t GetScreenFilePt() const { return cursor_; }

  void ReportHappening(HapCode code, const char* text);

  // What the register screen shows: rows 0..9 are registers 1..10. Until the display builds the
  // page's nodes its texts and looks are kept here.
  struct Page {
    bool shown = false;
    char name[SCREEN_ROWS][NAME_CHARS + 3] = {};
    const char* state[SCREEN_ROWS] = {};
    int invertedRow = -1;
  };
  const Page& page() const { return page_; }

  static constexpr int KEY_UP = 0x5D;
  static constexpr int KEY_DOWN = 0x61;

 private:
  uint8_t* entry(int reg) { return registers_ + reg * ENTRY_BYTES; }
  bool nameIs(int reg, const char* name);
  void storeName(int reg, const char* name);
  void rewriteDirectory(const char* failureFormat);
  int usableRegisters();
  void checkRegister(int16_t reg);
  void drawRow(int row);

  const ChannelSteps& steps_;
  uint8_t* registers_ = nullptr;   // DIRECTORY_BYTES, allocated once
  int8_t cursor_ = 1;
  uint16_t registerSize_ = 0;
  Page page_;
};

// Made once by the root task; null until then.
extern SaveRecall* saveRecall;
// The measurement configuration screen's refresh after a recall, installed by the screen manager
// when it is built; null (nothing to refresh) without the screens.
extern std::atomic<void (*)()> saveRecall_measConfigRefresh;
// Creates `saveRecall` (once; later calls do nothing).
void saveRecall_startUp();
// After the flash was erased: `saveRecall` (when made) loads its directory again, the defaults.
void saveRecall_afterSecureErase();
