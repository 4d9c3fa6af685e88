// A temporary host directory tree for one test, removed at the end, and a Dos whose C:
// is that tree.
#pragma once

#include <string>

#include "platform/config/config.h"
#include "platform/dos/dos.h"

namespace tol::dos::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  void MakeDir(const std::string& rel) const;
  void WriteFile(const std::string& rel, const std::string& contents) const;
  std::string ReadFile(const std::string& rel) const;
  bool Exists(const std::string& rel) const;

 private:
  std::string path_;
};

// A configuration with C: = root and the program started in start (default: root).
config::Config ConfigWithC(const std::string& root, const std::string& start = "");

}  // namespace tol::dos::test
