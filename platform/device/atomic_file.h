// Whole-file reads and atomic replacement. Device files are shared with other
// processes (peer apps, the inspector), which must never see half a file, so
// every write goes to a file beside the target and is then renamed over it.
#ifndef ORVIK_PLATFORM_DEVICE_ATOMIC_FILE_H_
#define ORVIK_PLATFORM_DEVICE_ATOMIC_FILE_H_

#include <filesystem>
#include <sys/types.h>

#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform {

// The file's bytes. A missing file is kCocoaErrorDomain /
// kFileReadNoSuchFileError; other failures name the path and the reason.
Result<Data> ReadFileContents(const std::filesystem::path& path);

// Writes `bytes` to a temporary file in the target's directory (created with
// `mode`), flushes it and renames it over `path`. On failure the target is
// untouched and no temporary file is left behind.
Status WriteFileAtomically(const std::filesystem::path& path, const Data& bytes,
                           mode_t mode = 0600);

// As WriteFileAtomically, but never replaces an existing file: when `path`
// exists (even if it appeared a moment ago, from another process) nothing is
// written and the result is false.
Result<bool> WriteFileIfAbsent(const std::filesystem::path& path, const Data& bytes,
                               mode_t mode = 0600);

// Creates the directory and its missing parents, each with mode 0700 (a
// device's files are its owner's alone); an error names the path.
Status CreateDirectories(const std::filesystem::path& path);

// Removes the files that writes into `directory` left aside
// (".NAME.tmp-PID-N") when their writer is no longer running (a process
// killed mid-write); returns the paths removed.
std::vector<std::filesystem::path> RemoveStaleTemporaryFiles(const std::filesystem::path& directory);

}  // namespace platform

#endif  // ORVIK_PLATFORM_DEVICE_ATOMIC_FILE_H_
