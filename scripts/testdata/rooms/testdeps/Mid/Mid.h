#pragma once
#include "scripts/testdata/rooms/testdeps/Low/Low.h"
