#include "scripts/testdata/rooms/testdeps/Mid/Mid.h"

#include "scripts/testdata/rooms/testdeps/Support/SupportTestSupport.h"
