#include "platform/floppy/formats/lzhuf.h"

#include <array>
#include <cstring>

namespace tol::floppy::formats {

namespace {

constexpr unsigned kWindow = 4096;
constexpr unsigned kLongest = 60;
constexpr unsigned kThreshold = 2;
constexpr unsigned kSymbols = 256 - kThreshold + kLongest;   // literals and match lengths
constexpr unsigned kTable = kSymbols * 2 - 1;
constexpr unsigned kRoot = kTable - 1;
constexpr unsigned kMaxFreq = 0x8000;

// Upper 6 bits of a match position: the code and the bits it takes.
struct PositionTables {
  std::array<uint8_t, 256> code{};
  std::array<uint8_t, 256> length{};
  PositionTables() {
    // (codes, entries per code, bits per entry) for each group.
    static constexpr unsigned kGroups[][3] = {{1, 32, 3}, {3, 16, 4}, {8, 8, 5}, {12, 4, 6}, {24, 2, 7}, {16, 1, 8}};
    unsigned i = 0, c = 0;
    for (const auto& g : kGroups)
      for (unsigned k = 0; k < g[0]; ++k, ++c)
        for (unsigned j = 0; j < g[1]; ++j, ++i) {
          code[i] = static_cast<uint8_t>(c);
          length[i] = static_cast<uint8_t>(g[2]);
        }
  }
};

class BitSource {
 public:
  explicit BitSource(std::span<const uint8_t> in) : in_(in) {}
  bool done() const { return at_ >= in_.size() && bits_ == 0; }
  unsigned Bit() {
    if (bits_ == 0) {
      byte_ = at_ < in_.size() ? in_[at_] : 0;
      ++at_;
      bits_ = 8;
    }
    --bits_;
    return (byte_ >> bits_) & 1;
  }
  unsigned Byte() {
    unsigned v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 1) | Bit();
    return v;
  }
  bool exhausted() const { return at_ > in_.size(); }

 private:
  std::span<const uint8_t> in_;
  size_t at_ = 0;
  unsigned byte_ = 0;
  unsigned bits_ = 0;
};

class AdaptiveTree {
 public:
  AdaptiveTree() {
    for (unsigned i = 0; i < kSymbols; ++i) {
      freq_[i] = 1;
      son_[i] = i + kTable;
      parent_[i + kTable] = i;
    }
    for (unsigned i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
      freq_[j] = freq_[i] + freq_[i + 1];
      son_[j] = i;
      parent_[i] = parent_[i + 1] = j;
    }
    freq_[kTable] = 0xFFFF;
    parent_[kRoot] = 0;
  }

  unsigned Decode(BitSource& bits) {
    unsigned c = son_[kRoot];
    while (c < kTable) c = son_[c + bits.Bit()];
    c -= kTable;
    Update(c);
    return c;
  }

 private:
  void Rebuild() {
    unsigned j = 0;
    for (unsigned i = 0; i < kTable; ++i)
      if (son_[i] >= kTable) {
        freq_[j] = (freq_[i] + 1) / 2;
        son_[j] = son_[i];
        ++j;
      }
    for (unsigned i = 0, k = kSymbols; k < kTable; i += 2, ++k) {
      const unsigned f = freq_[k] = freq_[i] + freq_[i + 1];
      unsigned l = k - 1;
      while (f < freq_[l]) --l;
      ++l;
      std::memmove(&freq_[l + 1], &freq_[l], (k - l) * sizeof freq_[0]);
      freq_[l] = f;
      std::memmove(&son_[l + 1], &son_[l], (k - l) * sizeof son_[0]);
      son_[l] = i;
    }
    for (unsigned i = 0; i < kTable; ++i) {
      const unsigned k = son_[i];
      parent_[k] = i;
      if (k < kTable) parent_[k + 1] = i;
    }
  }

  void Update(unsigned symbol) {
    if (freq_[kRoot] == kMaxFreq) Rebuild();
    unsigned c = parent_[symbol + kTable];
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
        parent_[i] = l;
        if (i < kTable) parent_[i + 1] = l;
        const unsigned j = son_[l];
        son_[l] = i;
        parent_[j] = c;
        if (j < kTable) parent_[j + 1] = c;
        son_[c] = j;
        c = l;
      }
    } while ((c = parent_[c]) != 0);
  }

  std::array<unsigned, kTable + 1> freq_{};
  std::array<unsigned, kTable + kSymbols> parent_{};
  std::array<unsigned, kTable> son_{};
};

}  // namespace

bool LzhufUnpack(std::span<const uint8_t> in, size_t limit, std::vector<uint8_t>& out) {
  static const PositionTables kPositions;
  out.clear();
  BitSource bits(in);
  AdaptiveTree tree;
  std::array<uint8_t, kWindow> window;
  window.fill(' ');
  unsigned r = kWindow - kLongest;
  auto emit = [&](uint8_t b) {
    out.push_back(b);
    window[r] = b;
    r = (r + 1) % kWindow;
  };
  while (!bits.done()) {
    const unsigned c = tree.Decode(bits);
    if (bits.exhausted()) break;   // the padding bits of the last byte
    if (c < 256) {
      emit(static_cast<uint8_t>(c));
    } else {
      unsigned i = bits.Byte();
      const unsigned high = kPositions.code[i] << 6;
      for (unsigned j = kPositions.length[i] - 2; j > 0; --j) i = (i << 1) | bits.Bit();
      if (bits.exhausted()) break;
      const unsigned from = (r - (high | (i & 0x3F)) - 1) % kWindow;
      const unsigned count = c - 255 + kThreshold;
      for (unsigned k = 0; k < count; ++k) emit(window[(from + k) % kWindow]);
    }
    if (out.size() > limit) return false;
  }
  return true;
}

}  // namespace tol::floppy::formats
