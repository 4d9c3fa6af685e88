// toldisk as scripts use it: `ls` over 1000 images in one run (the sample images copied
// again and again), and `get` of every file of a full disk. Prints wall and CPU time of
// each run of the real binary; exits 1 when a target is missed (5 s, 50 ms).
#include <unistd.h>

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
  return tol::bench::RunChild(std::string(TOL_BINARY_DIR) + "/toldisk/toldisk", args, dir, /*keepErrors=*/true);
}

}  // namespace

int main() {
  const fs::path images = fs::path(TOL_TESTDATA) / "trdos/images";
  if (!fs::exists(images)) {
    std::printf("toldisk bench: test material not found (%s)\n", images.c_str());
    return 0;
  }
  std::string templ = (fs::temp_directory_path() / "toldisk-bench-XXXXXX").string();
  const fs::path dir = mkdtemp(templ.data());
  std::vector<fs::path> samples;
  for (const auto& e : fs::directory_iterator(images))
    if (e.path().filename() != "not-trdos-type-00.trd") samples.push_back(e.path());
  std::vector<std::string> args{"ls"};
  for (unsigned i = 0; i < 1000; ++i) {
    const fs::path to = dir / ("disk" + std::to_string(i) + ".trd");
    fs::copy_file(samples[i % samples.size()], to);
    args.push_back(to.string());
  }
  const Timing ls = RunTool(args, dir);
  std::printf("toldisk ls, 1000 images: %.0f ms wall, %.0f ms CPU (exit %d; target 5000 ms)\n", ls.wallMs, ls.cpuMs, ls.status);

  fs::create_directories(dir / "out");
  const Timing get = RunTool({"get", (images / "92-files.trd").string(), "*", "out"}, dir);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir / "out")) (void)e, ++files;
  std::printf("toldisk get, every file of 92-files.trd (%zu files): %.1f ms wall, %.1f ms CPU (exit %d; target 50 ms)\n",
              files, get.wallMs, get.cpuMs, get.status);
  fs::remove_all(dir);
  return ls.status == 0 && get.status == 0 && ls.wallMs < 5000 && get.wallMs < 50 ? 0 : 1;
}
