// Any bytes as names and paths: no crash, and a DOS path never leads outside its drive.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/cp437/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/names.h"
#include "tests/support/temp_dir.h"

namespace {

std::string MakeTree() {
  static const tol::test_support::TempDir dir;  // removed when the fuzzer ends
  const std::string root = dir.path().string();
  mkdir((root + "/c").c_str(), 0755);
  mkdir((root + "/c/Sub Dir").c_str(), 0755);
  mkdir((root + "/c/Sub Dir/x").c_str(), 0755);
  mkdir((root + "/outside").c_str(), 0755);
  symlink("../outside", (root + "/c/link").c_str());
  for (const char* f : {"/c/a.txt", "/c/Long name.text", "/c/.hidden", "/outside/secret"}) {
    FILE* fp = fopen((root + f).c_str(), "w");
    if (fp) fclose(fp);
  }
  return root;
}

bool Inside(const std::string& path, const std::string& root) {
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string tree = MakeTree();
  static const std::string croot = tree + "/c";
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  using namespace tol::dos;
  (void)ParseFileName(text, options, {}, [](std::uint8_t d) { return d < 4; });
  (void)SplitFileName(text);
  if (auto n = NormaliseDosName(text, options & 1)) {
    if (n->size() > kMaxDosNameLength) abort();
    (void)FromFcbName(ToFcbName(*n));
  }
  (void)tol::cp437::FromUtf8(text);
  (void)tol::cp437::FromUtf8Exact(text);
  (void)tol::cp437::ToUtf8(text, options & 2);
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == '\n') {
      if (i > start) names.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  const std::vector<NamedEntry> whole = AssignDosNames(names);
  for (const auto& e : whole)
    if (e.dosName.empty() || e.dosName.size() > kMaxDosNameLength) abort();
  // The kept table, one name more and one fewer, ends as the whole naming.
  if (!names.empty()) {
    std::vector<std::string> first(names.begin(), names.end() - 1);
    DosNameTable table(first);
    table.Insert(names.back());
    if (table.Entries() != whole) abort();
    table.Erase(names.front());
    std::vector<std::string> rest;
    for (const auto& n : names)
      if (n != names.front()) rest.push_back(n);
    if (table.Entries() != AssignDosNames(rest)) abort();
  }

  tol::config::Config cfg;
  cfg.dosDrives[kDriveC] = croot;
  cfg.startDirectory = croot;
  Dos dos(cfg);
  if (auto host = dos.HostPathOf(text))
    if (!Inside(*host, croot)) abort();
  dos.ChangeDirectory(text);
  if (dos.CurrentDrive() == kDriveC && !Inside(dos.CurrentHostDirectory(kDriveC), croot)) abort();
  if (dos.GetCurrentDirectory().size() > kMaxCurrentDirectory) abort();
  SearchRecord r;
  for (bool ok = dos.FindFirst(text, options, r); ok; ok = dos.FindNext(r)) {
  }
  return 0;
}
