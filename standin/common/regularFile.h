// Reading the whole of a file that the instance names (instance.json, a
// stream file), which must be a regular file.
#pragma once

#include <string>

namespace standin {

// Reads `path` into `content`. The file is opened without waiting, so that
// a FIFO in its place is refused rather than waited on until some writer
// comes. Otherwise false, with `error` saying why: "cannot be opened: ...",
// "is not a regular file" or "cannot be read: ...".
bool readRegularFile(const char* path, std::string& content, std::string& error);

}  // namespace standin
