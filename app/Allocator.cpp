// The allocator's settings, read by jemalloc as it starts (before main).
//
// Messages pass from thread to thread (the stream's loop, the pool's workers,
// the main loop): a block is made on one thread and freed on another. glibc
// frees such a block under the lock of the arena that made it, and its thread
// caches only help a thread that frees what it made; jemalloc's thread caches
// take blocks from any thread. One arena and small caches keep the window's
// memory near glibc's; pages a burst left free go back to the system within
// half a second.
extern "C" {
// NOLINTNEXTLINE: the name jemalloc looks for.
const char* malloc_conf =
    "narenas:1,tcache_max:1024,lg_tcache_nslots_mul:-2,dirty_decay_ms:500,muzzy_decay_ms:0";
}
