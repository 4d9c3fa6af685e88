// Random 8080 programs, command lines and keys against the real BDOS, BIOS and command
// processor on a temporary drive C:, each program bounded in instructions.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/dos/cpmcalls/console_device.h"
#include "platform/dos/cpmcalls/dos_console.h"
#include "rig.h"
#include "vandor/emulator.h"

namespace {

using tol::vandor::test::TempDir;

constexpr std::uint64_t instructionBudget = 100000;
constexpr std::size_t outputLimit = 1 << 20;
constexpr std::uint8_t callListFlag = 0x80;
constexpr std::uint8_t keyCountMask = 0x7F;

// Keys from the fuzzer's bytes; output counted and dropped.
class FuzzConsole final : public tol::dos::ConsoleDevice {
 public:
  explicit FuzzConsole(std::string keys) : keys_(std::move(keys)) {}
  std::optional<std::uint8_t> PeekKey() override {
    if (at_ >= keys_.size()) return std::nullopt;
    return static_cast<std::uint8_t>(keys_[at_]);
  }
  std::optional<std::uint8_t> ReadKey() override {
    if (at_ >= keys_.size()) return std::nullopt;
    return static_cast<std::uint8_t>(keys_[at_++]);
  }
  bool InputEnded() override { return at_ >= keys_.size(); }
  void Write(std::span<const std::uint8_t> bytes) override {
    written_ += bytes.size();
    if (written_ > outputLimit) written_ = outputLimit;
  }
  using ConsoleDevice::Write;

 private:
  std::string keys_;
  std::size_t at_ = 0;
  std::size_t written_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tol::vandor::test::TempDir drive;  // removed when the fuzzer ends
  if (size < 2) return 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(drive.path(), ec)) std::filesystem::remove_all(e.path(), ec);
  // Byte 0: bit 7 chooses between a raw program and a list of BDOS calls; its low bits
  // say how many of the following bytes are keys; the rest is the program P.COM.
  const bool callList = (data[0] & callListFlag) != 0;
  const std::size_t keyCount = std::min<std::size_t>(data[0] & keyCountMask, size - 1);
  std::string keys(reinterpret_cast<const char*>(data + 1), keyCount);
  std::string program(reinterpret_cast<const char*>(data + 1 + keyCount), size - 1 - keyCount);
  if (callList) {
    // Each group of three bytes (C, E, D) becomes MVI C; LXI D; CALL 0005h. The groups stay
    // behind the code as data, so DE may point at fuzzer-chosen FCBs and buffers.
    std::string code;
    for (std::size_t i = 0; i + 3 <= program.size(); i += 3) {
      code += {'\x0E', program[i], '\x11', program[i + 1], program[i + 2], '\xCD', '\x05', '\x00'};
    }
    code += '\xC9';
    program = code + program;
  }
  drive.WriteFile("P.COM", program);
  drive.WriteFile("DATA.TXT", std::string(300, 'd'));
  auto dos = tol::vandor::test::MakeDos(drive.path());
  FuzzConsole device("P\r" + keys);
  tol::dos::DosConsole console(device);
  tol::vandor::Emulator emulator(*dos, console);
  emulator.SetInstructionBudget(instructionBudget);
  emulator.StartUp();
  emulator.Session({});
  return 0;
}
