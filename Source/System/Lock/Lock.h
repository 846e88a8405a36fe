// Locks, once, atomics and reference counting of the core library.
#pragma once

#include "System/Lock/Atomic.h"
#include "System/Lock/CompletionCallback.h"
#include "System/Lock/Mutex.h"
#include "System/Lock/Once.h"
#include "System/Lock/RefCounted.h"
#include "System/Lock/ThreadLocalStorage.h"
