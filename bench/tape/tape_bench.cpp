// toldisk on tapes as scripts use it: `ls` of every tape of the test material in one run,
// and `convert` of the largest tape and of the largest one whose loader converts. Each
// run of the real binary is timed (wall and CPU, best of 5); exits 1 when a target is
// missed (ls 50 ms, convert 100 ms).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/run_child.h"

namespace fs = std::filesystem;

namespace {

using Timing = tol::bench::ChildRun;

Timing RunTool(const std::vector<std::string>& args, const fs::path& dir) {
  return tol::bench::RunChild(std::string(TOL_BINARY_DIR) + "/toldisk/toldisk", args, dir);
}

// The best of five runs; `before` runs ahead of each (not timed).
Timing Best(const std::vector<std::string>& args, const fs::path& dir, const std::vector<fs::path>& remove = {}) {
  Timing best;
  best.wallMs = 1e9;
  for (int i = 0; i < 5; ++i) {
    for (const fs::path& p : remove) fs::remove(p);
    const Timing t = RunTool(args, dir);
    if (t.wallMs < best.wallMs) best = t;
  }
  return best;
}

}  // namespace

int main() {
  const fs::path tapes = fs::path(TOL_TESTDATA) / "tape";
  if (!fs::exists(tapes)) {
    std::printf("tape bench: test material not found (%s)\n", tapes.c_str());
    return 0;
  }
  std::string templ = (fs::temp_directory_path() / "tape-bench-XXXXXX").string();
  const fs::path dir = mkdtemp(templ.data());
  std::vector<std::string> ls{"ls"};
  fs::path largest;
  for (const auto& e : fs::directory_iterator(tapes)) {
    const std::string ext = e.path().extension().string();
    if (ext != ".tap" && ext != ".tzx") continue;
    ls.push_back(e.path().string());
    if (largest.empty() || fs::file_size(e.path()) > fs::file_size(largest)) largest = e.path();
  }
  const Timing list = Best(ls, dir);
  std::printf("toldisk ls, all %zu tapes in one run: %.1f ms wall, %.1f ms CPU (exit %d: the malformed ones; target 50 ms)\n",
              ls.size() - 1, list.wallMs, list.cpuMs, list.status);
  const fs::path out = dir / "out.trd";
  const Timing big = Best({"convert", largest.string(), out.string()}, dir, {out});
  std::printf("toldisk convert %s (%ju bytes): %.1f ms wall, %.1f ms CPU (exit %d; target 100 ms)\n",
              largest.filename().c_str(), static_cast<std::uintmax_t>(fs::file_size(largest)), big.wallMs, big.cpuMs, big.status);
  const fs::path game = tapes / "greenberet.tap";
  const Timing runs = Best({"convert", game.string(), out.string()}, dir, {out});
  std::printf("toldisk convert %s (loader rewritten): %.1f ms wall, %.1f ms CPU (exit %d; target 100 ms)\n",
              game.filename().c_str(), runs.wallMs, runs.cpuMs, runs.status);
  fs::remove_all(dir);
  return list.wallMs < 50 && big.wallMs < 100 && runs.wallMs < 100 && runs.status == 0 ? 0 : 1;
}
