/* Records which functions of a program run, in the order they first run, for
 * scripts/text-order.sh. Loaded with LD_PRELOAD into the Release program
 * itself, so the record names exactly the functions that program has:
 *
 *   CORVEX_CALL_PROGRAM  the program to record (other processes that inherit
 *                        the preload are left alone)
 *   CORVEX_CALL_ENTRIES  its functions' entry addresses, one hexadecimal
 *                        address of the program file a line
 *   CORVEX_CALL_LOG      the folder for <pid>.calls: the entries in the order
 *                        they first ran, one a line
 *
 * Before the program's own initialisers run, the first byte of each entry
 * becomes a breakpoint; the first thread to reach it notes the function and
 * puts the byte back, so each function costs one trap. The record stops when
 * the program's signal waiter takes SIGTERM or SIGINT (this file stands in
 * for sigwait), so the program's closing work stays out of it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

static uintptr_t* entries; /* run-time addresses, ascending */
static unsigned char* original;
static atomic_uchar* noted;
static size_t entryCount;
static unsigned* order;
static atomic_size_t orderCount;
static atomic_int recording;
static uintptr_t bias, low, high;
static FILE* out;
static size_t written;
static pthread_mutex_t writing = PTHREAD_MUTEX_INITIALIZER;

static int findProgram(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    (void)data;
    bias = info->dlpi_addr; /* the first object is the program */
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
        if (ph->p_type == PT_LOAD && (ph->p_flags & PF_X)) {
            low = bias + ph->p_vaddr;
            high = low + ph->p_memsz;
        }
    }
    return 1;
}

static int byAddress(const void* a, const void* b) {
    uintptr_t x = *(const uintptr_t*)a, y = *(const uintptr_t*)b;
    return x < y ? -1 : x > y;
}

static long entryAt(uintptr_t address) {
    size_t lo = 0, hi = entryCount;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (entries[mid] < address) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < entryCount && entries[lo] == address ? (long)lo : -1;
}

static void onTrap(int sig, siginfo_t* info, void* context) {
    (void)info;
    ucontext_t* uc = context;
    uintptr_t at = (uintptr_t)uc->uc_mcontext.gregs[REG_RIP] - 1;
    long i = entryAt(at);
    if (i < 0) {
        signal(sig, SIG_DFL); /* not ours: a real trap */
        raise(sig);
        return;
    }
    unsigned char no = 0;
    if (atomic_compare_exchange_strong(&noted[i], &no, 1)) {
        *(volatile unsigned char*)at = original[i];
        if (atomic_load(&recording)) {
            order[atomic_fetch_add(&orderCount, 1)] = (unsigned)i;
        }
    }
    uc->uc_mcontext.gregs[REG_RIP] = (greg_t)at; /* run the function's first instruction */
}

/* Writes what was recorded since the last write. */
static void flushRecord(void) {
    pthread_mutex_lock(&writing);
    size_t n = atomic_load(&orderCount);
    for (; out && written < n; ++written) {
        fprintf(out, "%lx\n", (unsigned long)(entries[order[written]] - bias));
    }
    if (out) {
        fflush(out);
    }
    pthread_mutex_unlock(&writing);
}

static void* writer(void* unused) {
    (void)unused;
    for (;;) {
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, NULL);
        flushRecord();
    }
    return NULL;
}

__attribute__((constructor)) static void startRecord(void) {
    const char* program = getenv("CORVEX_CALL_PROGRAM");
    const char* list = getenv("CORVEX_CALL_ENTRIES");
    const char* dir = getenv("CORVEX_CALL_LOG");
    char exe[4096], wanted[4096];
    ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (!program || !list || !dir || len <= 0 || !realpath(program, wanted)) {
        return;
    }
    exe[len] = '\0';
    if (strcmp(exe, wanted) != 0) {
        return;
    }
    dl_iterate_phdr(findProgram, NULL);
    FILE* in = fopen(list, "r");
    if (!in) {
        return;
    }
    size_t capacity = 1 << 16;
    entries = malloc(capacity * sizeof *entries);
    unsigned long address;
    while (fscanf(in, "%lx", &address) == 1) {
        uintptr_t a = bias + address;
        if (a < low || a >= high) {
            continue;
        }
        if (entryCount == capacity) {
            capacity *= 2;
            entries = realloc(entries, capacity * sizeof *entries);
        }
        entries[entryCount++] = a;
    }
    fclose(in);
    qsort(entries, entryCount, sizeof *entries, byAddress);
    size_t unique = 0;
    for (size_t i = 0; i < entryCount; ++i) {
        if (unique == 0 || entries[unique - 1] != entries[i]) {
            entries[unique++] = entries[i];
        }
    }
    entryCount = unique;
    original = malloc(entryCount);
    noted = calloc(entryCount, 1);
    order = malloc(entryCount * sizeof *order);

    char path[4096];
    snprintf(path, sizeof path, "%s/%d.calls", dir, (int)getpid());
    out = fopen(path, "w");
    if (!out) {
        return;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = onTrap;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(SIGTRAP, &action, NULL);

    long page = sysconf(_SC_PAGESIZE);
    uintptr_t from = low & ~(uintptr_t)(page - 1);
    if (mprotect((void*)from, high - from, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
        perror("record-calls: mprotect");
        return;
    }
    for (size_t i = 0; i < entryCount; ++i) {
        original[i] = *(unsigned char*)entries[i];
        *(unsigned char*)entries[i] = 0xCC;
    }
    atomic_store(&recording, 1);
    atexit(flushRecord);
    at_quick_exit(flushRecord);

    /* The writer takes no signal: the program's own waiter must get them. */
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t thread;
    pthread_create(&thread, NULL, writer, NULL);
    pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &old, NULL);
}

int sigwait(const sigset_t* set, int* sig) {
    static int (*real)(const sigset_t*, int*);
    if (!real) {
        real = (int (*)(const sigset_t*, int*))dlsym(RTLD_NEXT, "sigwait");
    }
    int result = real(set, sig);
    if (result == 0 && (*sig == SIGTERM || *sig == SIGINT)) {
        atomic_store(&recording, 0);
        flushRecord();
    }
    return result;
}
