#include "scripts/testdata/rooms/testdeps-code/Mid/Mid.h"

#include "scripts/testdata/rooms/testdeps-code/Support/SupportTestSupport.h"
