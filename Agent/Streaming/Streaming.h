// The download engine's streaming pieces, below the Agent core so that the installer links them
// alone:
//   TextFetcher.h            a short text document fetched into memory on the calling thread
//   StreamingInstructions.h  the streaming instructions and the manifest configuration text
//   ArchivePrimer.h          checked byte ranges of a streamed archive written from a primer file
//   SmallMips.h              a DDS image cut to its smallest mip levels
#pragma once

#include "Agent/Streaming/ArchivePrimer.h"
#include "Agent/Streaming/SmallMips.h"
#include "Agent/Streaming/StreamingInstructions.h"
#include "Agent/Streaming/TextFetcher.h"
