// The cost of one commit per command, by format: a squeeze of a fragmented
// disk, a put of a full-size file (65,280 bytes) and a format, each a run of
// the real toldisk on TRD, SCL, FDI and UDI (an SCL file is not formatted:
// it holds files, not tracks). With a second toldisk (another
// build) the runs of the two alternate, so both meet the same load.
//   commit_bench [ROUNDS] [OTHER_TOLDISK]
// Prints the median wall time of each and its ratio to the same command on
// TRD; the load average is printed first.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../support/run_child.h"

namespace fs = std::filesystem;

namespace {

const char* const kFormats[] = {"trd", "scl", "fdi", "udi"};
const char* const kCommands[] = {"squeeze", "put", "format"};

int Run(const std::string& exe, const std::vector<std::string>& args, const fs::path& dir) {
  return tol::bench::RunChild(exe, args, dir).status;
}

double TimedMs(const std::string& exe, const std::vector<std::string>& args, const fs::path& dir, int& status) {
  const tol::bench::ChildRun run = tol::bench::RunChild(exe, args, dir);
  status = run.status;
  return run.wallMs;
}

void WriteBytes(const fs::path& p, size_t n, unsigned seed) {
  std::vector<char> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = char((i * 31 + seed * 7) & 0xFF);
  std::ofstream(p, std::ios::binary).write(b.data(), std::streamsize(n));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  std::vector<std::string> tools{std::string(TOL_BINARY_DIR) + "/toldisk/toldisk"};
  if (argc > 2) tools.push_back(argv[2]);
  char tmpl[] = "/tmp/commitbenchXXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  const std::string& tool = tools[0];
  // The fragmented disk: 40 files of 1 to 16 KB, every other one deleted.
  int st = 0;
  Run(tool, {"format", "frag.trd"}, dir);
  for (int i = 0; i < 40; ++i) {
    const std::string name = "f" + std::to_string(i) + ".C";
    WriteBytes(dir / name, size_t(1024 + (i * 2711) % 15360), unsigned(i));
    Run(tool, {"put", "frag.trd", name}, dir);
  }
  for (int i = 0; i < 40; i += 2) Run(tool, {"rm", "frag.trd", "f" + std::to_string(i) + ".C"}, dir);
  WriteBytes(dir / "big.C", 65280, 3);
  Run(tool, {"format", "empty.trd"}, dir);
  for (const char* f : kFormats) {
    if (std::string(f) == "trd") continue;
    Run(tool, {"convert", "--force", "frag.trd", std::string("frag.") + f}, dir);
    Run(tool, {"convert", "empty.trd", std::string("empty.") + f}, dir);
  }
  {
    std::ifstream load("/proc/loadavg");
    std::string a, b, c;
    load >> a >> b >> c;
    std::printf("load average %s %s %s, %d rounds, %zu build(s)\n", a.c_str(), b.c_str(), c.c_str(), rounds,
                tools.size());
  }
  // times[tool][command][format]
  std::map<size_t, std::map<std::string, std::map<std::string, std::vector<double>>>> times;
  bool failed = false;
  for (int r = 0; r < rounds; ++r)
    for (const char* command : kCommands)
      for (const char* f : kFormats)
        for (size_t t = 0; t < tools.size(); ++t) {
          if (std::string(command) == "format" && std::string(f) == "scl") continue;
          const std::string image = std::string("work.") + f;
          fs::remove(dir / image);
          std::vector<std::string> args;
          if (std::string(command) == "squeeze") {
            fs::copy_file(dir / (std::string("frag.") + f), dir / image);
            args = {"squeeze", image};
          } else if (std::string(command) == "put") {
            fs::copy_file(dir / (std::string("empty.") + f), dir / image);
            args = {"put", image, "big.C"};
          } else {
            args = {"format", image};
          }
          times[t][command][f].push_back(TimedMs(tools[t], args, dir, st));
          if (st != 0 && !failed) {
            std::printf("%s %s failed (exit %d)\n", command, image.c_str(), st);
            failed = true;
          }
        }
  std::printf("%-8s %-4s", "command", "fmt");
  for (size_t t = 0; t < tools.size(); ++t) std::printf(" %12s %7s", t == 0 ? "this ms" : "other ms", "/TRD");
  if (tools.size() > 1) std::printf(" %9s", "this/other");
  std::printf("\n");
  for (const char* command : kCommands)
    for (const char* f : kFormats) {
      if (times[0][command][f].empty()) continue;
      std::printf("%-8s %-4s", command, f);
      for (size_t t = 0; t < tools.size(); ++t) {
        const double m = Median(times[t][command][f]);
        std::printf(" %12.1f %7.2f", m, m / Median(times[t][command]["trd"]));
      }
      if (tools.size() > 1)
        std::printf(" %9.2f", Median(times[0][command][f]) / Median(times[1][command][f]));
      std::printf("\n");
    }
  fs::remove_all(dir);
  return failed ? 1 : 0;
}
