// A new, empty folder under the system's temporary folder for one test, on every platform.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace testsupport {

// A folder named `prefix` and a random number that did not exist before; empty when none could
// be made. The caller removes it.
inline std::filesystem::path NewScratchFolder(std::string_view prefix) {
  std::random_device random;
  std::error_code failed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path(failed) / (std::string(prefix) + std::to_string(random()));
    if (!failed && std::filesystem::create_directory(candidate, failed)) return candidate;
  }
  return {};
}

}  // namespace testsupport
