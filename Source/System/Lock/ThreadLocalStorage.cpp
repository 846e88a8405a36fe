/*
 * Gives slots their pthread key on first use and keeps a table of them, so that a module shutdown
 * can find the calling thread's values. GetValue takes a path without a lock once `created` is
 * set; creation, removal and shutdown go through one recursive table lock, which is itself set up
 * once before use.
 */
#include "System/Lock/ThreadLocalStorage.h"

#include "System/Lock/Mutex.h"
#include "System/Lock/Once.h"
#include "System/Module/Module.h"

namespace Vexmoor::ThreadLocalStorage {

namespace {

Vexmoor::Lock::Mutex gTableLock;
Vexmoor::Thread::OnceRecord gTableOnce;
// Lets Shutdown see whether the table lock exists without setting it up.
std::atomic<bool> gTableReady{false};
Slot* gSlots[kMaxSlots];
int gSlotCount = 0;

void InitTableLock(void*) {
    Vexmoor::Lock::InitMutex(&gTableLock);
    gTableReady.store(true, std::memory_order_release);
}

Vexmoor::Using::GlobalUse gModule("Vexmoor::ThreadLocalStorage", &Shutdown,
                                  {"Vexmoor::Thread", "Vexmoor::Memory"});

// Creates the slot's key under the table lock; false when the platform
// refuses a key or the table is full, leaving the slot not created.
bool CreateSlot(Slot* slot, Destructor destructor) {
    // Has to come before the ScopedLock, which would otherwise lock a mutex that was never
    // initialised.
    InitializeSlotTable();
    Vexmoor::Lock::ScopedLock hold(&gTableLock);
    // Two threads may both have found the slot not created. The second gets the lock later, sees 1
    // here and shares the first one's key.
    if (slot->created.load(std::memory_order_acquire) != 0) return true;
    pthread_key_t key;
    if (pthread_key_create(&key, destructor) != 0) return false;
    slot->key = key;
    slot->destructor = destructor;
    // Takes the table lock a second time on this thread, which works because the mutex is
    // recursive.
    if (!RegisterSlot(slot)) {
        pthread_key_delete(key);
        return false;
    }
    // Stored last: a thread that reads 1 with acquire also sees the key and destructor written
    // above.
    slot->created.store(1, std::memory_order_release);
    return true;
}

}  // namespace

void InitializeSlotTable() {
    Vexmoor::Thread::CallOnce(&gTableOnce, &InitTableLock, nullptr);
}

bool RegisterSlot(Slot* slot) {
    InitializeSlotTable();
    Vexmoor::Lock::ScopedLock hold(&gTableLock);
    if (gSlotCount >= kMaxSlots) return false;
    gSlots[gSlotCount++] = slot;
    return true;
}

void UnregisterSlot(Slot* slot) {
    InitializeSlotTable();
    Vexmoor::Lock::ScopedLock hold(&gTableLock);
    if (slot->created.load(std::memory_order_acquire) == 0) return;
    pthread_key_delete(slot->key);
    slot->created.store(0, std::memory_order_release);
    for (int i = 0; i < gSlotCount; ++i) {
        if (gSlots[i] != slot) continue;
        // Taking A out of [A, B, C] gives [C, B]. If the slot is itself the last entry, it is
        // copied onto itself and then cleared.
        gSlots[i] = gSlots[--gSlotCount];
        gSlots[gSlotCount] = nullptr;
        break;
    }
}

void* GetValue(Slot* slot, Creator creator, void* argument, Destructor destructor) {
    if (slot->created.load(std::memory_order_acquire) != 0) {
        // A null value falls through to the creator, like a thread's first use.
        if (void* value = pthread_getspecific(slot->key)) return value;
    } else if (!CreateSlot(slot, destructor)) {
        return nullptr;
    }
    void* value = creator != nullptr ? creator(argument) : nullptr;
    pthread_setspecific(slot->key, value);
    return value;
}

void Shutdown() {
    if (!gTableReady.load(std::memory_order_acquire)) return;
    Vexmoor::Lock::ScopedLock hold(&gTableLock);
    for (int i = 0; i < gSlotCount; ++i) {
        Slot* slot = gSlots[i];
        if (slot->destructor == nullptr) continue;
        if (void* value = pthread_getspecific(slot->key)) {
            // Cleared before the destructor runs, so neither a repeated Shutdown nor the thread's
            // end finds the value again. The key and the table entry remain, and the slot stays
            // usable.
            pthread_setspecific(slot->key, nullptr);
            slot->destructor(value);
        }
    }
}

int SlotCount() {
    InitializeSlotTable();
    Vexmoor::Lock::ScopedLock hold(&gTableLock);
    return gSlotCount;
}

}  // namespace Vexmoor::ThreadLocalStorage
