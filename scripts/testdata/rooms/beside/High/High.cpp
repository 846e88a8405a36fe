#include "scripts/testdata/rooms/beside/Mid/Mid.h"
#include "System/File/File.h"
