// Small helpers shared by the emulator's tests: a temporary folder that is one DOS drive,
// and the Dos object over it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/config/config.h"
#include "platform/dos/dos.h"

namespace tol::vandor::test {

class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "tol-vandor-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  void MakeDir(const std::string& rel) const { std::filesystem::create_directories(*this / rel); }
  void Write(const std::string& rel, const std::string& contents) const {
    std::ofstream out(*this / rel, std::ios::binary);
    out << contents;
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(*this / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool Exists(const std::string& rel) const {
    struct stat st {};
    return lstat((*this / rel).c_str(), &st) == 0;
  }
  // Every entry below the folder, relative, sorted.
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(path_)) {
      names.push_back(std::filesystem::relative(e.path(), path_).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// A Dos whose C: is the given folder (also the start directory); more drives through env.
inline std::unique_ptr<dos::Dos> MakeDos(const std::string& cRoot, config::EnvMap env = {}) {
  std::vector<std::string> problems;
  env.emplace("TOLVAR_C", cRoot);
  const config::Config c = config::ParseConfig(env, cRoot, problems);
  if (!problems.empty()) throw std::runtime_error("config: " + problems.front());
  return std::make_unique<dos::Dos>(c);
}

}  // namespace tol::vandor::test
