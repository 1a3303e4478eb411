// The usage texts every command fills at start. Kept apart from the keyword
// functions so that code printing progname does not need a keyword table.
#include "action.h"

const char *progname = "";
const char *options = "";
const char *purpose = "";
