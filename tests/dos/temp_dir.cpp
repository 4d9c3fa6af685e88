#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tol::dos::test {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "tol-dos-XXXXXX").string();
  char* made = mkdtemp(templ.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back write permission everywhere so the tree can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ec);
}

void TempDir::MakeDir(const std::string& rel) const { std::filesystem::create_directories(*this / rel); }

void TempDir::WriteFile(const std::string& rel, const std::string& contents) const {
  std::ofstream out(*this / rel, std::ios::binary);
  out << contents;
}

std::string TempDir::ReadFile(const std::string& rel) const {
  std::ifstream in(*this / rel, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempDir::Exists(const std::string& rel) const {
  struct stat st {};
  return lstat((*this / rel).c_str(), &st) == 0;
}

config::Config ConfigWithC(const std::string& root, const std::string& start) {
  std::vector<std::string> problems;
  config::EnvMap env{{"TOLVAR_C", root}};
  config::Config c = config::ParseConfig(env, start.empty() ? root : start, problems);
  EXPECT_TRUE(problems.empty());
  return c;
}

}  // namespace tol::dos::test
