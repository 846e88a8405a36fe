// The installer's Ogg Vorbis to WAV conversion from memory, with the
// installer's status texts for every failure.
#pragma once

#include <cstdint>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

// Decodes the Ogg bytes into output as a 44-byte WAV header and 16-bit samples.
// Failures are severity 3 with code 108; output is untouched by failures that
// happen before the end of the stream.
InstallerStatus InstallerDecompressOgg(const uint8_t* data, uint32_t length, std::vector<uint8_t>& output);
