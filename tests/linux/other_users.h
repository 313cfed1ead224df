// What the Linux file layer's tests as root share: the fixture that needs root to make files of
// other users, and the helpers that make folders, files and links of a given owner and read back
// who may use them.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/linux/linux_layer_test.h"

namespace scorefile::testing {

inline const TestUser Root{0, 0, {}};

// The tests set up files of several users, which only root can do.
class OtherUsersTest : public LinuxLayerTest {
 protected:
  void SetUp() override {
    LinuxLayerTest::SetUp();
    if (geteuid() != 0)
      GTEST_SKIP() << "these tests make files of other users and switch to them, which needs root";
    ASSERT_EQ(chmod(".", 0755), 0);  // every user may pass through the test's folder
  }
};

inline void MakeFolder(const char* path, uid_t owner, gid_t group, mode_t mode) {
  ASSERT_EQ(mkdir(path, 0700), 0) << path;
  ASSERT_EQ(chown(path, owner, group), 0);
  ASSERT_EQ(chmod(path, mode), 0);  // after chown, which would clear a set-group-ID bit
}

inline void MakeFile(const char* path, std::string_view content, uid_t owner, gid_t group,
                     mode_t mode) {
  PutFile(path, content);
  ASSERT_EQ(chown(path, owner, group), 0) << path;
  ASSERT_EQ(chmod(path, mode), 0);
}

inline void MakeLink(const char* target, const char* path, uid_t owner) {
  ASSERT_EQ(symlink(target, path), 0) << path;
  ASSERT_EQ(lchown(path, owner, static_cast<gid_t>(-1)), 0);
}

// An access list as the kernel keeps it in system.posix_acl_access (version 2, entries sorted by
// tag): the owner, the group and others with their bits, and `user` given read and write.
inline std::string AccessList(unsigned ownerBits, uid_t user, unsigned groupBits,
                              unsigned otherBits) {
  std::string bytes;
  auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  auto entry = [&](std::uint16_t tag, std::uint16_t bits, std::uint32_t id) {
    put(tag, 2);
    put(bits, 2);
    put(id, 4);
  };
  constexpr std::uint32_t NoId = 0xFFFFFFFF;
  put(2, 4);
  entry(0x01, static_cast<std::uint16_t>(ownerBits), NoId);  // the owner
  entry(0x02, 6, user);                                      // one more user
  entry(0x04, static_cast<std::uint16_t>(groupBits), NoId);  // the owning group
  entry(0x10, 6, NoId);                                      // the mask
  entry(0x20, static_cast<std::uint16_t>(otherBits), NoId);  // others
  return bytes;
}

// The value of the attribute `name` of `path`, or "(none)".
inline std::string Attribute(const char* path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t size = lgetxattr(path, name, value.data(), value.size());
  if (size < 0) return "(none)";
  value.resize(static_cast<std::size_t>(size));
  return value;
}

// Whether `user` may open `path` for writing, tried in a child switched to that user.
inline bool MayWrite(const TestUser& user, const char* path) {
  return InChild(&user, [&] {
           const int fd = open(path, O_WRONLY | O_CLOEXEC);
           return fd >= 0 ? 0 : 1;
         }) == 0;
}

inline struct stat StatusOf(const char* path) {
  struct stat status {};
  EXPECT_EQ(lstat(path, &status), 0) << path;
  return status;
}

}  // namespace scorefile::testing
