/*
 * Replaces the global operator new and delete with malloc and free. While a FailAtAlloc is armed,
 * allocations count down, and the one that reaches zero throws bad_alloc and disarms it. Under
 * AddressSanitizer none of the replacement is compiled, and available() reports false.
 */
#include "failatalloc.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<bool> armed{false};
std::atomic<bool> fired{false};
std::atomic<long> left{0};
std::atomic<long> armer{0};

long threadId()
{
    return long(::syscall(SYS_gettid));
}

#if !defined(__SANITIZE_ADDRESS__)
void *allocate(std::size_t size)
{
    // Allocations on the arming thread are not counted. fetch_sub returns the count before the
    // step, so with nth 3 the third counted allocation sees 1 and throws.
    if (armed.load(std::memory_order_relaxed) && threadId() != armer.load() && left.fetch_sub(1) == 1) {
        armed = false;
        fired = true;
        throw std::bad_alloc();
    }
    // New of zero bytes must still yield a distinct pointer, so at least one byte is requested.
    if (size == 0)
        size = 1;
    for (;;) {
        if (void *p = std::malloc(size))
            return p;
        // As the standard operator new does, this runs the installed new handler and retries, and
        // throws once no handler is set.
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}
#endif

} // namespace

#if !defined(__SANITIZE_ADDRESS__)
void *operator new(std::size_t size)
{
    return allocate(size);
}

void *operator new[](std::size_t size)
{
    return allocate(size);
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

#endif

FailAtAlloc::FailAtAlloc(int nth)
{
    armer = threadId();
    fired = false;
    left = nth;
    // An nth of 0 or less leaves it disarmed, so no allocation fails.
    armed = nth > 0;
}

FailAtAlloc::~FailAtAlloc()
{
    armed = false;
}

bool FailAtAlloc::failed() const
{
    return fired;
}

bool FailAtAlloc::available()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}
