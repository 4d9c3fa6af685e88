#include "platform/floppy/patch_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/floppy/new_file.h"
#include "platform/floppy/fd_io.h"

namespace tol::floppy {

namespace {

// magic, device, inode, old size, range count; then per range offset, length,
// old bytes; then a checksum of all that. Little-endian.
constexpr char kMagic[8] = {'T', 'O', 'L', 'J', 'R', 'N', '0', '1'};
constexpr size_t kMaxJournalBytes = 80 * 1024 * 1024;

uint64_t Fnv(const std::vector<uint8_t>& bytes, size_t count) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

void Put(std::vector<uint8_t>& out, uint64_t value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

bool Get(const std::vector<uint8_t>& in, size_t& at, uint64_t& value, unsigned bytes) {
  if (in.size() - at < bytes) return false;
  value = 0;
  for (unsigned i = 0; i < bytes; ++i) value |= uint64_t(in[at + i]) << (8 * i);
  at += bytes;
  return true;
}

struct Range {
  uint64_t offset = 0;
  std::vector<uint8_t> old;
};

struct Undo {
  uint64_t dev = 0, ino = 0, size = 0;
  std::vector<Range> ranges;
};

std::vector<uint8_t> Encode(const Undo& u) {
  std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
  Put(out, u.dev, 8);
  Put(out, u.ino, 8);
  Put(out, u.size, 8);
  Put(out, u.ranges.size(), 4);
  for (const Range& r : u.ranges) {
    Put(out, r.offset, 8);
    Put(out, r.old.size(), 4);
    out.insert(out.end(), r.old.begin(), r.old.end());
  }
  Put(out, Fnv(out, out.size()), 8);
  return out;
}

// False when the bytes are not a whole journal (its writer stopped while writing it).
bool Decode(const std::vector<uint8_t>& in, Undo& u) {
  if (in.size() < sizeof kMagic + 8 || std::memcmp(in.data(), kMagic, sizeof kMagic) != 0) return false;
  size_t end = in.size() - 8, at = end;
  uint64_t sum = 0;
  if (!Get(in, at, sum, 8) || sum != Fnv(in, end)) return false;
  at = sizeof kMagic;
  uint64_t count = 0;
  if (!Get(in, at, u.dev, 8) || !Get(in, at, u.ino, 8) || !Get(in, at, u.size, 8) || !Get(in, at, count, 4))
    return false;
  for (uint64_t i = 0; i < count; ++i) {
    Range r;
    uint64_t length = 0;
    if (!Get(in, at, r.offset, 8) || !Get(in, at, length, 4) || end - at < length) return false;
    r.old.assign(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    u.ranges.push_back(std::move(r));
  }
  return at == end;
}

// Puts the old bytes back; false when the host refused.
bool Apply(int fd, const Undo& u) {
  for (const Range& r : u.ranges)
    if (!WriteAllAt(fd, r.offset, r.old.data(), r.old.size())) return false;
  return ::ftruncate(fd, static_cast<off_t>(u.size)) == 0 && ::fsync(fd) == 0;
}

std::string ErrnoReason(const std::string& what) { return what + ": " + NewFileFailure(errno); }

}  // namespace

std::string JournalPath(const std::string& target) {
  return DirectoryOf(target) + "/." + BaseNameOf(target) + ".journal";
}

bool WritePatchesJournaled(int fd, const std::string& target, const std::vector<FilePatch>& patches, bool durable,
                           std::string& reason) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    reason = ErrnoReason("cannot write the image safely");
    return false;
  }
  Undo undo{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), {}};
  for (const FilePatch& p : patches) {
    if (p.offset >= undo.size) continue;  // beyond the end: undone by the old length
    Range r{p.offset, std::vector<uint8_t>(std::min<uint64_t>(p.bytes.size(), undo.size - p.offset))};
    size_t got = 0;
    if (!ReadAllAt(fd, r.offset, r.old.data(), r.old.size(), got)) {
      reason = ErrnoReason("cannot read the image");
      return false;
    }
    r.old.resize(got);
    undo.ranges.push_back(std::move(r));
  }
  const std::string path = JournalPath(target);
  int journal = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (journal < 0 && errno == EEXIST) {
    // Left by a killed run (we hold the lock): its change is undone first.
    std::string why;
    if (UndoInterruptedChange(fd, target, true, nullptr, why) == JournalState::Stuck) {
      reason = "cannot write the image safely: " + why;
      return false;
    }
    journal = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (journal < 0) {
    reason = ErrnoReason("cannot write the image safely");
    return false;
  }
  const std::vector<uint8_t> bytes = Encode(undo);
  // The journal is not synced: it guards against the program's end and the
  // host's refusals, which leave the page cache as it is; a sync here would
  // double the time a TRD command waits on the device (one sync at the end,
  // as without a journal). A power cut in a commit may leave a TRD half done.
  const bool saved = WriteAllAt(journal, 0, bytes.data(), bytes.size());
  const int saveError = errno;
  ::close(journal);
  if (!saved) {
    ::unlink(path.c_str());
    errno = saveError;
    reason = ErrnoReason("cannot write the image safely");
    return false;
  }
  for (const FilePatch& p : patches)
    if (!WriteAllAt(fd, p.offset, p.bytes.data(), p.bytes.size())) {
      reason = ErrnoReason("cannot write the image");
      // Back as it was; where even that fails the journal stays for the next program.
      if (Apply(fd, undo)) ::unlink(path.c_str());
      return false;
    }
  if (durable && ::fdatasync(fd) != 0) {
    reason = ErrnoReason("cannot write the image");
    if (Apply(fd, undo)) ::unlink(path.c_str());
    return false;
  }
  ::unlink(path.c_str());
  return true;
}

JournalState UndoInterruptedChange(int fd, const std::string& target, bool writable, std::vector<uint8_t>* bytes,
                                   std::string& reason) {
  const std::string path = JournalPath(target);
  const int journal = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (journal < 0) return JournalState::None;
  struct stat js {}, st {};
  std::vector<uint8_t> in;
  if (::fstat(journal, &js) == 0 && S_ISREG(js.st_mode) && size_t(js.st_size) <= kMaxJournalBytes) {
    in.resize(size_t(js.st_size));
    size_t got = 0;
    if (!ReadAllAt(journal, 0, in.data(), in.size(), got)) got = 0;
    in.resize(got);
  }
  ::close(journal);
  Undo undo;
  if (::fstat(fd, &st) != 0) return JournalState::None;
  if (!Decode(in, undo)) {
    // Its writer stopped before touching the file: nothing to undo.
    if (writable) ::unlink(path.c_str());
    return JournalState::None;
  }
  if (undo.dev != uint64_t(st.st_dev) || undo.ino != uint64_t(st.st_ino)) {
    // Of a file that is no longer there.
    if (writable) ::unlink(path.c_str());
    return JournalState::None;
  }
  if (bytes != nullptr) {
    bytes->resize(std::min<uint64_t>(std::max<uint64_t>(bytes->size(), undo.size), kMaxJournalBytes), 0);
    for (const Range& r : undo.ranges)
      if (r.offset + r.old.size() <= bytes->size())
        std::copy(r.old.begin(), r.old.end(), bytes->begin() + static_cast<std::ptrdiff_t>(r.offset));
    bytes->resize(undo.size);
  }
  if (!writable) {
    reason = "a change of another program was cut off half way; it is undone for reading only";
    return bytes != nullptr ? JournalState::Undone : JournalState::Stuck;
  }
  if (!Apply(fd, undo)) {
    reason = ErrnoReason("cannot undo a change that was cut off half way");
    return JournalState::Stuck;
  }
  ::unlink(path.c_str());
  return JournalState::Undone;
}

}  // namespace tol::floppy
