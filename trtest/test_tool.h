// The disk test tool's menu over the volume module, on drive A:.
#pragma once

#include <cstdint>
#include <functional>

namespace tol::console { class Console; }
namespace tol::machine { class Machine; }
namespace tol::trdisk { class TrVol; }

namespace tol::trtest {

class TestTool {
 public:
  TestTool(console::Console& console, machine::Machine& pc, trdisk::TrVol& vol);

  // Start-up report, Open of drive A:, then the menu until Exit (or the end of
  // the input). Returns when the program should end.
  void Run();
  // Called after each command (and after the start-up's Open).
  void SetCommandEnd(std::function<void()> commandEnd) { commandEnd_ = std::move(commandEnd); }

 private:
  bool Start();
  bool Command();  // false after Exit
  void ShowMenu();
  void Delete();
  void Rename();
  void Squeeze();
  void Dir();
  void Type();
  void Dump();
  void Format();
  void ReadName(std::uint8_t (&name)[8]);
  std::uint8_t ReadTypeChar();
  void WriteErrorCode(const char* label);

  console::Console& con_;
  machine::Machine& pc_;
  trdisk::TrVol& vol_;
  std::uint8_t driveKind_ = 0;
  std::uint32_t dataBuffer_ = 0;  // 4096 bytes, DMA-safe
  std::function<void()> commandEnd_;
};

}  // namespace tol::trtest
