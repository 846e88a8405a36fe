#pragma once
#include "scripts/testdata/rooms/sideways/Low/Low.h"
