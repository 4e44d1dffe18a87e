#include "src/display/tamselScreens/InputSettingsParamCollection.h"

InputSettingsParamCollection::~InputSettingsParamCollection() {}
void InputSettingsParamCollection::open() { CNoxParamCollection::open(); }
void InputSettingsParamCollection::synch() {}
void InputSettingsParamCollection::updateValues(Reason_t, inputSettingsChannel_t) {}
void InputSettingsParamCollection::watchParameters() {}
void InputSettingsParamCollection::dontWatchParameters() {}
void InputSettingsParamCollection::update(ISubject*) {}
