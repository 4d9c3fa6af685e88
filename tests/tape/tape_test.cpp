// The tape reader on real tapes against an independent listing of each, the refusals of
// malformed files, and the writer's round trips.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/tape/tape.h"
#include "platform/tape/tape_writer.h"
#include "tests/formats/sha1.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;
namespace tp = tol::tape;
using Bytes = std::vector<std::uint8_t>;

namespace {

const fs::path kTapes = fs::path(TOL_TESTDATA) / "tape";

using tol::test_support::Slurp;

std::vector<std::string> Lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// ISO 8859-1 bytes as UTF-8, the way the listings show header names.
std::string Latin1(const tp::HeaderName& n) {
  std::string s;
  for (std::uint8_t c : n) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

// One block in the listing's own layout.
std::string Listed(std::size_t index, const tp::Block& b) {
  char buf[256];
  std::string kind;
  switch (b.kind) {
    case tp::BlockKind::data: kind = "data"; break;
    case tp::BlockKind::standard: kind = "standard"; break;
    case tp::BlockKind::turbo: kind = "turbo"; break;
    case tp::BlockKind::pureData: kind = "pure data"; break;
    case tp::BlockKind::other: {
      char id[16];
      std::snprintf(id, sizeof id, "id %02Xh", b.id);
      std::snprintf(buf, sizeof buf, "%3zu %-10s%zu bytes", index, id, b.bodyBytes);
      return buf;
    }
  }
  std::string rest;
  if (const auto h = b.Header()) {
    std::snprintf(buf, sizeof buf, "header  %-17s\"%s\" data %5u param1 %5u param2 %5u", tp::HeaderTypeName(h->type).c_str(),
                  Latin1(h->name).c_str(), h->dataLength, h->param1, h->param2);
    rest = buf;
  } else if (b.data.empty()) {
    rest = "0 bytes";
  } else {
    std::snprintf(buf, sizeof buf, "flag %02Xh %5zu bytes sha1 %s", b.data[0], b.data.size(),
                  tol::test::Sha1Hex(b.Payload()).c_str());
    rest = buf;
  }
  if (!b.data.empty() && !b.ChecksumOk()) rest += " BAD-CHECKSUM";
  std::snprintf(buf, sizeof buf, "%3zu %-10s", index, kind.c_str());
  return buf + rest;
}

std::vector<std::string> Listing(const tp::Tape& t) {
  std::vector<std::string> out;
  std::size_t i = 0;
  if (t.format == tp::TapeFormat::tzx) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%3zu %-10svalue %u.%02u", i++, "version", t.major, t.minor);
    out.push_back(buf);
  }
  for (const tp::Block& b : t.blocks) out.push_back(Listed(i++, b));
  return out;
}

std::vector<fs::path> TapeFiles() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(kTapes)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".tap" || ext == ".tzx") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool Read(const Bytes& bytes, tp::TapeFormat f, tp::Tape& t, std::string& error) { return tp::ReadTape(bytes, f, t, error); }

}  // namespace

TEST(TapeReader, ListsEveryRealTapeAsTheIndependentReaderDoes) {
  if (!fs::exists(kTapes)) GTEST_SKIP() << "test material not found: " << kTapes;
  std::size_t compared = 0;
  for (const fs::path& p : TapeFiles()) {
    const fs::path expected = p.string() + ".expected.txt";
    if (!fs::exists(expected)) {
      std::printf("(no %s: %s not compared)\n", expected.filename().c_str(), p.filename().c_str());
      continue;
    }
    const Bytes bytes = Slurp(p);
    const auto format = tp::TapeFormatOf(p.string(), bytes);
    ASSERT_TRUE(format) << p;
    tp::Tape t;
    std::string error;
    const bool ok = Read(bytes, *format, t, error);
    const std::vector<std::string> want = Lines(expected);
    ASSERT_FALSE(want.empty()) << expected;
    if (want.front().rfind("malformed: ", 0) == 0) {
      EXPECT_FALSE(ok) << p;
      EXPECT_EQ("malformed: " + error, want.front()) << p;
      EXPECT_TRUE(t.blocks.empty()) << p;
    } else {
      ASSERT_TRUE(ok) << p << ": " << error;
      EXPECT_EQ(Listing(t), want) << p;
    }
    ++compared;
  }
  EXPECT_GT(compared, 0u);
}

// Refusals, each naming the offset where the file stops making sense.
TEST(TapeReader, RefusesMalformedFilesNamingTheOffset) {
  const Bytes header = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
  auto tzx = [&](std::initializer_list<std::uint8_t> blocks) {
    Bytes b = header;
    b.insert(b.end(), blocks);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    tp::TapeFormat format;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a TAP whose second block is cut", {3, 0, 0, 1, 1, 5, 0, 0xFF, 1}, tp::TapeFormat::tap, "block at 5 runs past the end"},
      {"a TAP ending in one byte of a length", {1, 0, 0xFF, 7}, tp::TapeFormat::tap, "block at 3 runs past the end"},
      {"a TZX with block id 07h", tzx({0x20, 0xE8, 0x03, 0x07, 0, 0}), tp::TapeFormat::tzx, "unknown block id 07h at 13"},
      {"a TZX standard block longer than the file", tzx({0x10, 0xE8, 0x03, 0x13, 0, 0, 1}), tp::TapeFormat::tzx,
       "block at 10 runs past the end"},
      {"a TZX block whose length field is cut", tzx({0x11, 0, 0, 0}), tp::TapeFormat::tzx, "block at 10 runs past the end"},
      {"a generalized data block claiming 4 GB", tzx({0x19, 0xFF, 0xFF, 0xFF, 0xFF, 0}), tp::TapeFormat::tzx,
       "block at 10 runs past the end"},
      {"a wrong signature", {'Z', 'X', 'T', 'a', 'p', 'e', '?', 0x1A, 1, 20}, tp::TapeFormat::tzx,
       "wrong signature at 0 (not a TZX file)"},
      {"a TZX header cut after the signature", {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1}, tp::TapeFormat::tzx,
       "the header at 0 runs past the end"},
      {"a TZX of major version 2", {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 2, 0}, tp::TapeFormat::tzx,
       "TZX version 2.00 at 8 cannot be read"},
  };
  for (const Case& c : cases) {
    tp::Tape t;
    std::string error;
    EXPECT_FALSE(Read(c.bytes, c.format, t, error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_TRUE(t.blocks.empty()) << c.what;
  }
}

// Every block id of version 1.20 is skipped by its length: a file of one of each reads
// as that many blocks, the texts of the information blocks among them.
TEST(TapeReader, SkipsEveryBlockOfTheVersionByItsLength) {
  Bytes b = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
  auto add = [&](std::initializer_list<std::uint8_t> block) { b.insert(b.end(), block); };
  add({0x10, 0xE8, 0x03, 2, 0, 0xFF, 0xFF});
  add({0x11, 0x78, 8, 0x9B, 2, 0xDF, 2, 0x57, 3, 0xAE, 6, 0x7F, 0x1F, 8, 0, 0, 2, 0, 0, 0xFF, 0xFF});
  add({0x12, 0x78, 8, 0x7F, 0x1F});
  add({0x13, 2, 0x9B, 2, 0xDF, 2});
  add({0x14, 0x57, 3, 0xAE, 6, 8, 0, 0, 1, 0, 0, 0xAA});
  add({0x15, 79, 0, 0, 0, 8, 2, 0, 0, 0x0F, 0xF0});
  add({0x16, 1, 0, 0, 0, 0xEE});
  add({0x17, 0, 0, 0, 0});
  add({0x18, 3, 0, 0, 0, 1, 2, 3});
  add({0x19, 2, 0, 0, 0, 9, 9});
  add({0x20, 0, 0});
  add({0x21, 3, 'O', 'n', 'e'});
  add({0x22});
  add({0x23, 1, 0});
  add({0x24, 2, 0});
  add({0x25});
  add({0x26, 2, 0, 1, 0, 2, 0});
  add({0x27});
  add({0x28, 6, 0, 1, 1, 0, 2, 'G', 'o'});
  add({0x2A, 0, 0, 0, 0});
  add({0x2B, 1, 0, 0, 0, 1});
  add({0x30, 4, 'N', 'o', 't', 'e'});
  add({0x31, 5, 2, 'H', 'i'});
  add({0x32, 8, 0, 2, 0x00, 2, 'T', 'T', 0xFF, 1, 'c'});
  add({0x33, 1, 0, 0, 1});
  add({0x34, 0, 0, 0, 0, 0, 0, 0, 0});
  add({0x35, 'P', 'O', 'K', 'E', 's', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 1, 0, 0, 0, 0});
  add({0x40, 0, 2, 0, 0, 0x12, 0x34});
  add({0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20});
  tp::Tape t;
  std::string error;
  ASSERT_TRUE(Read(b, tp::TapeFormat::tzx, t, error)) << error;
  ASSERT_EQ(t.blocks.size(), 29u);
  EXPECT_EQ(t.blocks[0].kind, tp::BlockKind::standard);
  EXPECT_EQ(t.blocks[0].data, (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(t.blocks[1].kind, tp::BlockKind::turbo);
  EXPECT_EQ(t.blocks[1].data, (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(t.blocks[4].kind, tp::BlockKind::pureData);
  EXPECT_EQ(t.blocks[4].data, (Bytes{0xAA}));
  EXPECT_EQ(t.blocks[28].id, 0x5A);
  std::vector<std::string> texts;
  for (const tp::Block& blk : t.blocks)
    for (const tp::InfoText& x : blk.texts) texts.push_back(x.label + ":" + x.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Group:One", "Select:Go", "Text:Note", "Message:Hi", "Title:TT", "Comment:c",
                                            "Custom:POKEs"}));
}

// A cut anywhere in a real file is refused or read up to a block boundary; never a read
// past the end (the sanitizer builds watch this).
TEST(TapeReader, EveryCutOfARealTapeIsReadOrRefused) {
  if (!fs::exists(kTapes)) GTEST_SKIP() << "test material not found: " << kTapes;
  for (const char* name : {"cartas.tzx", "elautobus.tzx", "ajedrez.tap"}) {
    const Bytes whole = Slurp(kTapes / name);
    const auto format = tp::TapeFormatOf(name, whole);
    ASSERT_TRUE(format);
    tp::Tape full;
    std::string error;
    ASSERT_TRUE(Read(whole, *format, full, error)) << error;
    std::vector<std::size_t> ends;
    for (std::size_t i = 1; i < full.blocks.size(); ++i) ends.push_back(full.blocks[i].offset);
    for (std::size_t n = 0; n < whole.size(); ++n) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      tp::Tape t;
      const bool ok = Read(cut, *format, t, error);
      const bool atBoundary = std::find(ends.begin(), ends.end(), n) != ends.end() || (n == 0 && *format == tp::TapeFormat::tap) ||
                              (n == 10 && *format == tp::TapeFormat::tzx);
      EXPECT_EQ(ok, atBoundary) << name << " cut at " << n << ": " << error;
    }
  }
}

TEST(TapeFiles, PairsHeadersWithTheirDataAndLeavesOutTheRest) {
  // header + data, a headerless block, a bad checksum, a header whose data is missing.
  const tp::TapeHeader h{tp::kTypeBytes, tp::PadHeaderName("code"), 3, 32768, 32768};
  const Bytes payload = {1, 2, 3};
  Bytes bad = tp::MakeBlock(0xFF, payload);
  bad.back() ^= 1;
  const Bytes tap = tp::WriteTap({tp::MakeHeaderBlock(h), tp::MakeBlock(0xFF, payload), tp::MakeBlock(0xFF, Bytes{9, 9}), bad,
                                  tp::MakeHeaderBlock(h), tp::MakeBlock(0xFF, Bytes{1})});
  tp::Tape t;
  std::string error;
  ASSERT_TRUE(Read(tap, tp::TapeFormat::tap, t, error)) << error;
  const tp::TapeFiles f = tp::FilesOf(t);
  ASSERT_EQ(f.files.size(), 3u);
  ASSERT_TRUE(f.files[0].header);
  EXPECT_EQ(f.files[0].header->param1, 32768);
  EXPECT_EQ(f.files[0].bytes, payload);
  EXPECT_EQ(f.files[0].dataBlock, 1u);
  EXPECT_FALSE(f.files[1].header);
  EXPECT_EQ(f.files[1].bytes, (Bytes{9, 9}));
  EXPECT_FALSE(f.files[2].header);  // the data block after the header that does not announce it
  EXPECT_EQ(f.files[2].dataBlock, 5u);
  ASSERT_EQ(f.leftOut.size(), 2u);
  EXPECT_EQ(f.leftOut[0].block, 3u);
  EXPECT_NE(f.leftOut[0].why.find("checksum"), std::string::npos);
  EXPECT_EQ(f.leftOut[1].block, 4u);
}

TEST(TapeWriter, WritesEveryRealTapBackAsItWasAndTzxBlocksAsStandardOnes) {
  if (!fs::exists(kTapes)) GTEST_SKIP() << "test material not found: " << kTapes;
  for (const fs::path& p : TapeFiles()) {
    const Bytes bytes = Slurp(p);
    tp::Tape t;
    std::string error;
    if (!Read(bytes, *tp::TapeFormatOf(p.string(), bytes), t, error)) continue;
    std::vector<Bytes> blocks;
    for (const tp::Block& b : t.blocks) {
      if (b.kind == tp::BlockKind::data || b.kind == tp::BlockKind::standard) blocks.push_back(b.data);
    }
    if (t.format == tp::TapeFormat::tap) {
      EXPECT_EQ(tp::WriteTap(blocks), bytes) << p;
    }
    tp::Tape again;
    ASSERT_TRUE(Read(tp::WriteTzx(blocks), tp::TapeFormat::tzx, again, error)) << p << ": " << error;
    ASSERT_EQ(again.blocks.size(), blocks.size()) << p;
    for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(again.blocks[i].data, blocks[i]) << p << " block " << i;
  }
}
