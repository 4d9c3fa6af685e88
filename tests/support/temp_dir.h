// A temporary host directory for one test, removed with everything in it when the test
// ends, however it ends (write permission a test took away is given back first).
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/remove_on_exit.h"

namespace tol::test_support {

class TempDir {
 public:
  TempDir() : path_(Make()), cleanup_(path_) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The host path of a name inside the directory.
  std::string operator/(const std::string& rel) const { return path_.string() + "/" + rel; }

  void MakeDir(const std::string& rel) const { std::filesystem::create_directories(*this / rel); }
  void WriteFile(const std::string& rel, const std::string& contents) const {
    std::ofstream(*this / rel, std::ios::binary) << contents;
  }
  std::string ReadFile(const std::string& rel) const { return SlurpText(*this / rel); }
  // True for anything at that name, a dangling link too.
  bool Exists(const std::string& rel) const {
    struct stat st {};
    return ::lstat((*this / rel).c_str(), &st) == 0;
  }
  // Every entry below the directory, as paths relative to it, sorted.
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(path_))
      names.push_back(std::filesystem::relative(e.path(), path_).string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static std::filesystem::path Make() {
    std::string templ = (std::filesystem::temp_directory_path() / "tol-test-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return templ;
  }
  std::filesystem::path path_;
  RemoveOnExit cleanup_;
};

}  // namespace tol::test_support
