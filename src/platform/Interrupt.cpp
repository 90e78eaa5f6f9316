/*
 * Holds the one flag that all callers share, initially false.
 */
#include "platform/Interrupt.h"

static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt flag is set from a signal handler");

std::atomic<bool>& InterruptFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}
