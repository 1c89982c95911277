// Files of an append: opened for reading and appending, made exclusively where they are
// missing (where a symbolic link to a missing file leads, when the name is such a link),
// and removed again by the call that made them when its append failed.
#pragma once

#include <cstdint>
#include <string>

namespace hesk::bin {

// Opens path for reading and appending; a missing file is made when create is set,
// made_at then giving the name it was made under. A name that is a symbolic link to a
// missing file (a file set up to live elsewhere, before its first append) gets the file
// made where the link leads, and the link stays. Every file is made exclusively, so
// made_at is set only for a file this call made. -1 with errno set when it cannot be
// opened.
int open_for_append(const std::string& path, bool create, std::string& made_at);

// Removes the file this call made under the name made_at, where that directory entry
// itself (not a link's target) is still the file open on fd and is empty; true when it
// was removed.
bool remove_made_file(const std::string& made_at, int fd);

// What the name path gives now, for a file this call did not size: " <n> bytes",
// " absent", " a directory", " a link to a missing file", or why it cannot be told.
std::string what_is_at(const std::string& path);

// "1 byte", "<n> bytes".
std::string bytes_text(std::uint64_t n);

}  // namespace hesk::bin
