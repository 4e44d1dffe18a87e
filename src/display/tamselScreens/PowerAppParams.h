// The application parameters: the owner of the parameter collections behind the form screens.
#pragma once

class InputSettingsParamCollection;
class TextGatesParamCollection;
class OffsetParamCollection;
class AcqTraceSetupParamCollection;
class SmallTraceSetupParamCollection;
class SystemRemoteInterfacesParameters;
class MeasSetupParameters;
class MeasConfigParameters;
class SmallCCDFParamCollection;

class PowerAppParams {
 public:
  // Builds and opens, each before the next: remote interfaces (published in systemComms), input
  // settings, gates, offset, acquisition/trace set-up, small trace, measurement set-up,
  // measurement configuration, small CCDF.
  PowerAppParams();
  // Opens all nine again, in member order.
  void open();
  // Hands the formatted reading of measurement window `window` (0 to 3) to the measurement
  // set-up collection; 0 while it is not linked.
  int UpdateMeas(int window, char* text);

  InputSettingsParamCollection* inputSettingsParams = nullptr;
  TextGatesParamCollection* textGatesParams = nullptr;
  OffsetParamCollection* offsetParams = nullptr;
  AcqTraceSetupParamCollection* acqTraceSetupParams = nullptr;
  SmallTraceSetupParamCollection* smallTraceSetupParams = nullptr;
  SystemRemoteInterfacesParameters* systemRemoteInterfacesParams = nullptr;
  MeasSetupParameters* measSetupParams = nullptr;
  MeasConfigParameters* measConfigParams = nullptr;
  SmallCCDFParamCollection* smallCCDFParams = nullptr;
};

// Null until the front-panel task has built it.
extern PowerAppParams* powerAppParams;
// The remote-interface collection (the same object as systemRemoteInterfacesParams).
extern SystemRemoteInterfacesParameters* systemComms;

// The display task's hand-over of a reading: returns at once while powerAppParams is null.
void PowerAppParams_UpdateMeas(int window, const char* text);
