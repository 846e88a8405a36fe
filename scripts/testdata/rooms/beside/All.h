#pragma once
#include "scripts/testdata/rooms/beside/High/High.h"
