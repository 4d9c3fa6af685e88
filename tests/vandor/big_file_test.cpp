// An 8 MB file through the real binary: seconds in a normal build, minutes under the
// sanitizers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver.h"
#include "rig.h"

namespace tol::vandor {
namespace {

using test::Driver;
using test::TempDir;
using test::WithoutCr;

const std::string prompt = "A:[cpm] ";

// 65,536 sequential records make an 8 MB file that reads back in order; one record more
// is refused on both sides (01h), and PIP copies the file byte for byte.
TEST(BigFileTest, SequentialFilesReachTheEightMegabyteLimitAndPipCopiesThem) {
  const std::string data = std::string(TOL_TESTDATA) + "/cpm";
  if (!std::filesystem::exists(data)) GTEST_SKIP() << "CP/M test programs not found at " << data;
  const std::string program = std::string(TOL_VANDOR_ASM_DIR) + "/BIGSEQ.COM";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " was not assembled (pasmo missing)";
  TempDir dir_;
  std::filesystem::copy_file(program, dir_ / "BIGSEQ.COM");
  std::filesystem::copy_file(data + "/cpm22/PIP.COM", dir_ / "PIP.COM");
  std::filesystem::permissions(dir_ / "PIP.COM", std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  Driver d(dir_.path());
  ASSERT_TRUE(d.Expect(prompt));
  // A command and what it printed up to the next prompt (minutes under the sanitizers).
  const auto Command = [&](const std::string& line) {
    d.Send(line + "\r");
    EXPECT_TRUE(d.Expect(line + "\r\n", 300000)) << line << "\n" << d.Rest();
    EXPECT_TRUE(d.Expect(prompt, 300000)) << line << "\n" << d.Rest();
    return WithoutCr(d.Before());
  };
  EXPECT_EQ(Command("BIGSEQ"), "01 01 OK\n");
  EXPECT_EQ(std::filesystem::file_size(dir_ / "BIG.DAT"), 8u * 1024 * 1024);
  EXPECT_EQ(Command("PIP BIG2.DAT=BIG.DAT"), "\n");
  EXPECT_TRUE(dir_.ReadFile("BIG2.DAT") == dir_.ReadFile("BIG.DAT"));
  d.Send("DOS\r");
  EXPECT_EQ(d.Wait(), 0);
}

}  // namespace
}  // namespace tol::vandor
