// Replacing a file's contents so that a failure leaves the earlier file as it
// was: the bytes go to a new file in the same folder, which is flushed to the
// disk and then renamed over the path. A symbolic link at the path is itself
// replaced (the file it points to is never written); callers that must not
// lose a link decide before calling.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The system's write, replaceable to show a full disk in tests.
using FileWriteFunction = ssize_t (*)(int fd, const void* data, size_t size);

// True when path now holds bytes. Otherwise failure says which file and why
// ("Cannot write PATH (No space left on device)"), no temporary file is left
// behind, and the file at path (if any) is unchanged.
bool ReplaceFileContents(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& failure, FileWriteFunction write = nullptr);
