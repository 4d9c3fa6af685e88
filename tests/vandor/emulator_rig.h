// The emulator in-process for tests: a temporary folder that is drive C: (its folder b/
// drive B:), the Dos over it, a scripted console and the Emulator on them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos/cpmcalls/console_device.h"
#include "platform/dos/cpmcalls/dos_console.h"
#include "tests/vandor/rig.h"
#include "vandor/emulator.h"

namespace tol::vandor::test {

class EmulatorTest : public ::testing::Test {
 protected:
  EmulatorTest() {
    dir_.MakeDir("b");
    dos_ = MakeDos(dir_.path(), {{"TOLVAR_B", dir_ / "b/"}});
    console_ = std::make_unique<dos::DosConsole>(keys_);
    emu_ = std::make_unique<Emulator>(*dos_, *console_);
  }
  // count bytes of the emulated memory from at, as text.
  std::string Text(std::uint16_t at, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i)
      s.push_back(static_cast<char>(emu_->Memory().read(static_cast<std::uint16_t>(at + i))));
    return s;
  }

  TempDir dir_;
  std::unique_ptr<dos::Dos> dos_;
  dos::ScriptConsole keys_;
  std::unique_ptr<dos::DosConsole> console_;
  std::unique_ptr<Emulator> emu_;
};

}  // namespace tol::vandor::test
