// A thin SQLite VFS over the default one that gathers the frames of one WAL
// transaction and writes them with one system call when the commit frame is
// complete, instead of two calls per page. Files keep SQLite's own format.
// Each connection's WAL handle is confined to that connection's thread.
#pragma once

namespace storage {

// Registers the VFS once (not as the default) and returns its name for
// sqlite3_open_v2.
const char* walWriteBufferVfsName();

}  // namespace storage
