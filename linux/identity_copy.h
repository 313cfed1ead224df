// The identity of the old score file given to the new one before it takes the name: owner,
// group, permission bits, extended attributes (access lists among them) and the inode flags the
// owner set, each looked at after it was given. Through the file layer's calls, so that tests can
// make any of them fail.
#pragma once

#include <sys/stat.h>

#include "linux/file_layer.h"

namespace linuxos {

// Gives the new file `fd` the old one's (`old`, of `status`) owner, group, attributes, permission
// bits and inode flags through `calls`, and looks that they took; false where this process may
// not give one.
bool KeepIdentity(const FileCalls& calls, int fd, int old, const struct stat& status);

}  // namespace linuxos
