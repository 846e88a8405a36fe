#include "scripts/testdata/rooms/testdeps-code/Support/SupportTestSupport.h"
