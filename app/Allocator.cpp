// The allocator's settings, read by jemalloc as it starts (before main).
//
// Messages pass from thread to thread (the stream's loop, the pool's workers,
// the main loop): a block is made on one thread and freed on another. glibc
// frees such a block under the lock of the arena that made it, and its thread
// caches only help a thread that frees what it made; jemalloc's thread caches
// take blocks from any thread. One arena and small caches keep the window's
// memory near glibc's; pages a burst left free go back to the system within
// half a second.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

extern "C" {
// NOLINTNEXTLINE: the name jemalloc looks for.
const char* malloc_conf =
    "narenas:1,tcache_max:1024,lg_tcache_nslots_mul:-2,dirty_decay_ms:500,muzzy_decay_ms:0";

// jemalloc's own allocation with flags.
void* mallocx(size_t size, int flags);
}

namespace {

// jemalloc's flag asking for zeroed memory.
constexpr int kZeroed = 0x40;
// Up to this size a cleared block is cleared in place.
constexpr size_t kClearedInPlace = size_t(8) << 20;

}  // namespace

// A drawing takes its layers, masks and scratch bitmaps (tens of kilobytes
// to megabytes) cleared, with calloc, and frees them again; the next frame
// asks for the same sizes. jemalloc clears a reused block of 16 KB or more
// by handing its pages back to the system and faulting them in again, so
// every frame paid a page fault per 4 KB of every such block. Clearing the
// reused block in place costs a fraction of that. Blocks beyond 8 MB are
// rarely reused and often only partly touched: they keep jemalloc's way,
// whose fresh pages cost nothing until used.
//
// The block is taken with mallocx, not malloc: a compiler may turn malloc
// and memset back into a call of calloc, which would be this function.
extern "C" void* calloc(size_t count, size_t size) noexcept {
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    if (bytes > kClearedInPlace) {
        return mallocx(bytes, kZeroed);
    }
    void* block = mallocx(bytes == 0 ? 1 : bytes, 0);
    if (block) {
        std::memset(block, 0, bytes);
    } else {
        errno = ENOMEM;
    }
    return block;
}
