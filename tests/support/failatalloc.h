#pragma once

// Memory running out: while one lives, the nth allocation by operator new made on a thread
// other than the one that made it throws std::bad_alloc, as where memory runs out (a limit
// such as ulimit -v). The test program that uses it links failatalloc.cpp itself: it replaces
// the program's operator new and delete.
class FailAtAlloc {
public:
    explicit FailAtAlloc(int nth);
    ~FailAtAlloc();
    FailAtAlloc(const FailAtAlloc &) = delete;
    FailAtAlloc &operator=(const FailAtAlloc &) = delete;

    // Whether the allocation failed: false when fewer than nth were made.
    bool failed() const;

    // False under AddressSanitizer, whose own operator new the libraries' allocations keep.
    static bool available();
};
