// A thin SQLite VFS over the default one that gathers the frames of one WAL
// transaction and writes them in a few large writes when the commit frame is
// complete, instead of two calls per page. Files keep SQLite's own format.
// A WAL handle is used only by its connection, under that connection's queue.
#pragma once

namespace storage {

// Registers the VFS once (not as the default) and returns its name for
// sqlite3_open_v2. The first call also turns off SQLite's memory statistics,
// when SQLite has not started yet.
const char* walWriteBufferVfsName();

}  // namespace storage
