// What a run of setup came to, in a file of its own so that a front end shared with title can read it.
#include "setup/sequence/run_outcome.h"

SetupRunOutcome setupRunOutcome;
