// Writing to a descriptor whole: the one loop over short writes and signals that the real devices share.
#pragma once

#include <string_view>

namespace console {

// Writes all of `bytes`, retrying short and interrupted writes; false when the descriptor has
// gone (a reader or terminal that went away), which callers may ignore.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace console
