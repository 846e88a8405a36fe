// The patch-application components of an update chain live with the rest of the patcher.
#pragma once

#include "Agent/Patcher/Patcher.h"
