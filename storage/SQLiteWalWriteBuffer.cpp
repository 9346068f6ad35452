#include "storage/SQLiteWalWriteBuffer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace storage {

namespace {

// Appends gathered before they go to the file in one write.
constexpr size_t kMaxBuffered = 4 << 20;
// The unix VFS writes at most 128 KiB - 1 bytes per call.
constexpr size_t kMaxWrite = 124 << 10;
// A WAL frame header: page number, then the database size in pages, which
// is non-zero only in the last frame of a transaction.
constexpr int kFrameHeaderSize = 24;

struct ShimFile {
    sqlite3_file base;   // our io methods
    sqlite3_file* real;  // the wrapped VFS's file, allocated right after us
    bool isWal;
    // WAL files only, touched by the connection that owns the handle.
    std::vector<unsigned char> buffer;
    sqlite3_int64 bufferStart = 0;
    bool headerWritten = false;       // the next write is that frame's page
    bool commitFramePending = false;  // and it ends a transaction
};

sqlite3_vfs* realVfs = nullptr;

int flush(ShimFile* f) {
    if (f->buffer.empty()) {
        return SQLITE_OK;
    }
    int rc = SQLITE_OK;
    for (size_t done = 0; done < f->buffer.size() && rc == SQLITE_OK; done += kMaxWrite) {
        size_t n = std::min(kMaxWrite, f->buffer.size() - done);
        rc = f->real->pMethods->xWrite(f->real, f->buffer.data() + done, static_cast<int>(n),
                                       f->bufferStart + static_cast<sqlite3_int64>(done));
    }
    f->buffer.clear();
    return rc;
}

ShimFile* shim(sqlite3_file* file) {
    return reinterpret_cast<ShimFile*>(file);
}

// Every method but an append flushes first, so that reads, syncs, sizes and
// locks all see the file as written.
#define FLUSHED(file)                       \
    ShimFile* f = shim(file);               \
    if (f->isWal) {                         \
        if (int frc = flush(f); frc != 0) { \
            return frc;                     \
        }                                   \
    }

int xClose(sqlite3_file* file) {
    ShimFile* f = shim(file);
    int frc = f->isWal ? flush(f) : SQLITE_OK;
    int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    f->buffer.~vector();
    return frc != SQLITE_OK ? frc : rc;
}

int xRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    FLUSHED(file);
    return f->real->pMethods->xRead(f->real, out, amount, offset);
}

int xWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    ShimFile* f = shim(file);
    if (!f->isWal) {
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    }
    auto* bytes = static_cast<const unsigned char*>(data);
    bool isHeader = amount == kFrameHeaderSize;
    bool isPage = !isHeader && f->headerWritten;
    bool endsTransaction = isPage && f->commitFramePending;
    f->headerWritten = isHeader;
    f->commitFramePending = false;
    if (isHeader) {
        uint32_t pagesAfterCommit = 0;
        std::memcpy(&pagesAfterCommit, bytes + 4, 4);
        f->commitFramePending = pagesAfterCommit != 0;
    } else if (!isPage) {
        // Not a frame (the WAL header, or a shape this layer does not know):
        // written through, after what is gathered.
        int rc = flush(f);
        return rc != SQLITE_OK ? rc : f->real->pMethods->xWrite(f->real, data, amount, offset);
    }
    if (!f->buffer.empty() &&
        (offset != f->bufferStart + static_cast<sqlite3_int64>(f->buffer.size()) ||
         f->buffer.size() + static_cast<size_t>(amount) > kMaxBuffered)) {
        if (int rc = flush(f); rc != SQLITE_OK) {
            return rc;
        }
    }
    if (f->buffer.empty()) {
        f->bufferStart = offset;
    }
    f->buffer.insert(f->buffer.end(), bytes, bytes + amount);
    // The commit frame is complete: it reaches the file before SQLite makes
    // the transaction visible, and a failed write fails the commit.
    return endsTransaction ? flush(f) : SQLITE_OK;
}

int xTruncate(sqlite3_file* file, sqlite3_int64 size) {
    FLUSHED(file);
    return f->real->pMethods->xTruncate(f->real, size);
}

int xSync(sqlite3_file* file, int flags) {
    FLUSHED(file);
    return f->real->pMethods->xSync(f->real, flags);
}

int xFileSize(sqlite3_file* file, sqlite3_int64* size) {
    FLUSHED(file);
    return f->real->pMethods->xFileSize(f->real, size);
}

int xLock(sqlite3_file* file, int level) {
    FLUSHED(file);
    return f->real->pMethods->xLock(f->real, level);
}

int xUnlock(sqlite3_file* file, int level) {
    FLUSHED(file);
    return f->real->pMethods->xUnlock(f->real, level);
}

int xCheckReservedLock(sqlite3_file* file, int* out) {
    FLUSHED(file);
    return f->real->pMethods->xCheckReservedLock(f->real, out);
}

int xFileControl(sqlite3_file* file, int op, void* arg) {
    FLUSHED(file);
    return f->real->pMethods->xFileControl(f->real, op, arg);
}

int xSectorSize(sqlite3_file* file) {
    return shim(file)->real->pMethods->xSectorSize(shim(file)->real);
}

int xDeviceCharacteristics(sqlite3_file* file) {
    return shim(file)->real->pMethods->xDeviceCharacteristics(shim(file)->real);
}

int xShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return shim(file)->real->pMethods->xShmMap(shim(file)->real, region, size, extend, out);
}

int xShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return shim(file)->real->pMethods->xShmLock(shim(file)->real, offset, n, flags);
}

void xShmBarrier(sqlite3_file* file) {
    shim(file)->real->pMethods->xShmBarrier(shim(file)->real);
}

int xShmUnmap(sqlite3_file* file, int deleteFlag) {
    return shim(file)->real->pMethods->xShmUnmap(shim(file)->real, deleteFlag);
}

int xFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    FLUSHED(file);
    return f->real->pMethods->xFetch(f->real, offset, amount, out);
}

int xUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return shim(file)->real->pMethods->xUnfetch(shim(file)->real, offset, page);
}

#undef FLUSHED

sqlite3_io_methods methodsFor(const sqlite3_io_methods* real) {
    sqlite3_io_methods m{};
    m.iVersion = real->iVersion < 3 ? real->iVersion : 3;
    m.xClose = xClose;
    m.xRead = xRead;
    m.xWrite = xWrite;
    m.xTruncate = xTruncate;
    m.xSync = xSync;
    m.xFileSize = xFileSize;
    m.xLock = xLock;
    m.xUnlock = xUnlock;
    m.xCheckReservedLock = xCheckReservedLock;
    m.xFileControl = xFileControl;
    m.xSectorSize = xSectorSize;
    m.xDeviceCharacteristics = xDeviceCharacteristics;
    if (m.iVersion >= 2) {
        m.xShmMap = xShmMap;
        m.xShmLock = xShmLock;
        m.xShmBarrier = xShmBarrier;
        m.xShmUnmap = xShmUnmap;
    }
    if (m.iVersion >= 3) {
        m.xFetch = xFetch;
        m.xUnfetch = xUnfetch;
    }
    return m;
}

// One table per kind of wrapped file, made on first use; the real VFS hands
// every file of one kind the same methods, and has only a few kinds. Plain
// static arrays: the tables must outlive every file, even those closed by
// other static destructors at exit.
const sqlite3_io_methods* wrappedMethods(const sqlite3_io_methods* real) {
    constexpr int kKinds = 32;
    static std::mutex mutex;
    static const sqlite3_io_methods* from[kKinds];
    static sqlite3_io_methods to[kKinds];
    static int count = 0;
    std::lock_guard lock(mutex);
    for (int i = 0; i < count; ++i) {
        if (from[i] == real) {
            return &to[i];
        }
    }
    if (count == kKinds) {
        return nullptr;
    }
    to[count] = methodsFor(real);
    from[count] = real;
    return &to[count++];
}

int xOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* f = reinterpret_cast<ShimFile*>(file);
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(ShimFile));
    f->real->pMethods = nullptr;
    int rc = realVfs->xOpen(realVfs, name, f->real, flags, outFlags);
    if (!f->real->pMethods) {
        return rc;
    }
    const sqlite3_io_methods* methods = wrappedMethods(f->real->pMethods);
    if (!methods) {
        f->real->pMethods->xClose(f->real);
        return SQLITE_CANTOPEN;
    }
    new (&f->buffer) std::vector<unsigned char>();
    f->isWal = (flags & SQLITE_OPEN_WAL) != 0;
    f->bufferStart = 0;
    f->headerWritten = false;
    f->commitFramePending = false;
    f->base.pMethods = methods;
    (void)vfs;
    return rc;
}

}  // namespace

const char* walWriteBufferVfsName() {
    static std::once_flag once;
    static sqlite3_vfs vfs{};
    std::call_once(once, [] {
        // Memory statistics take a process-wide lock on every allocation and
        // nothing reads them. Refused (and harmless) once SQLite is running.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        realVfs = sqlite3_vfs_find(nullptr);
        vfs = *realVfs;
        vfs.zName = "corvex-wal-buffer";
        vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + realVfs->szOsFile;
        vfs.pNext = nullptr;
        vfs.xOpen = xOpen;
        sqlite3_vfs_register(&vfs, 0);
    });
    return vfs.zName;
}

}  // namespace storage
