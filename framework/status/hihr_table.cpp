// The instrument's human-interface reporter table.
#include "framework/status/hihr_table.h"

#include "framework/mcat.h"

namespace {
const char separator[] = ", ";

// The out-of-range report's message is the empty text. It stands in for the catalogue's empty
// message until the generated catalogue exists; either way the catalogue yields "" for it.
const uint8_t emptyMap[] = {9};
const char* const emptyTexts[] = {""};
const Mcat_MessageNode emptyMessageNode = {emptyMap, -1, emptyTexts};
const Mcat_MessageNode* const MESS_stringNull = &emptyMessageNode;

const Hihr_Removal removeIfQueueSays = {{0, 0, 0}, HIHR_REMOVE_IF_QUEUE_SAYS};
const Hihr_Priority priorityZero = {0, 0, 0, 0};
}  // namespace

// {error queue, capacity, max text, reader attribute, ordering, full policy, remove on read,
//  default merge, index, separator length, separator}
const Hihr_QueueDesc QUE_advisory_q = {0, 20, 64, 13, HIHR_APPEND, HIHR_DROP_OLDEST, 1,
                                       HIHR_MERGE_NEWEST, 0, 2, separator};
const Hihr_QueueDesc QUE_error_q = {1, 20, 64, 0, HIHR_APPEND, HIHR_DROP_OLDEST, 1,
                                    HIHR_MERGE_NEWEST, 1, 2, separator};
const Hihr_QueueDesc HIST_history = {0, 40, 64, 0, HIHR_APPEND, HIHR_DROP_OLDEST, 0,
                                     HIHR_MERGE_NEWEST, -1, 2, separator};

const Hihr_Report REP_outOfRangeReport = {&MESS_stringNull, &QUE_error_q,
                                          HIHR_MERGE_QUEUE_DEFAULT, 0, &removeIfQueueSays,
                                          &priorityZero};

namespace {
const Hihr_Action outOfRangeAction = {nullptr, HIHR_POST, &REP_outOfRangeReport};
const Hihr_HapEntry outOfRangeEntry = {hap_argOutOfRange, 0, &outOfRangeAction};
const Hihr_HapEntry* const happenings[] = {&outOfRangeEntry};
const Hihr_QueueDesc* const queues[] = {&QUE_advisory_q, &QUE_error_q};
int info_version(const void*) { return 311; }
}  // namespace

const Hihr_Info inst_hihr = {{info_version, nox_infoFail}, 0, 2, &HIST_history, queues, 1,
                             happenings};
