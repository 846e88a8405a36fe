#include "scripts/testdata/rooms/loop/Mid/Mid.h"
#include "System/File/File.h"
