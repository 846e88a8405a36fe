#include "scripts/testdata/rooms/testdeps/Support/SupportTestSupport.h"
