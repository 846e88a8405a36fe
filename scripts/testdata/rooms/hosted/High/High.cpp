#include "scripts/testdata/rooms/hosted/Mid/Mid.h"
#include "System/File/File.h"
