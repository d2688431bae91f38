// Header-only helpers; this unit keeps the subsystem a real library.
#include "common/numeric.h"
