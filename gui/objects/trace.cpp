#include "gui/objects/marker.h"
#include "gui/objects/trace.h"

template class CBaseTraceData<int32_t>;
template class CBaseTraceData<int64_t>;
template class CBaseTraceData<float>;
template class CBaseTraceData<double>;
template class CSimpleTraceData<int32_t>;
template class CSimpleTraceData<int64_t>;
template class CSimpleTraceData<float>;
template class CSimpleTraceData<double>;

template class CMarkerBaseObj<int32_t>;
template class CMarkerBaseObj<int64_t>;
template class CMarkerBaseObj<float>;
template class CMarkerBaseObj<double>;
template class CMarkerTraceObj<int32_t>;
template class CMarkerTraceObj<int64_t>;
template class CMarkerTraceObj<float>;
template class CMarkerTraceObj<double>;
