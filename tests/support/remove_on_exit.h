// Removes a test's temporary file or directory when the scope ends, however the test
// leaves it (a failed ASSERT returns early); write permission taken away by the test is
// given back first, so that a normal user can remove what root could.
#pragma once

#include <filesystem>
#include <system_error>

namespace tol::test_support {

struct RemoveOnExit {
  explicit RemoveOnExit(std::filesystem::path p) : path(std::move(p)) {}
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;
  ~RemoveOnExit() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec))) {
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
      for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
          fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path, ec);
  }
  std::filesystem::path path;
};

}  // namespace tol::test_support
