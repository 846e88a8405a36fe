#pragma once
#include "scripts/testdata/rooms/down/Low/Low.h"
