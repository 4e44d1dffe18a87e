#include "src/scpi/scpi_utils.h"

#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/numeric/decimal.h"
#include "framework/scpi/build.h"
#include "framework/scpi/suffix.h"
#include "framework/semeval/fcode.h"
#include "framework/units/scum.h"
#include "generated/params/istate_params.h"

namespace {

thread_local bool responseSuppressed = false;
thread_local std::string pendingList;

void put(Drvr_Handle* out, const char* text, size_t n) {
  out->vectors->putBlock(out, reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(n));
}

double valueOf(const void* value) { return static_cast<const Scpi_ParmValue*>(value)->data.number.wide.f64; }

// The value in the element's output unit; hap_OK with v unchanged when it has none.
HapCode toOutputUnit(double* v, Scpi_OpInfo* opInfo, const Scpi_UnitEntry* units) {
  const Scum_Sud* outSud = nullptr;
  const HapCode r = scpi_findOutputSud(units, &outSud);
  if (r != hap_OK || outSud == nullptr) return r;
  if (opInfo == nullptr || opInfo->scum == nullptr) return hap_systemError;
  const double in = *v;
  const Scum_Sud* base = (units != nullptr && units[0].unit != nullptr) ? *units[0].unit : nullptr;
  return opInfo->scum->convert(opInfo->scum, v, &in, nox_F64, outSud, nox_F64, base);
}

template <typename T>
T stateValue(const Is_IdStruct* d, int32_t element, uint8_t type, T fallback) {
  T v = fallback;
  if (istateHandle == nullptr || istateHandle->lockedGet(istateHandle, d, &v, element, type) != hap_OK) return fallback;
  return v;
}

HapCode confWindowHead(int window, Drvr_Handle* out, const void* value, Scpi_OpInfo* opInfo,
                       const Scpi_UnitEntry* units) {
  double v = valueOf(value);
  if (scpi_formSpecialFloat64(out, v)) return hap_OK;
  HapCode r = toOutputUnit(&v, opInfo, units);
  if (r != hap_OK) return r;
  char number[40];
  if (cvt_Float642String(v, number, 9, 3, -308, 9) != 0 || std::strlen(number) < 16) return hap_formatterError;
  const uint8_t relative = stateValue<uint8_t>(IST_calc_rel_state, window, nox_BOOLEAN, 0);
  const int32_t function = stateValue<int32_t>(IST_function, window, nox_ENUM, 0);
  char head[24] = "\"POW:AC";
  switch (function) {
    case 3: case 4: case 8: case 9: std::strcat(head, ":RAT"); break;
    case 5: case 6: case 10: case 11: std::strcat(head, ":DIFF"); break;
    default: break;
  }
  std::strcat(head, relative ? ":REL " : " ");
  put(out, head, std::strlen(head));
  put(out, number, 16);
  return hap_OK;
}

}  // namespace

HapCode Parse_ChannelList(const char* text, int32_t kind, uint8_t* channel, int channelCount) {
  if (kind == se_dtDef) {
    *channel = channelCount == 1 ? 1 : 0;
    return hap_OK;
  }
  if (text != nullptr && std::strcmp(text, "@1") == 0) {
    *channel = 1;
    return hap_OK;
  }
  if (text != nullptr && std::strcmp(text, "@2") == 0 && channelCount == 2) {
    *channel = 2;
    return hap_OK;
  }
  return hap_illegalParmValue;
}

HapCode scpi_buildPlendChannelListEntry(Scpi_OpInfo* opInfo, Scpi_ParmValue* out, uint8_t flag,
                                        Drvr_Handle* input, Scpi_Arena* arena) {
  return scpi_buildNoxExpr(opInfo, out, flag, input, arena);
}

SCPI_FORMATTER(scpi_formNoxInt8_ChannelListPair) {
  (void)arg;
  (void)opInfo;
  (void)units;
  static const char* const kLists[7] = {"\"", "(@1)\"", "(@2)\"", "(@1),(@1)\"", "(@2),(@2)\"",
                                        "(@1),(@2)\"", "(@2),(@1)\""};
  const uint8_t code = static_cast<const Scpi_ParmValue*>(value)->data.number.narrow.u8;
  if (code < 7) put(out, kLists[code], std::strlen(kLists[code]));
  return hap_OK;
}

SCPI_FORMATTER(scpi_formNoxFloat64NR3_ConfWin1) {
  (void)arg;
  return confWindowHead(0, out, value, opInfo, units);
}
SCPI_FORMATTER(scpi_formNoxFloat64NR3_ConfWin2) {
  (void)arg;
  return confWindowHead(1, out, value, opInfo, units);
}
SCPI_FORMATTER(scpi_formNoxFloat64NR3_ConfWin3) {
  (void)arg;
  return confWindowHead(2, out, value, opInfo, units);
}
SCPI_FORMATTER(scpi_formNoxFloat64NR3_ConfWin4) {
  (void)arg;
  return confWindowHead(3, out, value, opInfo, units);
}

SCPI_FORMATTER(scpi_formNoxFloat64ScpiFormat) {
  if (responseSuppressed) {
    responseSuppressed = false;
    if (!pendingList.empty())
      out->vectors->putBlock(out, reinterpret_cast<const uint8_t*>(pendingList.data()),
                             static_cast<int32_t>(pendingList.size()));
    pendingList.clear();
    return hap_OK;
  }
  HapCode r = hap_OK;
  int32_t format = 0;
  if (istateHandle == nullptr || istateHandle->lockedGet(istateHandle, IST_format_main, &format, 0, nox_ENUM) != hap_OK)
    r = hap_SCUMISReadFail;
  else if (format == 0)
    r = scpi_formNoxFloat64NR3(out, value, arg, opInfo, units);
  else if (format == 1)
    r = scpi_formNoxFloat64Real(out, value, arg, opInfo, units);
  else if (format != 2)
    r = hap_SCUMISReadFail;
  if (r != hap_OK) corvid1_printf(2, "scpi_formNoxFloat64ScpiFormat: hap %d\n", static_cast<int>(r));
  return r;
}

SCPI_FORMATTER(scpi_formNoxFloat64Real) {
  (void)arg;
  double v = valueOf(value);
  if (scpi_formSpecialFloat64(out, v)) return hap_OK;
  const Scum_Sud* outSud = nullptr;
  HapCode r = scpi_findOutputSud(units, &outSud);
  if (r != hap_OK) {
    corvid1_printf(2, "scpi_formNoxFloat64Real: findOutputSud error %d\n", static_cast<int>(r));
    return r;
  }
  r = toOutputUnit(&v, opInfo, units);
  if (r != hap_OK) {
    corvid1_printf(2, "scpi_formNoxFloat64Real: convert error %d\n", static_cast<int>(r));
    return r;
  }
  uint8_t little[8];
  std::memcpy(little, &v, sizeof little);   // the host's own order: least significant first
  const int32_t order = stateValue<int32_t>(IST_form_bord, 0, nox_ENUM, 0);
  uint8_t bytes[8];
  if (order == 0)
    scpi_reverseBytes(little, bytes, 8);
  else
    std::memcpy(bytes, little, sizeof bytes);
  out->vectors->putBlock(out, bytes, 8);
  return hap_OK;
}

int scpi_formSpecialFloat64(Drvr_Handle* out, double value) { return scpi_check754Specials(out, value); }

void scpi_reverseBytes(const void* source, void* destination, int8_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (int i = 0; i < count; ++i) d[i] = s[count - 1 - i];
}

void scpi_setResponseSuppressed(bool on) { responseSuppressed = on; }
std::string& scpi_pendingList() { return pendingList; }

SCPI_FORMATTER(scpi_formBlockQuoted) {
  (void)arg, (void)opInfo, (void)units;
  const Scpi_ParmValue* v = static_cast<const Scpi_ParmValue*>(value);
  put(out, "\"", 1);
  if (v != nullptr && v->data.bytes != nullptr) {
    const char* text = reinterpret_cast<const char*>(v->data.bytes);
    for (uint32_t i = 0; i < v->lead.blockLength; ++i) {
      if (text[i] == '"') put(out, "\"", 1);
      put(out, text + i, 1);
    }
  }
  put(out, "\"", 1);
  return hap_OK;
}

SCPI_FORMATTER(scpi_formBlockText) {
  (void)arg, (void)opInfo, (void)units;
  const Scpi_ParmValue* v = static_cast<const Scpi_ParmValue*>(value);
  if (v != nullptr && v->data.bytes != nullptr)
    put(out, reinterpret_cast<const char*>(v->data.bytes), v->lead.blockLength);
  return hap_OK;
}
bool scpi_responseSuppressed() { return responseSuppressed; }

HapCode scpi_setIstateValue(const Is_IdStruct* d, const void* value, int32_t element, uint8_t type) {
  if (istateHandle == nullptr) return hap_systemError;
  return istateHandle->set(istateHandle, d, value, element, type);
}
HapCode scpi_setIstateBool(const Is_IdStruct* d, uint8_t value, int32_t element) {
  return scpi_setIstateValue(d, &value, element, nox_BOOLEAN);
}
HapCode scpi_setIstateEnum(const Is_IdStruct* d, int32_t value, int32_t element) {
  return scpi_setIstateValue(d, &value, element, nox_ENUM);
}
HapCode scpi_setIstateUInt16(const Is_IdStruct* d, uint16_t value, int32_t element) {
  return scpi_setIstateValue(d, &value, element, nox_U16);
}
