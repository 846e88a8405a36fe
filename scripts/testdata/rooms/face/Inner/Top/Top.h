#pragma once
#include "scripts/testdata/rooms/face/Inner/Low/Low.h"
