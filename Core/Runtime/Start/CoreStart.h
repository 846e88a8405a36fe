// The Core's one-time start-up and its shutdown list. Every translation unit of the program that
// uses the Core holds a static anchor whose initialiser calls CoreStaticInit and registers
// CoreStaticRelease to run at exit; the first call starts the Core's modules in a fixed order of 19
// steps, the last release runs their shutdown callbacks in reverse order.
// The library CoreRuntime holds the start-up and shutdown order (Start/), configuration variables
// (Config/), log files and crash text (Log/), error processing, the crash callback and issue
// reports with their reporter's start (Error/), memory reports (Memory/), game files in archives,
// on disk and in zip containers with the archive sources (File/).
#pragma once

#include <cstdint>

using CoreCallback = void (*)();

// The use count; the first call runs the start-up.
void CoreStaticInit();
// Drops one use; at zero the shutdown callbacks run, the last appended first.
void CoreStaticRelease(void* handle);
// True once the last release has begun the shutdown callbacks.
bool CoreIsShuttingDown();

// One use of the Core: CoreStaticInit now, and the release registered with the exit-time
// destructors.
void CoreStaticHold();

// A unit's anchor: CoreStaticHold before any of the unit's other static objects.
struct CoreStaticAnchor {
    CoreStaticAnchor();
};

// Test seams: a callback told the name of every shutdown callback just before it runs, and the
// source of the processor's feature bits (null: the system's).
void CoreSetShutdownObserver(void (*observer)(const char* name));
void CoreSetCpuFeaturesSource(int32_t (*source)());

// The recursive mutex of error processing, created by the first step.
struct CoreErrorLock;
CoreErrorLock* CoreGetErrorLock();

// The tick of the Core's start (milliseconds of the monotonic clock).
uint64_t CoreStartTick();

// The three private IPv4 ranges as (network, mask), network byte order.
struct CorePrivateNetwork {
    uint32_t network;
    uint32_t mask;
};
const CorePrivateNetwork* CorePrivateNetworks();  // three entries, filled by the start-up
