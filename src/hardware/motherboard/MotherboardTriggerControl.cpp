#include "src/hardware/motherboard/MotherboardTriggerControl.h"

#include "framework/logging.h"

MotherboardTriggerControl::MotherboardTriggerControl(UINT32 base)
    : configAddr_(std::make_unique<MemMapAddress>(base + 0xBE, Address::WO, 0)),
      statusAddr_(std::make_unique<MemMapAddress>(base + 0xEC, Address::RO, 0)),
      syncAddr_(std::make_unique<MemMapAddress>(base + 0x1D4, Address::WO, 0)) {
  MemMapAddress* c = configAddr_.get();
  madTrigIn_ = std::make_unique<Field>(c, 0, 2);
  trigOut_ = std::make_unique<Field>(c, 2, 2);
  calDrive_ = std::make_unique<Field>(c, 4, 2);
  term50_ = std::make_unique<Field>(c, 6, 1);
  source_ = std::make_unique<Field>(c, 7, 3);
  configPulse_ = std::make_unique<Field>(c, 10, 1);
  edge_ = std::make_unique<Field>(c, 11, 1);
  cwTrigStatus_ = std::make_unique<Field>(statusAddr_.get(), 0, 1);
  MemMapAddress* s = syncAddr_.get();
  outSync_ = std::make_unique<Field>(s, 0, 2);
  chSync_ = std::make_unique<Field>(s, 2, 1);
  outToggle_ = std::make_unique<Field>(s, 3, 1);
  chopSync_ = std::make_unique<Field>(s, 4, 1);
  extTrigSync_ = std::make_unique<Field>(s, 5, 1);

  calDacTrigDacSel(0);
  trigOutSelect(1);
  enable50OhmTrigInputImpedence(true);
  configPulse_->Write(static_cast<UINT16>(1));
  configPulse_->Write(static_cast<UINT16>(0));
  trigSelect(3);
  MADTrigInSelect(2);
  enableChopSync(1);
  trigOutSync(0);
  enablePeakCwExtTrigSync(0);
}

MotherboardTriggerControl::~MotherboardTriggerControl() = default;

UINT16 MotherboardTriggerControl::get(Field& f) {
  UINT16 v = 0;
  f.Read(v);
  return v;
}

void MotherboardTriggerControl::calDacTrigDacSel(long mode) {
  if (mode == 2) {
    calDrive_->Write(static_cast<UINT16>(3));
    corvid1_printf(2, "CALA_OC_CALB_OC \n");
  } else {
    calDrive_->Write(static_cast<UINT16>(1));
    corvid1_printf(2, "CalB-Trig calA-Range \n");
  }
}

void MotherboardTriggerControl::trigSelect(long source) {
  struct Row {
    UINT16 field;
    const char* text;
  };
  static const Row kRows[5] = {{0, "trigSelect EXTernal\n"},
                               {1, "trigSelect INT1_ANALOG  \n"},
                               {2, "trigSelect INT2_ANALOG\n"},
                               {5, "trigSelect INT1_DIGITAL\n"},
                               {6, "trigSelect INT2_DIGITAL\n"}};
  const Row row = (source >= 0 && source <= 4) ? kRows[source] : Row{5, "trigSelect Default INT1_DIGITAL\n"};
  source_->Write(row.field);
  corvid1_printf(2, "%s", row.text);
}

void MotherboardTriggerControl::trigOutSelect(UINT16 source) {
  static const char* const kText[4] = {"trigOutSelect 10MHz Timebase out\n", "trigOutSelect All 0's\n",
                                       "trigOutSelect All 1's\n", "trigOutSelect Trig Source\n"};
  if (source <= 3) {
    trigOut_->Write(source);
    corvid1_printf(2, "%s", kText[source]);
  } else {
    trigOut_->Write(static_cast<UINT16>(1));
    corvid1_printf(2, "Default trigOutSelect\n");
  }
}

void MotherboardTriggerControl::MADTrigInSelect(long input) {
  switch (input) {
    case 0:
      madTrigIn_->Write(static_cast<UINT16>(1));
      corvid1_printf(2, "MADTrigInSelect INTernal1  \n");
      break;
    case 1:
      madTrigIn_->Write(static_cast<UINT16>(2));
      corvid1_printf(2, "MADTrigInSelect INTernal2\n");
      break;
    case 2:
      madTrigIn_->Write(static_cast<UINT16>(0));
      corvid1_printf(2, "MADTrigInSelect EXTernal\n");
      break;
    default:
      madTrigIn_->Write(static_cast<UINT16>(0));
      corvid1_printf(2, "MADTrigInSelect Default EXTernal\n");
      break;
  }
}

void MotherboardTriggerControl::trigOutSync(UINT16 mode) {
  if (get(*outSync_) == mode) return;
  static const char* const kText[4] = {"trigOutSync Immediate\n", "trigOutSync Channel A\n",
                                       "trigOutSync Channel B\n", "trigOutSync Channel A & B\n"};
  if (mode <= 3) {
    outSync_->Write(mode);
    corvid1_printf(2, "%s", kText[mode]);
  } else {
    outSync_->Write(static_cast<UINT16>(0));
    corvid1_printf(2, "Default trigOutSync Immediate\n");
  }
}

long MotherboardTriggerControl::getTrigSelect() {
  switch (get(*source_)) {
    case 0:
      corvid1_printf(2, "getTrigSelect EXT_IN \n");
      return 0;
    case 1:
      corvid1_printf(2, "getTrigSelect INT1_ANALOG \n");
      return 1;
    case 2:
      corvid1_printf(2, "getTrigSelect INT2_ANALOG \n");
      return 2;
    case 6:
      corvid1_printf(2, "getTrigSelect INT2_DIGITAL \n");
      return 4;
    default:  // 5, and the codes the setters never write
      corvid1_printf(2, "getTrigSelect INT1_DIGITAL \n");
      return 3;
  }
}

UINT16 MotherboardTriggerControl::getTrigOutSelect() {
  const UINT16 v = get(*trigOut_);
  corvid1_printf(2, "getTrigOutSelect value %d\n", v);
  return v;
}

long MotherboardTriggerControl::getMADTrigInSelect() {
  switch (get(*madTrigIn_)) {
    case 1:
      corvid1_printf(2, "getMADTrigInSelect INTernal1 \n");
      return 0;
    case 2:
      corvid1_printf(2, "getMADTrigInSelect INTernal2 \n");
      return 1;
    default:  // 0, and 3 which the setters never write
      corvid1_printf(2, "getMADTrigInSelect EXTernal \n");
      return 2;
  }
}

bool MotherboardTriggerControl::get50OhmTrigInputImpedence() { return get(*term50_) != 0; }
bool MotherboardTriggerControl::getCWTrigStatus() { return get(*cwTrigStatus_) != 0; }

void MotherboardTriggerControl::enable50OhmTrigInputImpedence(bool on) {
  term50_->Write(static_cast<UINT16>(on ? 1 : 0));
}

void MotherboardTriggerControl::setEdge(UINT8 edge) { edge_->Write(static_cast<UINT16>(edge ? 1 : 0)); }
void MotherboardTriggerControl::trigChSyncSelect(UINT16 select) { chSync_->Write(select); }
void MotherboardTriggerControl::enableChopSync(UINT8 on) { chopSync_->Write(static_cast<UINT16>(on ? 1 : 0)); }

void MotherboardTriggerControl::enablePeakCwExtTrigSync(UINT8 on) {
  extTrigSync_->Write(static_cast<UINT16>(on ? 1 : 0));
}

void MotherboardTriggerControl::toggleTrigOut() {
  outToggle_->Write(static_cast<UINT16>(1));
  micro_delay(1);
  outToggle_->Write(static_cast<UINT16>(0));
}
