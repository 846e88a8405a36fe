#pragma once
#include "scripts/testdata/rooms/face/Inner/Top/Top.h"
