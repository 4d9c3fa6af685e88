// The PC-DOS panel's reread of a directory of 2000 files (a quarter with long names that
// get aliases, some links inside the drive and some leading out), and the check of every
// listed name against the host file it stood for. Prints the wall time of each.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/config/config.h"
#include "platform/dos/dos.h"

namespace fs = std::filesystem;

int main() {
  char templ[] = "/tmp/dos-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) return 1;
  const fs::path root = fs::path(templ) / "c";
  fs::create_directories(root);
  fs::create_directories(fs::path(templ) / "outside");
  constexpr int kFiles = 2000;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = i % 4 == 0 ? "Long file name " + std::to_string(i) + ".text" : "F" + std::to_string(i) + ".DAT";
    std::ofstream(root / name) << i;
  }
  for (int i = 0; i < 50; ++i) {
    fs::create_symlink("F1.DAT", root / ("IN" + std::to_string(i)));
    fs::create_symlink(fs::path(templ) / "outside", root / ("OUT" + std::to_string(i)));
  }

  tol::config::Config cfg;
  cfg.dosDrives[tol::dos::kDriveC] = root.string();
  cfg.startDirectory = root.string();
  tol::dos::Dos dos(cfg);
  constexpr int kRounds = 5;
  std::vector<tol::dos::SearchRecord> listed;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < kRounds; ++r) {
    listed.clear();
    tol::dos::SearchRecord rec;
    for (bool ok = dos.FindFirst("*.*", 0x31, rec); ok; ok = dos.FindNext(rec)) listed.push_back(rec);
  }
  const auto t1 = std::chrono::steady_clock::now();
  int same = 0;
  for (int i = 0; i < 100; ++i) {
    const auto& r = listed[static_cast<std::size_t>(i * 17) % listed.size()];
    same += dos.NamesHostFile(r.name.data(), r.host) ? 1 : 0;
  }
  const auto t2 = std::chrono::steady_clock::now();
  const double listMs = std::chrono::duration<double, std::milli>(t1 - t0).count() / kRounds;
  const double checkMs = std::chrono::duration<double, std::milli>(t2 - t1).count() / 100;
  std::printf("search *.* over %zu entries: %.1f ms each; name check: %.2f ms each (%d of 100 still the same)\n",
              listed.size(), listMs, checkMs, same);
  fs::remove_all(templ);
  return same == 100 ? 0 : 1;
}
