#include "src/scpi/ddt.h"

#include <cstring>

#include "framework/happenings.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/scpi/name_helpers.h"
#include "src/scpi/respbuf.h"

const char* const ddtStrings[9] = {"FAIL", "NONE", "*TRG", "TRIGger", "TRIGger2",
                                   "FETCh?", "FETCh2?", "FETCh3?", "FETCh4?"};

namespace {

constexpr const char* kFile = "src/scpi/ddt";

template <typename T>
void put(Is_Handle* is, const Is_IdStruct* d, int32_t e, uint8_t type, T v) {
  is->lockedSet(is, d, &v, e, type);
}

}  // namespace

ddt_token ddt_classify(const char* piece) {
  while (*piece == ' ') ++piece;
  if (piece[0] == '*') return std::strcmp(piece, "*trg") == 0 ? DDT_TRG : DDT_FAIL;
  const bool trig = std::strncmp(piece, "trig", 4) == 0;
  const bool fetc = std::strncmp(piece, "fetc", 4) == 0;
  if (!trig && !fetc) return DDT_FAIL;
  const char* shortForm = trig ? "trig" : "fetc?";
  const char* longForm = trig ? "trigger" : "fetch?";
  const size_t len = std::strlen(piece);
  const size_t shortLen = std::strlen(shortForm);
  const size_t longLen = std::strlen(longForm);
  const char* suffix = std::strpbrk(piece, "1234");
  if (suffix != nullptr) {
    if (len > shortLen + 1 && std::strncmp(piece, longForm, longLen) != 0) return DDT_FAIL;
    switch (*suffix) {
      case '1': return trig ? DDT_TRIGGER : DDT_FETCH;
      case '2': return trig ? DDT_TRIGGER2 : DDT_FETCH2;
      case '3': return trig ? DDT_FAIL : DDT_FETCH3;
      default: return trig ? DDT_FAIL : DDT_FETCH4;
    }
  }
  if (len > shortLen && std::strcmp(piece, longForm) != 0) return DDT_FAIL;
  return trig ? DDT_TRIGGER : DDT_FETCH;
}

int16_t ddt(const char* text, Is_Handle* is) {
  char work[DDT_MAX_TEXT + 1];
  std::strncpy(work, text, DDT_MAX_TEXT);
  work[DDT_MAX_TEXT] = '\0';
  downCase(work, std::strlen(work));
  int32_t tokens[DDT_MAX_TOKENS];
  for (int32_t& t : tokens) t = DDT_NONE;
  int n = 0;
  char* rest = work;
  while (n < DDT_MAX_PIECES && rest != nullptr && *rest != '\0') {
    char* sep = std::strchr(rest, ';');
    if (sep != nullptr) *sep = '\0';
    tokens[n++] = ddt_classify(rest);
    rest = sep != nullptr ? sep + 1 : nullptr;
  }
  bool nothing = true, error = false, fetchSeen = false;
  uint8_t doTrg = 0, doTrigger[2] = {0, 0}, doFetch[4] = {0, 0, 0, 0};
  for (int i = 0; i < DDT_MAX_TOKENS && !error; ++i) {
    const int32_t t = tokens[i];
    if (t == DDT_FAIL) {
      error = true;
    } else if (t == DDT_NONE) {
      break;
    } else if (t == DDT_TRG) {
      nothing = false;
      doTrg = 1;
    } else if (t == DDT_TRIGGER || t == DDT_TRIGGER2) {
      nothing = false;
      doTrigger[t - DDT_TRIGGER] = 1;
    } else if (t >= DDT_FETCH && t <= DDT_FETCH4) {
      nothing = false;
      if (fetchSeen) {
        error = true;   // the walk goes on in the original; the outcome is the same
        break;
      }
      fetchSeen = true;
      doFetch[t - DDT_FETCH] = 1;
    } else {
      handle_assert_error("0", kFile, __LINE__);
      return hap_illegalParmValue;
    }
  }
  if (nothing || error) return hap_illegalParmValue;
  for (int i = 0; i < DDT_MAX_TOKENS; ++i) put<int32_t>(is, IST_ddtTokens, i, nox_ENUM, tokens[i]);
  put<uint8_t>(is, IST_getDoTrg, 0, nox_BOOLEAN, doTrg);
  for (int i = 0; i < 2; ++i) put<uint8_t>(is, IST_getDoTrigger, i, nox_BOOLEAN, doTrigger[i]);
  for (int i = 0; i < 4; ++i) put<uint8_t>(is, IST_getDoFetch, i, nox_BOOLEAN, doFetch[i]);
  return hap_OK;
}

HapCode ddt_c(Se_DataType dataType, Scpi_ParmValue* block, Scpi_ParmValue* string, Is_Handle* is) {
  char text[DDT_MAX_TEXT + 1];
  if (dataType == se_dtBlock && block != nullptr) {
    const uint32_t length = block->lead.blockLength;
    if (length > DDT_MAX_TEXT) return hap_illegalParmValue;
    if (length > 0) std::memcpy(text, block->data.bytes, length);
    text[length] = '\0';
  } else if (dataType == se_dtString && string != nullptr && string->data.text != nullptr) {
    if (std::strlen(string->data.text) > DDT_MAX_TEXT) return hap_illegalParmValue;
    std::strcpy(text, string->data.text);
  } else {
    return hap_illegalParmValue;
  }
  return ddt(text, is);
}

HapCode ddt_q(Is_Handle* is, Nox_Block* out) {
  char* p = scpi_resp_str;
  size_t used = 0;
  p[0] = '\0';
  for (int i = 0; i < DDT_MAX_TOKENS; ++i) {
    int32_t t = DDT_NONE;
    is->lockedGet(is, IST_ddtTokens, &t, i, nox_ENUM);
    if (t == DDT_NONE || t < 0 || t > DDT_FETCH4) break;
    const char* name = ddtStrings[t];
    const size_t need = std::strlen(name) + (used > 0 ? 1 : 0);
    if (used + need + 1 > SCPI_RESP_STR_SIZE) break;
    if (used > 0) p[used++] = ';';
    std::strcpy(p + used, name);
    used += std::strlen(name);
  }
  out->length = static_cast<uint32_t>(used);
  out->data = reinterpret_cast<const uint8_t*>(p);
  return hap_OK;
}
