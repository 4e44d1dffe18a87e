#include "framework/scpi/unittables.h"

#include "framework/units/suds.h"

// One row: unit text (backwards after the header), descriptor variable, exponent.
#define UNIT(name, sud, exponent) {name, &sud, exponent, 0}
#define END_OF_TABLE {nullptr, nullptr, 0, 0}

constexpr int16_t kMult = SCPI_UNIT_MULTIPLIER;
constexpr int16_t kFirst = SCPI_UNIT_HDR_FIRST;
constexpr int16_t kNamed = SCPI_UNIT_HDR_NAMED;

const Scpi_UnitEntry scpi_unitsFrequency[] = {
    UNIT("HZ", sud_freq64, kFirst),
    UNIT("ZHG", sud_freq64, 9),
    UNIT("ZHM", sud_freq64, 6),
    UNIT("ZHk", sud_freq64, 3),
    UNIT("ZH", sud_freq64, kMult),
    END_OF_TABLE,
};

const Scpi_UnitEntry scpi_unitsSamples[] = {
    UNIT("M", sud_samp64, kFirst),
    UNIT("G", sud_samp64, 9),
    UNIT("M", sud_samp64, 6),
    END_OF_TABLE,
};

const Scpi_UnitEntry scpi_unitsResolution[] = {
    UNIT("DB", sud_std_float64, kFirst),
    UNIT("YMMUD", sud_sud_resolution, 0),
    UNIT("BD", sud_sud_resolution, 0),
    END_OF_TABLE,
};

// W, DBM and the decibel-power units, then the run-time unit.
#define POWER_TABLE(table, runtime)                          \
  const Scpi_UnitEntry table[] = {                           \
      UNIT("DUMMY_DEFAULT", sud_std_float64, kNamed),        \
      UNIT("W", sud_plend_wattsF64_wattsF64, kMult),         \
      UNIT("MBD", sud_plend_dbmF64_wattsF64, 0),             \
      UNIT("WXEBD", sud_plend_dbexwF64_wattsF64, 0),         \
      UNIT("WEPBD", sud_plend_dbpewF64_wattsF64, 0),         \
      UNIT("WTBD", sud_plend_dbtwF64_wattsF64, 0),           \
      UNIT("WGBD", sud_plend_dbgwF64_wattsF64, 0),           \
      UNIT("WAMBD", sud_plend_dbmawF64_wattsF64, 0),         \
      UNIT("WKBD", sud_plend_dbkwF64_wattsF64, 0),           \
      UNIT("WBD", sud_plend_dbwF64_wattsF64, 0),             \
      UNIT("WMBD", sud_plend_dbmwF64_wattsF64, 0),           \
      UNIT("WUBD", sud_plend_dbuwF64_wattsF64, 0),           \
      UNIT("WNBD", sud_plend_dbnwF64_wattsF64, 0),           \
      UNIT("WPBD", sud_plend_dbpwF64_wattsF64, 0),           \
      UNIT("WFBD", sud_plend_dbfwF64_wattsF64, 0),           \
      UNIT("WABD", sud_plend_dbawF64_wattsF64, 0),           \
      UNIT("TLUAFED_YMMUD", runtime, 0),                     \
      END_OF_TABLE,                                          \
  }

POWER_TABLE(scpi_unitsPowerChT, sud_plend_chT_scpiPowerUnitF64_WattsF64);
POWER_TABLE(scpi_unitsPowerWindow1, sud_plend_window1_scpiPowerUnitF64_WattsF64);
POWER_TABLE(scpi_unitsPowerWindow2, sud_plend_window2_scpiPowerUnitF64_WattsF64);
POWER_TABLE(scpi_unitsPowerWindow3, sud_plend_window3_scpiPowerUnitF64_WattsF64);
POWER_TABLE(scpi_unitsPowerWindow4, sud_plend_window4_scpiPowerUnitF64_WattsF64);

#define RATIO_TABLE(table, runtime)                          \
  const Scpi_UnitEntry table[] = {                           \
      UNIT("DUMMY_DEFAULT", sud_std_float64, kNamed),        \
      UNIT("TCP", sud_plend_percentF64_unitlessF64, kMult),  \
      UNIT("BD", sud_plend_dbF64_unitlessF64, 0),            \
      UNIT("TLUAFED_YMMUD", runtime, 0),                     \
      END_OF_TABLE,                                          \
  }

RATIO_TABLE(scpi_unitsRatioWindow1, sud_plend_window1_scpiRatioUnitF64_unitlessF64);
RATIO_TABLE(scpi_unitsRatioWindow2, sud_plend_window2_scpiRatioUnitF64_unitlessF64);
RATIO_TABLE(scpi_unitsRatioWindow3, sud_plend_window3_scpiRatioUnitF64_unitlessF64);
RATIO_TABLE(scpi_unitsRatioWindow4, sud_plend_window4_scpiRatioUnitF64_unitlessF64);

const Scpi_UnitEntry scpi_unitsRatioDefaultDb[] = {
    UNIT("DB", sud_std_float64, kNamed),
    UNIT("TCP", sud_plend_percentF64_unitlessF64, kMult),
    UNIT("BD", sud_plend_dbF64_unitlessF64, 0),
    END_OF_TABLE,
};

const Scpi_UnitEntry scpi_unitsRatioDefaultPct[] = {
    UNIT("PCT", sud_std_float64, kNamed),
    UNIT("TCP", sud_plend_percentF64_unitlessF64, kMult),
    UNIT("BD", sud_plend_dbF64_unitlessF64, 0),
    END_OF_TABLE,
};

const Scpi_UnitEntry scpi_unitsDbOnly[] = {
    UNIT("DB", sud_std_float64, kFirst),
    UNIT("BD", sud_plend_dbF64_unitlessF64, 0),
    END_OF_TABLE,
};

const Scpi_UnitEntry scpi_unitsPctOnly[] = {
    UNIT("PCT", sud_std_float64, kFirst),
    UNIT("TCP", sud_plend_percentF64_unitlessF64, kMult),
    END_OF_TABLE,
};

const Scpi_UnitEntry scpi_unitsDbmOnly[] = {
    UNIT("DBM", sud_std_float64, kFirst),
    UNIT("MBD", sud_plend_dbmF64_wattsF64, 0),
    END_OF_TABLE,
};

#define DISPLAY_TABLE(table, runtime)                        \
  const Scpi_UnitEntry table[] = {                           \
      UNIT("DUMMY_DEFAULT", sud_std_float64, kFirst),        \
      UNIT("TLUAFED_YMMUD", runtime, kMult),                 \
      END_OF_TABLE,                                          \
  }

DISPLAY_TABLE(scpi_unitsDisplayWindow1, sud_plend_scpiunitlessF64_window1_F64);
DISPLAY_TABLE(scpi_unitsDisplayWindow2, sud_plend_scpiunitlessF64_window2_F64);
DISPLAY_TABLE(scpi_unitsDisplayWindow3, sud_plend_scpiunitlessF64_window3_F64);
DISPLAY_TABLE(scpi_unitsDisplayWindow4, sud_plend_scpiunitlessF64_window4_F64);
DISPLAY_TABLE(scpi_unitsDisplayUpperWindow, sud_plend_scpiunitlessF64_upperWindow_F64);
DISPLAY_TABLE(scpi_unitsDisplayLowerWindow, sud_plend_scpiunitlessF64_lowerWindow_F64);
DISPLAY_TABLE(scpi_unitsDisplayRecorder1, sud_plend_scpiunitlessF64_recorder1_F64);
DISPLAY_TABLE(scpi_unitsDisplayRecorder2, sud_plend_scpiunitlessF64_recorder2_F64);
DISPLAY_TABLE(scpi_unitsDisplayTrace1, sud_plend_scpiunitlessF64_trace1_dBmW_F64);
DISPLAY_TABLE(scpi_unitsDisplayTrace2, sud_plend_scpiunitlessF64_trace2_dBmW_F64);
