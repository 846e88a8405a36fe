#include "scripts/testdata/rooms/face/Inner/All.h"
