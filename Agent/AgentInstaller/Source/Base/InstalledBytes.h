// The count of bytes the installer's writes have put in place, which the Agent host reads for its
// progress. Written from the write pool, read from any thread.
#pragma once

#include <cstdint>

void AddInstalledBytes(uint64_t bytes);
uint64_t GetInstalledBytes();
void ResetInstalledBytes();
