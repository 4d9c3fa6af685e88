// Teledisk's "advanced compression": a Teledisk file packed here by a
// straightforward LZSS + adaptive Huffman packer (the scheme's published
// form, written for this test) reads as the same disk as the plain file.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>

#include "platform/floppy/formats/image_format.h"
#include "tests/support/files.h"

namespace tol::floppy::formats {
namespace {

namespace fs = std::filesystem;

// The packer looks back at most 256 bytes, well inside the unpacker's 4096-byte window.
constexpr unsigned kF = 60, kThreshold = 2;
constexpr unsigned kNChar = 256 - kThreshold + kF, kT = kNChar * 2 - 1, kR = kT - 1, kMaxFreq = 0x8000;

class Packer {
 public:
  Packer() {
    for (unsigned i = 0; i < kNChar; ++i) {
      freq_[i] = 1;
      son_[i] = i + kT;
      prnt_[i + kT] = i;
    }
    for (unsigned i = 0, j = kNChar; j <= kR; i += 2, ++j) {
      freq_[j] = freq_[i] + freq_[i + 1];
      son_[j] = i;
      prnt_[i] = prnt_[i + 1] = j;
    }
    freq_[kT] = 0xFFFF;
    prnt_[kR] = 0;
    // Position codes: the upper 6 bits of a position, the code's length and bits.
    unsigned i = 0, c = 0;
    for (const auto& g : {std::array<unsigned, 3>{1, 32, 3}, {3, 16, 4}, {8, 8, 5}, {12, 4, 6}, {24, 2, 7},
                          {16, 1, 8}})
      for (unsigned k = 0; k < g[0]; ++k, ++c, i += g[1]) {
        pCode_[c] = i;
        pLen_[c] = g[2];
      }
  }

  std::vector<uint8_t> Pack(const std::vector<uint8_t>& in) {
    size_t at = 0;
    while (at < in.size()) {
      // The longest match not far back (overlapping the text ahead, as the unpacker copies).
      unsigned bestLen = 0, bestBack = 0;
      for (unsigned back = 1; back <= 256 && back <= at; ++back) {
        unsigned len = 0;
        while (len < kF && at + len < in.size() && in[at + len] == in[at - back + len]) ++len;
        if (len > bestLen) {
          bestLen = len;
          bestBack = back;
        }
      }
      if (bestLen > kThreshold) {
        EncodeChar(255 - kThreshold + bestLen);
        EncodePosition(bestBack - 1);
        at += bestLen;
      } else {
        EncodeChar(in[at++]);
      }
    }
    if (bits_ > 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - bits_)));
    return out_;
  }

 private:
  void Put(unsigned count, unsigned code /* left-aligned in 16 bits */) {
    for (unsigned i = 0; i < count; ++i) {
      acc_ = (acc_ << 1) | ((code >> (15 - i)) & 1);
      if (++bits_ == 8) {
        out_.push_back(static_cast<uint8_t>(acc_));
        acc_ = 0;
        bits_ = 0;
      }
    }
  }
  void EncodeChar(unsigned c) {
    // The bits from the root down: which child of its parent each node on the way is.
    std::vector<unsigned> bits;
    unsigned node = prnt_[c + kT];   // the leaf's place in the tree
    while (node != kR) {
      const unsigned parent = prnt_[node];
      bits.push_back(node == son_[parent] ? 0 : 1);
      node = parent;
    }
    for (auto it = bits.rbegin(); it != bits.rend(); ++it) Put(1, *it << 15);
    Update(c);
  }
  void EncodePosition(unsigned pos) {
    const unsigned upper = pos >> 6;
    Put(pLen_[upper], pCode_[upper] << 8);
    Put(6, (pos & 0x3F) << 10);
  }
  void Reconst() {
    unsigned j = 0;
    for (unsigned i = 0; i < kT; ++i)
      if (son_[i] >= kT) {
        freq_[j] = (freq_[i] + 1) / 2;
        son_[j] = son_[i];
        ++j;
      }
    for (unsigned i = 0, k = kNChar; k < kT; i += 2, ++k) {
      const unsigned f = freq_[k] = freq_[i] + freq_[i + 1];
      unsigned l = k - 1;
      while (f < freq_[l]) --l;
      ++l;
      std::memmove(&freq_[l + 1], &freq_[l], (k - l) * sizeof(unsigned));
      freq_[l] = f;
      std::memmove(&son_[l + 1], &son_[l], (k - l) * sizeof(unsigned));
      son_[l] = i;
    }
    for (unsigned i = 0; i < kT; ++i) {
      const unsigned k = son_[i];
      prnt_[k] = i;
      if (k < kT) prnt_[k + 1] = i;
    }
  }
  void Update(unsigned c) {
    if (freq_[kR] == kMaxFreq) Reconst();
    c = prnt_[c + kT];
    do {
      const unsigned k = ++freq_[c];
      unsigned l = c + 1;
      if (k > freq_[l]) {
        while (k > freq_[++l]) {
        }
        --l;
        freq_[c] = freq_[l];
        freq_[l] = k;
        const unsigned i = son_[c];
        prnt_[i] = l;
        if (i < kT) prnt_[i + 1] = l;
        const unsigned j = son_[l];
        son_[l] = i;
        prnt_[j] = c;
        if (j < kT) prnt_[j + 1] = c;
        son_[c] = j;
        c = l;
      }
    } while ((c = prnt_[c]) != 0);
  }

  std::array<unsigned, kT + 1> freq_{};
  std::array<unsigned, kT + kNChar> prnt_{};
  std::array<unsigned, kT> son_{};
  std::array<unsigned, 64> pCode_{}, pLen_{};
  std::vector<uint8_t> out_;
  unsigned acc_ = 0, bits_ = 0;
};

TEST(TeledisksPacked, ReadsAsThePlainFile) {
  for (const char* name : {"format_40x1_ORACLE40.td0", "UFO1.TD0"}) {
    SCOPED_TRACE(name);
    const fs::path path = fs::path(TOL_TESTDATA) / "trdos" / "formats" / name;
    if (!fs::exists(path)) GTEST_SKIP() << "no test material at " << path;
    const std::vector<uint8_t> plain = test_support::Slurp(path);
    // Same header with the packed signature (the header check covers it: computed again).
    std::vector<uint8_t> packed(plain.begin(), plain.begin() + 12);
    packed[0] = 't';
    packed[1] = 'd';
    uint16_t crc = 0;
    for (size_t i = 0; i < 10; ++i) {
      crc ^= static_cast<uint16_t>(packed[i] << 8);
      for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0xA097 : crc << 1);
    }
    packed[10] = static_cast<uint8_t>(crc);
    packed[11] = static_cast<uint8_t>(crc >> 8);
    const std::vector<uint8_t> body = Packer().Pack({plain.begin() + 12, plain.end()});
    packed.insert(packed.end(), body.begin(), body.end());
    EXPECT_LT(packed.size(), plain.size());

    DiskImage a, b;
    std::string why;
    ASSERT_TRUE(Decode(ImageFormat::Td0, plain, a, why)) << why;
    ASSERT_TRUE(Decode(ImageFormat::Td0, packed, b, why)) << why;
    EXPECT_EQ(a.geometry, b.geometry);
    for (unsigned c = 0; c < a.disk->cylinders(); ++c)
      for (unsigned h = 0; h < 2; ++h) {
        const Track& x = *a.disk->track(c, h);
        const Track& y = *b.disk->track(c, h);
        ASSERT_EQ(x.sectors.size(), y.sectors.size());
        for (size_t i = 0; i < x.sectors.size(); ++i) {
          EXPECT_EQ(x.sectors[i].id, y.sectors[i].id);
          EXPECT_TRUE(x.sectors[i].data == y.sectors[i].data);
        }
      }
    // Cut short, the packed file ends before its end mark.
    packed.resize(packed.size() / 2);
    EXPECT_FALSE(Decode(ImageFormat::Td0, packed, b, why));
  }
}

}  // namespace
}  // namespace tol::floppy::formats
