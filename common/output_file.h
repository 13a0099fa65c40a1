// Writing a program's output file (a screen capture, say) the way a user who names a path
// expects: what the path leads to gets the new content, nothing else is touched, and a write that
// fails leaves neither a partly written file nor a temporary one behind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common {

// `path` as an absolute path: a relative one is taken from the working directory. None, with
// `error` saying why, when the working directory no longer exists (a relative path then names
// no place at all).
std::optional<std::string> absolutePath(const std::string& path, std::string* error);

// Writes `bytes` as the whole content of the file `path` leads to; none on success, else the
// reason in words. What happens by the kind of file:
// - a symbolic link is followed to its target (the target is made when it does not exist yet);
// - a device, FIFO or other file that is not a regular file is written in place (so "/dev/null"
//   and "/dev/stdout" work and a device node is never replaced);
// - a regular file is replaced atomically: the bytes go to a temporary file beside it, which
//   takes the old file's mode, owner and group and is then renamed over it. A reader sees the old
//   file or the new one, never a part;
// - a regular file is written in place instead, keeping what a replacement would lose, when it has
//   more than one hard link (every name keeps showing the same file), when its owner or group
//   cannot be given to a new file, or when its directory refuses the temporary file or the
//   rename. Room for the new content is reserved before the old content is touched; should the
//   write still fail part way, the file is emptied rather than left half written;
// - a new file is made the same way as a replacement, with the usual mode (0666 less the umask).
// A regular file the process may not write is refused, though its directory would allow a
// replacement. A relative path needs the working directory to exist. Termination signals that
// arrive while a temporary file exists wait until it is renamed or removed.
std::optional<std::string> writeOutputFile(const std::string& path, std::string_view bytes);

}  // namespace common
