/*
 * Keeps the directory of the save/recall registers, saves and recalls instrument states through
 * them, and runs the register screen. The directory is one byte array in memory, with a name at
 * the start of each entry and a used flag in its last byte; changes are made there first and then
 * written out as a whole file. The state images go through noxManager and not through that file. A
 * recall stops the channels, replaces the state, puts back a few settings of the running
 * instrument, and then rebuilds the objects and restarts the channels with the steps given to the
 * constructor.
 */
#include "src/meas/saverecall.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "src/hardware/TFFS.h"
#include "framework/istate/isvector.h"
#include "framework/logging.h"
#include "framework/savrcl.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"

#include "platform/tasks.h"
#include "src/diag/sysdiag.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/reset.h"
#include "src/meas/usertable_file.h"

SaveRecall* saveRecall = nullptr;
// Null until a refresh function is installed. It is loaded once per use, so the pointer tested is
// also the one called.
std::atomic<void (*)()> saveRecall_measConfigRefresh{nullptr};
const char* const SaveRecall::stateCfgName = "StateConfiguration";

// The front-panel cable-length callback, as its wrapper calls it.
HapCode cableLengthSel_c(Is_Handle* is, int32_t option);

namespace {

constexpr const char* kFile = "src/meas/saverecall";
// The revision text and the directory, as the checksum covers them.
constexpr int kRevisionMax = 32;

void redrawPage() {
  displayPort_drawRegisterPage();
}

// The revision is packed directly against the directory, without a terminator, just as the file
// holds them. revisionLength must not exceed kRevisionMax, or the copies run past the buffer;
// currentRevision gives at most 31.
uint16_t directoryChecksum(const char* revision, size_t revisionLength, const uint8_t* directory) {
  uint8_t bytes[kRevisionMax + SaveRecall::DIRECTORY_BYTES];
  std::memcpy(bytes, revision, revisionLength);
  std::memcpy(bytes + revisionLength, directory, SaveRecall::DIRECTORY_BYTES);
  return usertable::checksum(bytes, revisionLength + SaveRecall::DIRECTORY_BYTES);
}

size_t currentRevision(char* out) {
  char text[kRevisionMax * 2] = {};
  version_getVersion(text);
  const size_t n = strnlen(text, kRevisionMax - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
  return n;
}

void refreshMeasConfigScreen() {
  if (void (*refresh)() = saveRecall_measConfigRefresh.load()) refresh();
}

}  // namespace

// The erase callback is registered after the object has been created, and a second call keeps the
// existing object.
void saveRecall_startUp() {
  if (saveRecall == nullptr) saveRecall = new SaveRecall;
  tffs_onSecureErased(saveRecall_afterSecureErase);
}

// Runs Initialise again on the existing object: with the directory file gone, the registers return
// to their default names and count as unused.
void saveRecall_afterSecureErase() {
  if (saveRecall != nullptr) saveRecall->Initialise();
}

const SaveRecall::ChannelSteps SaveRecall::resetEngineSteps = {reset_stopChannels, reset_objects,
                                                              reset_restartChannels};

SaveRecall::SaveRecall(const ChannelSteps& steps) : SavRcl("/save/state"), steps_(steps) { Initialise(); }

SaveRecall::~SaveRecall() { delete[] registers_; }

// ---- the directory file ----

bool SaveRecall::Save() {
  char revision[kRevisionMax];
  const size_t v = currentRevision(revision);
  uint8_t sum[2];
  usertable::putU16(sum, directoryChecksum(revision, v, registers_));
  if (!io->Write(sum, 2)) {
    corvid1_printf(1, "SaveRecall::Save: Write() csum failed.\n");
    return false;
  }
  if (!io->Write(reinterpret_cast<const unsigned char*>(revision), v)) {
    corvid1_printf(1, "SaveRecall::Save: Write() version failed.\n");
    return false;
  }
  if (!io->Write(registers_, DIRECTORY_BYTES)) {
    corvid1_printf(1, "SaveRecall::Save: Write() registers failed.\n");
    return false;
  }
  return true;
}

// Reads from the file that is already open and reports the reason for a refusal itself. The caller
// only learns that it failed and has to supply the default directory.
bool SaveRecall::Recall() {
  uint8_t sum[2];
  if (!io->Read(sum, 2)) {
    ReportHappening(hap_configMemoryLost, "storage fault");
    corvid1_printf(1, "SaveRecall::Recall: Read() csum failed.\n");
    return false;
  }
  char current[kRevisionMax];
  const size_t v = currentRevision(current);
  // Zero-filled and one byte longer than the longest revision, so the text is terminated when it
  // is printed below.
  char stored[kRevisionMax] = {};
  if (!io->Read(reinterpret_cast<unsigned char*>(stored), v)) {
    ReportHappening(hap_configMemoryLost, "saved state version is not supported");
    corvid1_printf(1, "SaveRecall::Recall: saved state version is not supported.\n");
    return false;
  }
  if (std::memcmp(stored, current, v) != 0) {
    ReportHappening(hap_configMemoryLost, "saved state version is not supported");
    corvid1_printf(1, "SaveRecall::Recall: saved state version %s is not supported.\n", stored);
    return false;
  }
  // Into scratch: the live directory changes only once the whole file has passed.
  uint8_t scratch[DIRECTORY_BYTES];
  if (!io->Read(scratch, DIRECTORY_BYTES)) {
    ReportHappening(hap_configMemoryLost, "storage fault");
    corvid1_printf(1, "SaveRecall::Recall: Read() registers failed.\n");
    return false;
  }
  const uint16_t computed = directoryChecksum(stored, v, scratch);
  const uint16_t saved = usertable::getU16(sum);
  if (computed != saved) {
    ReportHappening(hap_configMemoryLost, "storage fault");
    corvid1_printf(1, "SaveRecall::Recall: csum (0x%02X) failed (saved=0x%02X).\n", computed, saved);
    return false;
  }
  std::memcpy(registers_, scratch, DIRECTORY_BYTES);
  return true;
}

bool SaveRecall::Save(const char* file) {
  char path[SAVRCL_PATH_MAX];
  PathFromFile(file, path);
  if (io == nullptr || !io->Open(path, SavRclFileIo::WRITE)) {
    corvid1_printf(1, "SaveRecall::Save: Open(%s) failed.\n", path);
    return false;
  }
  // The result is held back so that the file is closed even after a failed write. Success needs
  // both the writes and the close to work.
  const bool ok = Save();
  if (!io->Close()) {
    corvid1_printf(1, "SaveRecall::Save: Close(%s) failed.\n", path);
    return false;
  }
  return ok;
}

bool SaveRecall::Recall(const char* file) {
  char path[SAVRCL_PATH_MAX];
  PathFromFile(file, path);
  if (io == nullptr || !io->Open(path, SavRclFileIo::READ)) {
    ReportHappening(hap_configMemoryLost, "storage fault");
    corvid1_printf(1, "SaveRecall: Open(%s) failed.\n", path);
    return false;
  }
  const bool ok = Recall();
  if (!io->Close()) {
    corvid1_printf(1, "SaveRecall: Close(%s) failed.\n", path);
    return false;
  }
  return ok;
}

// Loads the directory or falls back to defaults, then measures the register size. It may run more
// than once: the array is allocated the first time only and used again afterwards.
void SaveRecall::Initialise() {
  if (registers_ == nullptr) {
    registers_ = new (std::nothrow) uint8_t[DIRECTORY_BYTES]();
    if (registers_ == nullptr) {
      handle_assert_error("registers != NULL", kFile, __LINE__);
      return;
    }
  }
  char path[SAVRCL_PATH_MAX];
  PathFromFile(stateCfgName, path);
  // The tests run from left to right, so a missing file leads straight to the defaults with no
  // happening reported, whereas a file that exists but can't be accepted is reported by Recall.
  if (io == nullptr || !io->Exists(path) || !Recall(stateCfgName)) {
    // This also clears the used flags, so no register can be recalled until it has been saved
    // again. The defaults stay in memory until the next change writes the directory.
    std::memset(registers_, 0, DIRECTORY_BYTES);
    for (int r = 0; r < DIRECTORY_ENTRIES; ++r) {
      char name[24];   // "State" and any int; storeName keeps NAME_CHARS of it
      std::snprintf(name, sizeof name, "State%d", r);
      storeName(r, name);
    }
  }
  // The register size: the image of the saved region, as the framework counts it. It never
  // changes, so a later run (after a secure erase) keeps the figure.
  SavRcl_Handle* sr = noxManager != nullptr ? noxManager->GetSavRclHandle() : nullptr;
  Is_Handle* is = noxManager != nullptr ? noxManager->GetIStateHandle() : nullptr;
  // Nothing is stored here: the region is saved into a handle that is counting bytes. The count is
  // ended on failure too, and the size then stays 0, so a later run tries again.
  if (registerSize_ == 0 && sr != nullptr && is != nullptr) {
    sr->beginSizeCount(sr);
    if (is->regionSave(is, REG_nvramRegion, sr, 0) == hap_OK)
      registerSize_ = static_cast<uint16_t>(sr->endSizeCountNoChecksum(sr));
    else
      sr->endSizeCountNoChecksum(sr);
  }
}

// The text goes through a "%s" format, so a percent sign in a register name is printed and not
// taken as a conversion. Null or empty text reports the code alone.
void SaveRecall::ReportHappening(HapCode code, const char* text) {
  HrScpiHandle* h = noxManager != nullptr ? noxManager->GetGlobalHrScpiHandle() : nullptr;
  if (h == nullptr) {
    corvid1_printf(1, "SaveRecall: happening %d not reported (no reporter).\n", code);
    return;
  }
  if (text == nullptr || text[0] == '\0')
    h->reporter.report(&h->reporter, code);
  else
    h->reporter.reportText(&h->reporter, code, "%s", text);
}

// A failure is reported but not returned, so callers carry on with the directory in memory. The
// format must hold exactly one %s, for the file name.
void SaveRecall::rewriteDirectory(const char* failureFormat) {
  if (Save(stateCfgName)) return;
  ReportHappening(hap_storageFault, "");
  corvid1_printf(1, failureFormat, stateCfgName);
}

// ---- names and flags ----

bool SaveRecall::nameIs(int reg, const char* name) {
  const uint8_t* e = entry(reg);
  const size_t n = strnlen(reinterpret_cast<const char*>(e), NAME_CHARS);
  return std::strlen(name) == n && std::memcmp(e, name, n) == 0;
}

void SaveRecall::storeName(int reg, const char* name) {
  uint8_t* e = entry(reg);
  // Clears the old name first; otherwise "AB" stored over "State1" would read back as "ABate1".
  std::memset(e, 0, NAME_CHARS);
  std::memcpy(e, name, strnlen(name, NAME_CHARS));
}

// The buffer must have room for NAME_CHARS + 1 bytes. A register out of range gives an empty
// string.
void SaveRecall::getName(int16_t reg, char* buffer) {
  if (reg < 0 || reg >= NUM_REGISTERS) {
    handle_assert_error("reg < NUM_REGISTERS", kFile, __LINE__);
    buffer[0] = '\0';
    return;
  }
  const size_t n = strnlen(reinterpret_cast<const char*>(entry(reg)), NAME_CHARS);
  std::memcpy(buffer, entry(reg), n);
  buffer[n] = '\0';
}

// The name is cut to NAME_CHARS before the comparison, so two long names that differ only after
// that point count as duplicates. The register's own name is compared as well: renaming it to what
// it is already called returns -1.
int SaveRecall::changeName(int16_t reg, const char* name) {
  if (reg < 0 || reg >= NUM_REGISTERS) {
    handle_assert_error("reg < NUM_REGISTERS", kFile, __LINE__);
    return -1;
  }
  char kept[NAME_CHARS + 1] = {};
  std::memcpy(kept, name, strnlen(name, NAME_CHARS));
  for (int r = 0; r < NUM_REGISTERS; ++r)
    if (nameIs(r, kept)) return -1;
  storeName(reg, kept);
  rewriteDirectory("SaveRecall: Save of %s failed.\n");
  return 0;
}

// Returns 0 when found and -1 when not, in which case *reg is left untouched. isRegisterName turns
// this into 1 and 0.
int SaveRecall::getRegisterNumber(const char* name, int16_t* reg) {
  for (int r = 0; r < NUM_REGISTERS; ++r)
    if (nameIs(r, name)) {
      *reg = static_cast<int16_t>(r);
      return 0;
    }
  return -1;
}

int SaveRecall::isRegisterName(const char* name, int16_t* reg) { return getRegisterNumber(name, reg) == 0 ? 1 : 0; }

int SaveRecall::isUsed(int16_t reg) {
  return reg >= 0 && reg < DIRECTORY_ENTRIES && entry(reg)[ENTRY_BYTES - 1] == 1 ? 1 : 0;
}

uint16_t SaveRecall::getSize(int16_t reg) { return isUsed(reg) ? registerSize_ : 0; }

// Only the used flag is dropped. The name stays in the directory, and the saved image is not
// touched here.
void SaveRecall::clearRegister(int16_t reg) {
  if (reg < 0 || reg >= DIRECTORY_ENTRIES) return;
  entry(reg)[ENTRY_BYTES - 1] = 0;
  rewriteDirectory("SaveRecall: Save of %s failed.\n");
}

// This is the capacity of all NUM_REGISTERS registers together, not what is left; used registers
// are not subtracted.
uint16_t SaveRecall::getMemoryAvailable() { return static_cast<uint16_t>(registerSize_ * NUM_REGISTERS); }

// Counts the first NUM_REGISTERS registers only, so the nine extra ones that another language mode
// opens up do not add to the figure.
uint16_t SaveRecall::getMemoryUsed() {
  int used = 0;
  for (int r = 0; r < NUM_REGISTERS; ++r) used += isUsed(static_cast<int16_t>(r));
  return static_cast<uint16_t>(registerSize_ * used);
}

// ---- save and recall of states ----

int SaveRecall::usableRegisters() {
  return readEnum(IST_lang_mode, 0) == 0 ? NUM_REGISTERS : NUM_REGISTERS + 9;
}

// Only raises the assertion and then returns, so the callers test the range again before they
// index the directory.
void SaveRecall::checkRegister(int16_t reg) {
  if (reg >= 0 && reg < usableRegisters()) return;
  handle_assert_error(usableRegisters() == NUM_REGISTERS ? "reg < NUM_REGISTERS" : "reg < NUM_REGISTERS+9", kFile,
                      __LINE__);
}

// Failures reach the user through ReportHappening; the return value is hap_OK on every path,
// including a register out of range.
HapCode SaveRecall::saveState(int16_t reg) {
  checkRegister(reg);
  if (reg < 0 || reg >= usableRegisters()) return hap_OK;
  entry(reg)[ENTRY_BYTES - 1] = 1;
  rewriteDirectory("SaveRecall: Save of %s failed.\n");

  // The image carries the current sensor modes in the last-Pellin-mode slots.
  int32_t lastPellin[2];
  for (int ch = 0; ch < 2; ++ch) {
    lastPellin[ch] = readEnum(IST_sense_lastPellinMode, ch);
    // The live value is swapped only while the image is taken. With a last mode of 0 and a sensor
    // mode of 1, the image holds 1 and the loop after the save puts 0 back.
    writeEnum(IST_sense_lastPellinMode, ch, readEnum(IST_sense_sensorMode, ch));
  }
  if (noxManager == nullptr || !noxManager->Save(reg)) {
    char name[NAME_CHARS + 1] = {};
    std::memcpy(name, entry(reg), strnlen(reinterpret_cast<const char*>(entry(reg)), NAME_CHARS));
    ReportHappening(hap_storageFault, name);
    corvid1_printf(1, "SaveRecall: Save of reg %d failed.\n", reg);
  }
  for (int ch = 0; ch < 2; ++ch) writeEnum(IST_sense_lastPellinMode, ch, lastPellin[ch]);
  return hap_OK;
}

HapCode SaveRecall::recallState(int16_t reg) {
  checkRegister(reg);
  if (reg < 0 || reg >= usableRegisters()) return hap_OK;
  // Tested before the channels are stopped, so asking for an empty register does not disturb a
  // running measurement.
  if (!isUsed(reg)) return HAP_SETTINGS_CONFLICT;

  // These are read now because the recall overwrites them. Address and language are written back
  // afterwards; the cable option is kept only for comparison.
  const int32_t address = readState<int32_t>(IST_qxibAddress, 0, nox_I32, 0);
  const uint8_t channelCount = readState<uint8_t>(IST_number_of_channels, 0, nox_U8, 2);
  const int32_t language = readEnum(IST_lang_mode, 0);
  const int32_t cable = readEnum(IST_sensorLongCableOption, 0);

  steps_.stop(channelCount);
  // Holds off preemption by other tasks while the state is being replaced, so they are less likely
  // to see it half old and half new. The lock must be released on success and failure alike.
  taskLock();
  const bool recalled = noxManager != nullptr && noxManager->Recall(reg);
  taskUnlock();
  if (!recalled) corvid1_printf(1, "SaveRecall: Recall of reg %d failed.\n", reg);

  writeState<int32_t>(IST_qxibAddress, 0, nox_I32, address);
  writeEnum(IST_lang_mode, 0, language);
  const int32_t recalledCable = readEnum(IST_sensorLongCableOption, 0);
  // The recalled option stays in force, and the callback runs only if it differs from the one
  // before the recall.
  if (recalledCable != cable) cableLengthSel_c(istateHandle, recalledCable);
  // This and the restart run even when the recall failed, because the channels have been stopped
  // by then and would otherwise stay so.
  steps_.objects(channelCount);
  steps_.restart(channelCount);
  refreshMeasConfigScreen();
  return hap_OK;
}

// ---- the register screen ----

void SaveRecall::drawRow(int row) {
  // Row 0 shows register 1, so register 0 does not appear on the screen.
  const int reg = row + 1;
  char name[NAME_CHARS + 1];
  getName(static_cast<int16_t>(reg), name);
  const size_t n = std::strlen(name);
  const bool lead = n > 0 && name[0] == ' ';
  const bool trail = n > 0 && name[n - 1] == ' ';
  // Pads the name with a space on each side unless it already has one there: "A" becomes " A " and
  // " A" also becomes " A ".
  std::snprintf(page_.name[row], sizeof page_.name[row], "%s%s%s", lead ? "" : " ", name, trail ? "" : " ");
  page_.state[row] = isUsed(static_cast<int16_t>(reg)) ? "Used" : "Available";
}

void SaveRecall::initDisplay() {
  displayPort_hideMeasurementWindows(displayPort_registerPageTag());
  page_.shown = true;
  // The cursor holds a register number starting at 1, while the inverted row counts from 0, hence
  // the subtraction wherever one is derived from the other.
  cursor_ = 1;
  drawScreen();
}

void SaveRecall::drawScreen() {
  for (int row = 0; row < SCREEN_ROWS; ++row) drawRow(row);
  page_.invertedRow = cursor_ - 1;
  redrawPage();
}

// The cursor stops at the first and last row without wrapping round; any other key only redraws
// the page.
void SaveRecall::moveCursor(int key) {
  if (key == KEY_UP && cursor_ > 1)
    --cursor_;
  else if (key == KEY_DOWN && cursor_ < SCREEN_ROWS)
    ++cursor_;
  page_.invertedRow = cursor_ - 1;
  redrawPage();
}

void SaveRecall::editFileName() {
  char name[NAME_CHARS + 1];
  getName(cursor_, name);
  if (istateHandle != nullptr) istateHandle->lockedSet(istateHandle, IST_editFileName, name, 0, nox_STRING);
}

int SaveRecall::editFileNameDone() {
  char edited[64] = {};
  if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, IST_editFileName, edited, 0, nox_STRING);
  edited[sizeof edited - 1] = '\0';
  char kept[NAME_CHARS + 1] = {};
  std::memcpy(kept, edited, strnlen(edited, NAME_CHARS));
  // The register under the cursor is skipped, so confirming an unchanged name succeeds. A name
  // held by another register returns 0 and leaves the directory as it was.
  for (int r = 0; r < NUM_REGISTERS; ++r)
    if (r != cursor_ && nameIs(r, kept)) return 0;
  storeName(cursor_, kept);
  rewriteDirectory("SaveRecall: Save of file %s failed.\n");
  return 1;
}

void SaveRecall::allDone() {
  page_.invertedRow = -1;
  page_.shown = false;
  redrawPage();
  bool fast = false;
  for (Channel* c : channels)
    if (c != nullptr && c->speedState.load() == 2) fast = true;
  // The measurement windows stay hidden while any channel has speed state 2. reset_objects also
  // calls this method, so it has to work when the page is not open.
  if (!fast) displayPort_restoreMeasurementWindows();
  refreshMeasConfigScreen();
}
