// Whole-file reads and writes. Writes are atomic: the bytes go to a temporary
// file in the same directory, which is synced and renamed over the target, so
// a reader sees the old file or the new one, never a part of either.
//
// All functions are safe to call from several threads; two concurrent writes of
// the same path leave one of them whole (callers that merge must serialise).
#ifndef KESTRIX_COMMON_FILE_IO_H_
#define KESTRIX_COMMON_FILE_IO_H_

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

#include "common/error.h"

namespace kestrix {

// Reads the whole file. The error carries the system's description
// ("No such file or directory", "Is a directory", ...).
std::expected<std::string, Error> read_file(const std::filesystem::path& path);

// Creates `dir` and every missing parent with `mode` (as reduced by the umask).
// An existing directory is fine and keeps its mode.
std::expected<void, Error> make_dirs(const std::filesystem::path& dir, mode_t mode = 0700);

enum class ModeRule {
  kKeepExisting,  // an existing file keeps its mode; a new one gets `mode`
  kForce,         // the file ends with `mode` whatever it had
};

// Replaces `path` whole with `bytes` (temporary file, fsync, rename). The
// directory must exist. On failure the target is untouched and no temporary
// file is left behind.
std::expected<void, Error> write_file_atomic(const std::filesystem::path& path,
                                             std::string_view bytes, mode_t mode,
                                             ModeRule rule = ModeRule::kKeepExisting);

// True when the bytes are valid UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view bytes);

}  // namespace kestrix

#endif  // KESTRIX_COMMON_FILE_IO_H_
