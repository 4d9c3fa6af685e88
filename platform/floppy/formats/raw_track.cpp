#include "platform/floppy/formats/raw_track.h"

#include <algorithm>

#include "platform/floppy/formats/codec_parts.h"

namespace tol::floppy::formats {

namespace {

constexpr uint8_t kSyncMfm = 0xA1;      // with a missing clock between bits 4 and 5
constexpr uint8_t kIndexSync = 0xC2;
constexpr uint8_t kIndexMark = 0xFC;
constexpr uint8_t kIdMark = 0xFE;
constexpr uint8_t kDataMark = 0xFB;
constexpr uint8_t kDeletedMark = 0xF8;
constexpr unsigned kSyncCount = 3;
constexpr size_t kIdFieldBytes = 4;
constexpr size_t kCrcBytes = 2;
// How far after an ID a controller still takes a data mark as this sector's.
constexpr size_t kDataSearchMfm = 43 + 20;
constexpr size_t kDataSearchFm = 30 + 10;

struct Gaps {
  uint8_t fill;
  size_t gap4a, sync, gap1, gap2, gap3Max;
};
constexpr Gaps kMfmGaps{0x4E, 80, 12, 50, 22, 84};
constexpr Gaps kFmGaps{0xFF, 40, 6, 26, 11, 42};

bool IsDataMark(uint8_t b) { return b == kDataMark || b == kDeletedMark || b == 0xF9 || b == 0xFA; }

// A mark at `i`: in MFM the byte after three sync A1h bytes, in FM a byte
// with a missing clock itself. Without any flags in the track the pattern alone counts.
bool MarkAt(const RawTrack& raw, size_t i, bool fm, bool flagged) {
  if (fm) return flagged ? raw.Marked(i) : (raw.bytes[i] == kIdMark || IsDataMark(raw.bytes[i]));
  if (i < kSyncCount) return false;
  for (size_t k = i - kSyncCount; k < i; ++k)
    if (raw.bytes[k] != kSyncMfm || (flagged && !raw.Marked(k))) return false;
  return true;
}

uint16_t FieldCrc(const RawTrack& raw, size_t mark, size_t length, bool fm) {
  const size_t from = fm ? mark : mark - kSyncCount;
  return CrcCcitt(std::span<const uint8_t>(raw.bytes).subspan(from, mark + 1 + length - from));
}

uint16_t StoredCrc(const RawTrack& raw, size_t at) {
  return static_cast<uint16_t>(raw.bytes[at] << 8 | raw.bytes[at + 1]);
}

}  // namespace

Track DecodeRawTrack(const RawTrack& raw, bool fm) {
  Track track;
  track.fm = fm;
  const size_t n = raw.bytes.size();
  const bool flagged = std::any_of(raw.marks.begin(), raw.marks.end(), [](uint8_t b) { return b != 0; });
  size_t i = 0;
  while (i < n) {
    if (raw.bytes[i] != kIdMark || !MarkAt(raw, i, fm, flagged) || i + kIdFieldBytes + kCrcBytes >= n) {
      ++i;
      continue;
    }
    Sector s;
    s.id = SectorId{raw.bytes[i + 1], raw.bytes[i + 2], raw.bytes[i + 3], raw.bytes[i + 4]};
    s.idCrcError = FieldCrc(raw, i, kIdFieldBytes, fm) != StoredCrc(raw, i + 1 + kIdFieldBytes);
    size_t next = i + 1 + kIdFieldBytes + kCrcBytes;
    // The data mark must come before the next ID mark and within the gap.
    const size_t limit = std::min(n, next + (fm ? kDataSearchFm : kDataSearchMfm));
    size_t dam = 0;
    for (size_t k = next; k < limit; ++k) {
      if (!MarkAt(raw, k, fm, flagged)) continue;
      if (IsDataMark(raw.bytes[k])) dam = k;
      break;
    }
    const size_t size = SectorBytes(s.id.n);
    if (dam == 0) {
      s.noDataMark = true;
    } else {
      s.deleted = raw.bytes[dam] == kDeletedMark || raw.bytes[dam] == 0xF9;
      const size_t have = std::min(size, n - dam - 1);
      s.data.assign(raw.bytes.begin() + static_cast<ptrdiff_t>(dam + 1),
                    raw.bytes.begin() + static_cast<ptrdiff_t>(dam + 1 + have));
      if (have == size && dam + 1 + size + kCrcBytes <= n) {
        s.dataCrcError = FieldCrc(raw, dam, size, fm) != StoredCrc(raw, dam + 1 + size);
        next = dam + 1 + size + kCrcBytes;
      } else {
        s.data.resize(size, 0);   // the field runs past the end of the track
        s.dataCrcError = true;
        next = n;
      }
    }
    track.sectors.push_back(std::move(s));
    i = next;
  }
  track.formatted = !track.sectors.empty();
  return track;
}

RawTrack EncodeRawTrack(const Track& track, size_t nominalBytes) {
  const bool fm = track.fm;
  const Gaps& gaps = fm ? kFmGaps : kMfmGaps;
  const size_t syncs = fm ? 0 : kSyncCount;
  RawTrack raw;
  raw.bytes.reserve(nominalBytes);
  std::vector<size_t> marked;
  auto put = [&](uint8_t b, size_t count = 1, bool mark = false) {
    for (size_t i = 0; mark && i < count; ++i) marked.push_back(raw.bytes.size() + i);
    raw.bytes.insert(raw.bytes.end(), count, b);
  };
  auto putCrc = [&](size_t from) {
    const uint16_t crc = CrcCcitt(std::span<const uint8_t>(raw.bytes).subspan(from));
    put(static_cast<uint8_t>(crc >> 8));
    put(static_cast<uint8_t>(crc));
  };
  auto finish = [&] {
    raw.marks.assign((raw.bytes.size() + 7) / 8, 0);
    for (size_t i : marked) raw.marks[i / 8] = static_cast<uint8_t>(raw.marks[i / 8] | (1u << (i % 8)));
    return std::move(raw);
  };
  if (!track.formatted) {
    put(gaps.fill, nominalBytes);
    return finish();
  }
  // The gap after each data field: as wide as fits, up to the usual maximum.
  size_t fixed = gaps.gap4a + gaps.sync + syncs + 1 + gaps.gap1;
  for (const Sector& s : track.sectors)
    fixed += gaps.sync + syncs + 1 + kIdFieldBytes + kCrcBytes + gaps.gap2 +
             (s.noDataMark ? 0 : gaps.sync + syncs + 1 + SectorBytes(s.id.n) + kCrcBytes);
  size_t gap3 = gaps.gap3Max;
  if (!track.sectors.empty())
    gap3 = std::clamp<size_t>(nominalBytes > fixed ? (nominalBytes - fixed) / track.sectors.size() : 1, 1,
                              gaps.gap3Max);

  put(gaps.fill, gaps.gap4a);
  put(0x00, gaps.sync);
  if (fm) {
    put(kIndexMark, 1, true);
  } else {
    put(kIndexSync, kSyncCount, true);
    put(kIndexMark);
  }
  put(gaps.fill, gaps.gap1);
  for (const Sector& s : track.sectors) {
    put(0x00, gaps.sync);
    size_t from = raw.bytes.size();
    put(kSyncMfm, syncs, true);
    put(kIdMark, 1, fm);
    for (uint8_t b : {s.id.c, s.id.h, s.id.r, s.id.n}) put(b);
    putCrc(from);
    if (s.idCrcError) raw.bytes.back() ^= 0xFF;
    put(gaps.fill, gaps.gap2);
    if (!s.noDataMark) {
      put(0x00, gaps.sync);
      from = raw.bytes.size();
      put(kSyncMfm, syncs, true);
      put(s.deleted ? kDeletedMark : kDataMark, 1, fm);
      const std::vector<uint8_t> data = DataOfSize(s);
      raw.bytes.insert(raw.bytes.end(), data.begin(), data.end());
      putCrc(from);
      if (s.dataCrcError) raw.bytes.back() ^= 0xFF;
    }
    put(gaps.fill, gap3);
  }
  if (raw.bytes.size() < nominalBytes) put(gaps.fill, nominalBytes - raw.bytes.size());
  return finish();
}

}  // namespace tol::floppy::formats
