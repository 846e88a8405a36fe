#pragma once
#include "scripts/testdata/rooms/hosted/Low/Low.h"
