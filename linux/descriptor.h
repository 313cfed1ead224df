// The owning descriptor of the Linux file layer, and the fixed buffers of names it fills.
#pragma once

#include <unistd.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace linuxos {

// A descriptor that this code owns: closed when it goes, or when another takes its place. It
// moves but is never copied, so that no descriptor is closed twice.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : Fd(fd) {}
  Descriptor(Descriptor&& other) noexcept : Fd(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(); }

  // The descriptor, or -1 when none is held.
  int Get() const { return Fd; }
  // Hands the descriptor over to the caller, who closes it from now on.
  int Release() {
    const int fd = Fd;
    Fd = -1;
    return fd;
  }
  // Closes the descriptor held, if any, and holds `fd` from now on.
  void Reset(int fd = -1) {
    if (Fd >= 0) close(Fd);
    Fd = fd;
  }

 private:
  int Fd = -1;
};

// A name in a folder, with its terminating NUL.
using NameBuffer = std::array<char, NAME_MAX + 1>;

// Copies `text` into `out` with its terminating NUL; false when it does not fit.
template <std::size_t N>
bool CopyText(std::array<char, N>& out, std::string_view text) {
  if (text.size() >= N) return false;
  std::memcpy(out.data(), text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

}  // namespace linuxos
