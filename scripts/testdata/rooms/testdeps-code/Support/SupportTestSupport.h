#pragma once
#include "scripts/testdata/rooms/testdeps-code/Low/Low.h"
