// Lazily created thread-local slots ("Vexmoor::ThreadLocalStorage").
// A slot gets its platform key on first use; each thread's value comes from
// the slot's creator on that thread's first use and goes to the slot's
// destructor when the thread ends.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace Vexmoor::ThreadLocalStorage {

using Creator = void* (*)(void* argument);
using Destructor = void (*)(void* value);

// Process-wide slot table capacity.
inline constexpr int kMaxSlots = 128;

// A slot filled with zeros (a static one, or `Slot{}`) is not created yet.
struct Slot {
    pthread_key_t key = 0;
    Destructor destructor = nullptr;  // may be null
    std::atomic<uint8_t> created{0};
};

// The calling thread's value of the slot. On the slot's first use it creates
// the key with `destructor`; when the thread has no value yet (or a null one)
// it calls `creator(argument)` and stores the result, also a null result, so
// a creator that returned null is asked again next time. Null when the key
// cannot be created (the slot stays not created and the next call tries again).
void* GetValue(Slot* slot, Creator creator, void* argument, Destructor destructor);

// Appends a created slot to the slot table under the slot-table lock; false
// when the table is full.
bool RegisterSlot(Slot* slot);

// Deletes a created slot's key, marks it not created and takes it out of the
// slot table (the table's last entry moves into its place); a slot that is
// not created is left alone. Values still held by threads are not destroyed.
void UnregisterSlot(Slot* slot);

// Sets up the slot-table lock once; GetValue does this itself, the thread
// layer's one-time set-up may call it earlier.
void InitializeSlotTable();

// Module shutdown: for every registered slot with a destructor, hands the
// calling thread's non-null value to the destructor and clears it, so that it
// is not destroyed a second time should the thread end later.
void Shutdown();

// Number of slots in the table.
int SlotCount();

}  // namespace Vexmoor::ThreadLocalStorage
