#pragma once
#include "scripts/testdata/rooms/up/Low/Low.h"
