#pragma once
#include "scripts/testdata/rooms/loop/Low/Low.h"
