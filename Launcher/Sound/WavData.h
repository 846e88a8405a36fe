// WAV images: the chunk walk that turns a RIFF/WAVE image into a sound header, and the player's
// cache of them by resource name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Carbon/SoundManager.h"

namespace Sound {

// Parses a WAV image: 'RIFF' and 'WAVE', then a 'fmt ' chunk of at least 16 bytes and, after it, a
// 'data' chunk that fits. 16-bit samples give the compressed form ('sowt', 16 bits), other sizes
// the extended form (8 bits). False for anything else; the header points into the image.
bool ParseWav(const uint8_t* data, size_t size, Vexmoor::Platform::Carbon::SoundHeader* header);

// The header of a WAV name: the file or resource of that name, else the Ogg resource of the same
// name decoded once. The answer (also a failure, as null) is kept for the whole run.
const Vexmoor::Platform::Carbon::SoundHeader* LoadWav(const std::string& name);

// The name's Ogg resource decoded to a WAV image (empty when there is none); the image lives until
// shutdown. Counted for tests.
const std::vector<uint8_t>* ConvertOggResource(const std::string& name);
int OggConversions();

// Forgets every cached header and frees the images (shutdown).
void ClearWavCache();

}  // namespace Sound
