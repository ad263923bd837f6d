// Whole files in and out: reading all of a descriptor or a file up to a
// limit, writing all of a text, and replacing a file so that no reader ever
// sees half of it. Each answers none or false on failure, errno telling why.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// All that is left to read of fd, at most limit bytes; none when reading
// fails or there is more than limit.
[[nodiscard]] std::optional<std::string> qx_read_all(int fd, size_t limit);

// The bytes of the regular file at path (a symbolic link is followed only
// when followLinks), at most limit; none when it cannot be opened or read, is
// no regular file, or is larger.
[[nodiscard]] std::optional<std::string> qx_read_file(const std::string& path, size_t limit,
                                                      bool followLinks = true);

// Appends what one read of fd gives, at most 64 KiB, going on after an
// interruption; false at the end (errno then 0), on an error, or when a
// descriptor that does not block holds nothing (EAGAIN).
[[nodiscard]] bool qx_read_once(int fd, std::string& buffer);

// Writes all of text to fd, going on after interruptions; false on an error.
[[nodiscard]] bool qx_write_all(int fd, std::string_view text);

// Writes text to a new file with mode beside path, flushed to disk, then
// renamed over path: readers see the old file or the whole new one. Nothing
// is left behind on failure.
[[nodiscard]] bool qx_write_file_atomically(const std::string& path, std::string_view text,
                                            mode_t mode);
