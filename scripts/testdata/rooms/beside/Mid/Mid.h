#pragma once
#include "scripts/testdata/rooms/beside/All.h"
