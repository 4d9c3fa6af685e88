// Any sequence of FCB calls on any FCB bytes, transfer addresses and counts, against real
// files on a temporary drive C:.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/dos/cpmcalls/fcb_files.h"
#include "tests/vandor/rig.h"

namespace {
constexpr std::size_t opLength = 7;  // function, FCB address, transfer address, count
constexpr std::size_t maxOps = 64;
constexpr std::size_t memorySize = 0x10000;
constexpr std::uint16_t dataAt = 0x100;
constexpr std::uint8_t functionCount = 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tol::vandor::test::TempDir drive;  // removed when the fuzzer ends
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(drive.path(), ec)) std::filesystem::remove_all(e.path(), ec);
  drive.WriteFile("DATA.TXT", std::string(300, 'd'));
  drive.WriteFile("EMPTY", "");
  auto dos = tol::vandor::test::MakeDos(drive.path());
  tol::dos::FcbFiles files(*dos);
  std::vector<std::uint8_t> memory(memorySize, 0);
  for (std::size_t i = 0; i < size && dataAt + i < memorySize; ++i) memory[dataAt + i] = data[i];
  bool changing = false;  // an operation that may change files ran
  for (std::size_t op = 0; op < maxOps && (op + 1) * opLength <= size; ++op) {
    const std::uint8_t* p = data + op * opLength;
    const std::uint8_t function = p[0] % functionCount;
    changing = changing || function == 4 || function == 6 || function == 7 || function == 8 || function == 10 ||
               function == 14;
    const tol::dos::MemRef fcb{memory, static_cast<std::size_t>(p[1] | p[2] << 8)};
    files.SetDta({memory, static_cast<std::size_t>(p[3] | p[4] << 8)});
    const auto count = static_cast<std::uint16_t>(p[5] | p[6] << 8);
    switch (function) {
      case 0: files.Open(fcb); break;
      case 1: files.Close(fcb); break;
      case 2: files.SearchFirst(fcb); break;
      case 3: files.SearchNext(fcb); break;
      case 4: files.Delete(fcb); break;
      case 5: files.ReadSequential(fcb); break;
      case 6: files.WriteSequential(fcb); break;
      case 7: files.Create(fcb); break;
      case 8: files.Rename(fcb); break;
      case 9: files.ReadRandom(fcb); break;
      case 10: files.WriteRandom(fcb); break;
      case 11: files.FileSize(fcb); break;
      case 12: files.SetRandomRecord(fcb); break;
      case 13: files.ReadBlock(fcb, count); break;
      case 14: files.WriteBlock(fcb, count % 512); break;
      default: files.ParseFileName({memory, static_cast<std::size_t>(p[3] | p[4] << 8)}, fcb, p[5]); break;
    }
  }
  // Reading, searching and parsing never change a file or make one.
  if (!changing) {
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(drive.path(), ec)) {
      (void)e;
      ++entries;
    }
    if (entries != 2 || drive.ReadFile("DATA.TXT") != std::string(300, 'd') || drive.ReadFile("EMPTY") != "") std::abort();
  }
  return 0;
}
