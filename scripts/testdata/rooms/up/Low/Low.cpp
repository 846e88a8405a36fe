#include "scripts/testdata/rooms/up/High/High.h"
#include "scripts/testdata/rooms/up/Mid/Mid.h"
