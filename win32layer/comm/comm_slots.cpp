/* A handle is (generation << 9) | (slot index + 1): never 0, never all
   ones, and a handle kept after CloseHandle does not name the slot's next
   user. No allocation, so any value can be checked safely. */
#include "comm_slots.h"

#include <stdint.h>

#include "comm_error.h"

namespace win32layer {

/* Low bits: index + 1, 1 to 256. */
static const unsigned SLOT_BITS = 9;
static const uintptr_t SLOT_MASK = (1u << SLOT_BITS) - 1;
/* Generations wrap below 2^20, keeping handles well clear of all ones
   even with 32-bit pointers. */
static const DWORD GENERATION_LIMIT = 1u << 20;

/* One thread at a time, like the callers. */
static CommSlot g_slots[COMM_SLOT_COUNT];

CommSlot *CommSlotFind(HANDLE handle)
{
    uintptr_t value = (uintptr_t)handle;
    uintptr_t number = value & SLOT_MASK;
    CommSlot *slot = number == 0 || number > COMM_SLOT_COUNT ? nullptr : &g_slots[number - 1];
    if (slot == nullptr || !slot->open || slot->generation != value >> SLOT_BITS) {
        CommFail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return slot;
}

CommSlot *CommSlotWithRecord(HANDLE handle, const void *record)
{
    CommSlot *slot = CommSlotFind(handle);
    if (slot != nullptr && record == nullptr) {
        CommFail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return slot;
}

CommSlot *CommSlotClaim(HANDLE *handle)
{
    for (unsigned index = 0; index < COMM_SLOT_COUNT; ++index) {
        CommSlot *slot = &g_slots[index];
        if (slot->open)
            continue;
        DWORD generation = slot->generation % (GENERATION_LIMIT - 1) + 1;
        *slot = CommSlot();
        slot->open = true;
        slot->generation = generation;
        *handle = (HANDLE)(((uintptr_t)generation << SLOT_BITS) | (index + 1));
        return slot;
    }
    return nullptr;
}

void CommSlotRelease(CommSlot *slot)
{
    slot->open = false;
}

void CommSlotForEachOpen(void (*visit)(CommSlot *slot))
{
    for (CommSlot &slot : g_slots)
        if (slot.open)
            visit(&slot);
}

}  // namespace win32layer
