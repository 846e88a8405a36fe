#include "scripts/testdata/rooms/up/Mid/Mid.h"
#include "System/File/File.h"
