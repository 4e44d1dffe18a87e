// The wrappers and handlers that are not generated from a table row.
#include "generated/wrappers/wrap_support.h"
#include "generated/wrappers/wrappers_handlers.h"

HapCode W_noAction(Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) { return hap_OK; }

// The evaluator's end-of-message hook: nothing is left to do once a message's last function code
// has run.
void EomFunction() {}
