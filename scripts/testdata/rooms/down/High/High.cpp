#include "scripts/testdata/rooms/down/Mid/Mid.h"
#include "System/File/File.h"
