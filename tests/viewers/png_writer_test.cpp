// A screen written as PNG and read back through libpng has the expected colours.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <vector>

#include "tests/support/temp_dir.h"
#include "trdisk/viewers/png_writer.h"
#include "trdisk/viewers/zx_screen.h"

namespace td = tol::trdisk;

TEST(ZxScreenPng, KnownPixels) {
  std::vector<std::uint8_t> s(td::kZxScreenBytes, 0);
  s[0] = 0x80;                                 // (0,0) ink
  s[6144] = 0x02 | (0x01 << 3);                // red on blue
  s[6144 + 767] = 0x05 | (0x06 << 3) | 0x40;   // bright: cyan on yellow
  s[2048 * 2 + 7 * 256 + 7 * 32 + 31] = 0x01;  // (255,191) ink
  const tol::test_support::TempDir dir;
  const std::filesystem::path path = dir / "zxscreen.png";
  std::string error;
  ASSERT_TRUE(td::WriteZxScreenPng(s, path.string(), error)) << error;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  std::filesystem::remove(path);
  ASSERT_EQ(image.width, 256u);
  ASSERT_EQ(image.height, 192u);
  auto px = [&](unsigned x, unsigned y) {
    const png_byte* p = &rgb[(y * 256 + x) * 3];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(px(0, 0), (std::vector<int>{0xD7, 0, 0}));
  EXPECT_EQ(px(1, 0), (std::vector<int>{0, 0, 0xD7}));
  EXPECT_EQ(px(255, 191), (std::vector<int>{0, 0xFF, 0xFF}));
  EXPECT_EQ(px(254, 191), (std::vector<int>{0xFF, 0xFF, 0}));
  EXPECT_EQ(px(100, 100), (std::vector<int>{0, 0, 0}));

  EXPECT_FALSE(td::WriteZxScreenPng(s, "/nonexistent-dir/x.png", error));
  EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
}
