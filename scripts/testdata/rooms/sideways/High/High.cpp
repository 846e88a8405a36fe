#include "scripts/testdata/rooms/sideways/Mid/Mid.h"
#include "scripts/testdata/rooms/sideways/Low/Low.h"
