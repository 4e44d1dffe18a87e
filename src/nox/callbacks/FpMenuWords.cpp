#include "src/nox/callbacks/FpMenuWords.h"

#include <cstddef>

#include "generated/fpanel/fpanel.h"

namespace {

// The menus a record word can name: 32-bit words hold the position in this list plus one.
const Fp2_MenuPtr* const kWordMenus[] = {
    &MENU_initial_menu,
    &MENU_SensorCalTablesMenu,
    &MENU_tamselInputSettingsMenu,
    &MENU_remote_interfaces,
    &MENU_remote_interfaces2,
    &MENU_network_dhcp,
    &MENU_network_autoip,
    &MENU_network_manual,
    &MENU_MeasSetupMenu,
    &MENU_MeasConfigMenu,
    &MENU_tamselAcqnTraceMenu,
    &MENU_tamselGatesMenu,
    &MENU_tamselOffsetsMenu,
    &MENU_EditCalTableMenu,
    &MENU_FDOTablesMenu,
    &MENU_EditFDOTableMenu,
    &MENU_Save_Recall,
    &MENU_ErrorsMenu,
    &MENU_VersionTermMenu,
    &MENU_QRCodeScreenTermMenu,
    &MENU_SelfTestTermMenu,
    &MENU_SelfTestTermMenu4,
    &MENU_presetTerminationMenu,
    &MENU_fullTraceMenu,
    &MENU_TagsMenu,
    &MENU_TagsMenu2,
    &MENU_AutoGateSettingsMenu,
    &MENU_GtcsMenu,
    &MENU_CCDF_Marker_Ctrl,
    &MENU_CCDF_Marker_Trace,
    &MENU_CCDF_Marker_Trace_Ctrl,
    &MENU_CCDF_Trace_Display,
    &MENU_StatisticalSettingsMenuOne,
    &MENU_StatisticalSettingsMenu,
    &MENU_CCDF_Full_Ctrl,
    &MENU_CcdfTable,
    &MENU_FullCcdfTable,
    &MENU_stepSecTerminationMenu,
    &MENU_dBStepTempTerminationMenu,
    &MENU_stepWattsTerminationMenu,
};

}  // namespace

uint32_t keyFilter_menuWord(Fp2_MenuPtr m) {
  if (m == nullptr) return 0;
  for (size_t i = 0; i < sizeof kWordMenus / sizeof kWordMenus[0]; ++i)
    if (*kWordMenus[i] == m) return static_cast<uint32_t>(i + 1);
  return 0;
}

Fp2_MenuPtr keyFilter_menuOfWord(uint32_t word) {
  if (word == 0 || word > sizeof kWordMenus / sizeof kWordMenus[0]) return nullptr;
  return *kWordMenus[word - 1];
}
