#include "scripts/testdata/rooms/hosted/Low/Low.h"
#include "scripts/testdata/rooms/hosted/Mid/Mid.h"
