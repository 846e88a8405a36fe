#pragma once

#include "GameStub/GLCommands/GLCommand.h"

// Buffer objects: binding, data, maps, ranged uploads and client storage.
struct glcBindBufferRangeNV {};

// The vendor's ranged bind: bound to the extended context's table, never to a context's cells.
using glBindBufferRangeNVCmdType = GLCommand5<glcBindBufferRangeNV, unsigned int, unsigned int, unsigned int,
                                              long, long, void, GLCommandModeAsynchronous>;
