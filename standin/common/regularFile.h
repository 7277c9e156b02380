// Reading the whole of a file that the instance names (instance.json, a
// stream file), which must be a regular file.
#pragma once

#include <sys/stat.h>

#include <string>

namespace standin {

// Opens `path` with `flags` (and `mode` where they create it) without
// waiting on a FIFO, and keeps it only if it is a regular file, whose status
// `st` then holds. The descriptor; -1 with errno when the open failed; -2
// for a node that is no regular file. Async-signal-safe: open, fstat, close.
int openRegularFile(const char* path, int flags, struct stat* st, mode_t mode = 0);

// Reads `path` into `content`. The file is opened without waiting, so that
// a FIFO in its place is refused rather than waited on until some writer
// comes. Otherwise false, with `error` saying why: "cannot be opened: ...",
// "is not a regular file" or "cannot be read: ...".
bool readRegularFile(const char* path, std::string& content, std::string& error);

// The same, straight into `out`, which holds `capacity` bytes: true with
// `size` the bytes read, or, for a file larger than that, with `size` more
// than `capacity` and what fit written. `size` is the file's size when
// `out` is null.
bool readRegularFileInto(const char* path, char* out, size_t capacity, size_t& size,
                         std::string& error);

}  // namespace standin
