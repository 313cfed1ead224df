// A new, empty folder under the system's temporary folder for one test, on every platform, and a
// fixture that runs each test inside one.
#pragma once

#include <gtest/gtest.h>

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
    std::filesystem::path candidate = std::filesystem::temp_directory_path(failed) /
                                      (std::string(prefix) + std::to_string(random()));
    if (!failed && std::filesystem::create_directory(candidate, failed)) return candidate;
  }
  return {};
}

// Each test runs with a scratch folder of its own as the working folder (Dir), and
// goes back to where the test process stood (Home) when it ends; the folder goes with it.
class InScratchFolder : public ::testing::Test {
 protected:
  explicit InScratchFolder(std::string_view prefix) : Prefix(prefix) {}

  void SetUp() override {
    Home = std::filesystem::current_path();
    Dir = NewScratchFolder(Prefix);
    ASSERT_FALSE(Dir.empty()) << "no scratch folder could be made";
    std::filesystem::current_path(Dir);
  }
  void TearDown() override {
    std::filesystem::current_path(Home);
    std::error_code ignored;
    if (!Dir.empty()) std::filesystem::remove_all(Dir, ignored);
  }

  std::string Prefix;
  std::filesystem::path Home, Dir;
};

}  // namespace testsupport
