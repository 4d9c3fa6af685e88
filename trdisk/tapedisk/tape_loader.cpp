#include "trdisk/tapedisk/tape_loader.h"

#include <algorithm>
#include <map>
#include <optional>

#include "trdisk/viewers/zx_basic.h"
#include "trdisk/viewers/zx_screen.h"

namespace tol::trdisk {
namespace {

namespace tp = tape;
using Bytes = std::vector<std::uint8_t>;

// The tokens the rewrite reads and writes.
constexpr std::uint8_t kQuote = '"', kColon = ':', kSpace = ' ';
constexpr std::uint8_t kTokScreen = 0xAA, kTokCode = 0xAF, kTokUsr = 0xC0, kTokThen = 0xCB, kTokMerge = 0xD5,
                       kTokVerify = 0xD6, kTokStop = 0xE2, kTokData = 0xE4, kTokNew = 0xE6, kTokRem = 0xEA,
                       kTokFor = 0xEB, kTokGoTo = 0xEC, kTokGoSub = 0xED, kTokLoad = 0xEF, kTokNext = 0xF3,
                       kTokRun = 0xF7, kTokRandomize = 0xF9, kTokIf = 0xFA, kTokReturn = 0xFE;
constexpr std::uint8_t kInk = 0x10, kOver = 0x15, kAt = 0x16, kTab = 0x17;  // control codes with parameters

enum class LoadKind { program, code, screen, data };

// A program line: its text without the ENTER, and the bytes as stored, which go back
// unchanged when the line does.
struct Line {
  std::uint16_t number = 0;
  Bytes text;
  Bytes raw;
};

// The lines, and what follows the last line the ROM lists (bytes hidden behind a line
// number above 9999, a stray byte) as it was.
struct Program {
  std::vector<Line> lines;
  Bytes tail;
};

Program Parse(std::span<const std::uint8_t> p) {
  Program out;
  std::size_t at = 0;
  while (at + 4 <= p.size()) {
    const std::uint16_t number = static_cast<std::uint16_t>((p[at] << 8) | p[at + 1]);
    if (number > kZxMaxLineNumber) break;
    const std::size_t length = p[at + 2] | (p[at + 3] << 8);
    const std::size_t end = std::min(at + 4 + length, p.size());  // a length past the end: the rest
    Line l;
    l.number = number;
    l.raw.assign(p.begin() + static_cast<std::ptrdiff_t>(at), p.begin() + static_cast<std::ptrdiff_t>(end));
    l.text.assign(l.raw.begin() + 4, l.raw.end());
    if (!l.text.empty() && l.text.back() == kZxEnter) l.text.pop_back();
    out.lines.push_back(std::move(l));
    at = end;
  }
  out.tail.assign(p.begin() + static_cast<std::ptrdiff_t>(at), p.end());
  return out;
}

void PutLine(Bytes& out, std::uint16_t number, const Bytes& text) {
  const std::size_t n = text.size() + 1;
  out.insert(out.end(), {static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number & 0xFF),
                         static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)});
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(kZxEnter);
}

// A number as BASIC stores it: its digits, then 0Eh and the 5-byte small-integer form.
void PutNumber(Bytes& out, std::uint16_t v) {
  for (char c : std::to_string(v)) out.push_back(static_cast<std::uint8_t>(c));
  out.insert(out.end(), {kZxNumberMark, 0x00, 0x00, static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8), 0x00});
}

// The length of the item at i that a scan steps over as one: a hidden number, a control
// code with its parameters, or one byte.
std::size_t Step(const Bytes& t, std::size_t i) {
  const std::uint8_t c = t[i];
  std::size_t n = 1;
  if (c == kZxNumberMark) n = 1 + kZxNumberBytes;
  else if (c >= kInk && c <= kOver) n = 2;
  else if (c == kAt || c == kTab) n = 3;
  return std::min(n, t.size() - i);
}

// The closing quote of the string literal that opens at i ("" inside it stands for
// one quote); nothing when the line ends first.
std::optional<std::size_t> LiteralEnd(const Bytes& t, std::size_t i) {
  for (std::size_t j = i + 1; j < t.size(); ++j) {
    if (t[j] != kQuote) continue;
    if (j + 1 < t.size() && t[j + 1] == kQuote) {
      ++j;
      continue;
    }
    return j;
  }
  return std::nullopt;
}

// Where the statement that goes on at i ends: its ':' or the end of the line.
std::size_t StatementEnd(const Bytes& t, std::size_t i) {
  while (i < t.size()) {
    if (t[i] == kColon) return i;
    if (t[i] == kQuote) {
      const auto e = LiteralEnd(t, i);
      if (!e) return t.size();
      i = *e + 1;
      continue;
    }
    if (t[i] == kTokRem) return t.size();
    i += Step(t, i);
  }
  return t.size();
}

// What the rewrite looks at in a line, in order.
enum class ItemKind { load, jump, run, stop, forLoop, next, tapeOnly };  // tapeOnly: VERIFY, MERGE

struct Item {
  ItemKind kind = ItemKind::load;
  std::size_t pos = 0;        // of the keyword
  bool conditional = false;   // behind IF on its line
  std::string problem;        // a LOAD that cannot be rewritten, and why
  std::optional<std::uint16_t> target;  // GO TO / RUN with a number
  // A LOAD: its kind, the name's bytes, the end of the name literal and of the statement.
  LoadKind load = LoadKind::program;
  std::size_t nameBegin = 0, nameEnd = 0, kindAt = 0, end = 0;
};

// A constant line number after GO TO or RUN at i (nothing else in the statement).
std::optional<std::uint16_t> ConstantAfter(const Bytes& t, std::size_t i) {
  std::size_t j = i + 1;
  while (j < t.size() && t[j] == kSpace) ++j;
  const std::size_t digits = j;
  while (j < t.size() && ((t[j] >= '0' && t[j] <= '9') || t[j] == '.')) ++j;
  if (j == digits || j + kZxNumberBytes >= t.size() || t[j] != kZxNumberMark) return std::nullopt;
  const double v = ZxNumberValue(std::span<const std::uint8_t>(t.data() + j + 1, kZxNumberBytes).first<kZxNumberBytes>());
  j += 1 + kZxNumberBytes;
  while (j < t.size() && t[j] == kSpace) ++j;
  if ((j < t.size() && t[j] != kColon) || v < 0 || v > kZxMaxLineNumber) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

Item LoadItem(const Bytes& t, std::size_t i, bool conditional) {
  Item it;
  it.kind = ItemKind::load;
  it.pos = i;
  it.conditional = conditional;
  std::size_t j = i + 1;
  while (j < t.size() && t[j] == kSpace) ++j;
  std::size_t close = t.size();
  if (j < t.size() && t[j] == kQuote) close = LiteralEnd(t, j).value_or(t.size());
  it.end = StatementEnd(t, i + 1);
  if (close == t.size()) {
    it.problem = "LOAD of a name that is not a plain string";
    return it;
  }
  it.nameBegin = j + 1;
  it.nameEnd = close;
  if (std::find(t.begin() + static_cast<std::ptrdiff_t>(it.nameBegin), t.begin() + static_cast<std::ptrdiff_t>(it.nameEnd),
                kQuote) != t.begin() + static_cast<std::ptrdiff_t>(it.nameEnd))
    it.problem = "LOAD of a name with a quote in it";
  std::size_t k = close + 1;
  while (k < t.size() && t[k] == kSpace) ++k;
  it.kindAt = k;
  if (k == t.size() || t[k] == kColon) it.load = LoadKind::program;
  else if (t[k] == kTokCode) it.load = LoadKind::code;
  else if (t[k] == kTokScreen) it.load = LoadKind::screen;
  else if (t[k] == kTokData) it.load = LoadKind::data;
  else it.problem = "LOAD of a name that is not a plain string";
  return it;
}

std::vector<Item> Items(const Bytes& t) {
  std::vector<Item> out;
  bool statementStart = true, conditional = false;
  for (std::size_t i = 0; i < t.size();) {
    const std::uint8_t c = t[i];
    if (c == kTokRem) break;
    if (c == kSpace) {
      ++i;
      continue;
    }
    if (c == kColon || c == kTokThen) {
      statementStart = true;
      ++i;
      continue;
    }
    if (c == kQuote) {
      const auto e = LiteralEnd(t, i);
      if (!e) break;
      i = *e + 1;
      statementStart = false;
      continue;
    }
    if (c == kTokIf) conditional = true;
    if (c == kTokLoad) {
      out.push_back(LoadItem(t, i, conditional));
      i = std::max(out.back().end, i + 1);
      statementStart = false;
      continue;
    }
    Item it;
    it.pos = i;
    it.conditional = conditional;
    bool keep = true;
    if (statementStart && (c == kTokGoTo || c == kTokRun)) {
      it.kind = c == kTokGoTo ? ItemKind::jump : ItemKind::run;
      it.target = ConstantAfter(t, i);
    } else if (statementStart && (c == kTokStop || c == kTokNew)) {
      it.kind = ItemKind::stop;
    } else if (c == kTokFor) {
      it.kind = ItemKind::forLoop;
    } else if (c == kTokNext) {
      it.kind = ItemKind::next;
    } else if (c == kTokVerify || c == kTokMerge) {
      it.kind = ItemKind::tapeOnly;
      it.problem = c == kTokVerify ? "VERIFY from tape" : "MERGE from tape";
    } else {
      keep = false;
    }
    if (keep) out.push_back(it);
    statementStart = false;
    i += Step(t, i);
  }
  return out;
}

std::string Quoted(std::span<const std::uint8_t> name) { return "\"" + std::string(name.begin(), name.end()) + "\""; }

const char* KindWords(LoadKind k) {
  switch (k) {
    case LoadKind::program: return "";
    case LoadKind::code: return " CODE";
    case LoadKind::screen: return " SCREEN$";
    case LoadKind::data: return " DATA";
  }
  return "";
}

bool TypeFits(LoadKind k, std::uint8_t type) {
  switch (k) {
    case LoadKind::program: return type == tp::kTypeProgram;
    case LoadKind::code:
    case LoadKind::screen: return type == tp::kTypeBytes;
    case LoadKind::data: return type == tp::kTypeNumberArray || type == tp::kTypeCharArray;
  }
  return false;
}

std::string NameOfDisk(const TrName& n) {
  std::string s(n.begin(), n.end());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class Rewriter {
 public:
  Rewriter(const tp::TapeFiles& files, const TapeDiskPlan& plan)
      : files_(files), plan_(plan), consumed_(files.files.size()), planOf_(files.files.size(), SIZE_MAX) {
    for (std::size_t k = 0; k < plan.files.size(); ++k) planOf_[plan.files[k].tapeFile] = k;
  }

  // The first program of the tape is the loader; when it does not load the tape's
  // files (a help text before the game), each later program is tried in its place. The
  // reason given is the first program's.
  LoaderRewrite Run() {
    LoaderRewrite first;
    if (!plan_.leftOut.empty()) return Fail(first, "not every block can go to the disk (" + plan_.leftOut.front() + ")");
    bool any = false;
    for (std::size_t i = 0; i < files_.files.size(); ++i) {
      if (!files_.files[i].header || files_.files[i].header->type != tp::kTypeProgram) continue;
      LoaderRewrite r = Try(i);
      if (r.runsFromDisk) return r;
      if (!any) first = std::move(r);
      any = true;
    }
    if (!any) return Fail(first, "the tape has no BASIC program to start it");
    return first;
  }

 private:
  LoaderRewrite Try(std::size_t loader) {
    LoaderRewrite r;
    std::fill(consumed_.begin(), consumed_.end(), false);
    why_.clear();
    r.loaderPlanFile = planOf_[loader];
    std::size_t current = loader;
    pos_ = loader + 1;
    consumed_[loader] = true;
    while (current != SIZE_MAX) {
      const tp::TapeFile& f = files_.files[current];
      const tp::TapeHeader& h = *f.header;
      const std::span<const std::uint8_t> text(f.bytes.data(), std::min<std::size_t>(h.param2, f.bytes.size()));
      const Program program = Parse(text);
      const std::string which = "the program " + Quoted(h.name);
      std::size_t next = SIZE_MAX;
      std::map<std::pair<std::size_t, std::size_t>, std::size_t> sites;
      if (!Walk(program, h.param1 < tp::kNoAutoStart ? h.param1 : 0, which, sites, next)) return Fail(r, why_);
      RewrittenProgram p;
      if (!Rewrite(current, program, text.size(), which, sites, p, r.changes)) return Fail(r, why_);
      r.programs.push_back(std::move(p));
      current = next;
    }
    for (std::size_t i = 0; i < files_.files.size(); ++i) {
      if (consumed_[i] || IsPlainProgram(i)) continue;  // another program, with no tape loads, goes as it is
      const tp::TapeFile& f = files_.files[i];
      const std::size_t block = f.header ? f.headerBlock : f.dataBlock;
      return Fail(r, "block " + std::to_string(block) + " is not loaded by the BASIC (" +
                         (f.header ? "machine code loads it from tape" : "a block without a header, for machine code") + ")");
    }
    r.runsFromDisk = true;
    return r;
  }

  // A program on the tape that loads nothing from tape: it runs from disk as it is.
  bool IsPlainProgram(std::size_t i) const {
    const tp::TapeFile& f = files_.files[i];
    if (!f.header || f.header->type != tp::kTypeProgram) return false;
    const Program p = Parse(std::span<const std::uint8_t>(f.bytes.data(), std::min<std::size_t>(f.header->param2, f.bytes.size())));
    for (const Line& l : p.lines)
      for (const Item& it : Items(l.text))
        if (it.kind == ItemKind::load || it.kind == ItemKind::tapeOnly) return false;
    return true;
  }

  using Sites = std::map<std::pair<std::size_t, std::size_t>, std::size_t>;  // (line, LOAD) -> tape file

  LoaderRewrite& Fail(LoaderRewrite& r, const std::string& why) {
    r.runsFromDisk = false;
    r.why = why;
    r.programs.clear();
    r.changes.clear();
    return r;
  }

  bool Refuse(const std::string& why) {
    why_ = why;
    return false;
  }

  static std::size_t LineAtOrAfter(const Program& p, unsigned number) {
    std::size_t i = 0;
    while (i < p.lines.size() && p.lines[i].number < number) ++i;
    return i;
  }

  // The tape file a LOAD at the current tape position loads, as the ROM looks for it.
  std::optional<std::size_t> Match(LoadKind kind, std::span<const std::uint8_t> name, std::size_t from) const {
    const tp::HeaderName want = tp::PadHeaderName(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
    for (std::size_t i = from; i < files_.files.size(); ++i) {
      const auto& h = files_.files[i].header;
      if (!h || !TypeFits(kind, h->type)) continue;
      if (!name.empty() && h->name != want) continue;
      return i;
    }
    return std::nullopt;
  }

  // Follows the program as BASIC runs it and matches each LOAD on the way.
  bool Walk(const Program& p, unsigned start, const std::string& which, Sites& sites, std::size_t& next) {
    std::vector<bool> seen(p.lines.size());
    unsigned openFor = 0;
    std::size_t li = LineAtOrAfter(p, start);
    while (li < p.lines.size() && !seen[li]) {
      seen[li] = true;
      const Line& line = p.lines[li];
      const std::string where = which + " line " + std::to_string(line.number);
      std::optional<std::size_t> jumpTo;
      for (const Item& it : Items(line.text)) {
        if (!it.problem.empty()) return Refuse(where + ": " + it.problem);
        if (it.kind == ItemKind::forLoop && !it.conditional) ++openFor;
        if (it.kind == ItemKind::next && openFor > 0) --openFor;
        if (it.conditional) {
          if (it.kind == ItemKind::load) return Refuse(where + ": LOAD behind IF");
          continue;
        }
        if (it.kind == ItemKind::stop) return true;
        if (it.kind == ItemKind::jump || it.kind == ItemKind::run) {
          if (it.kind == ItemKind::jump && !it.target) return true;  // a jump to a line worked out: the way ends
          jumpTo = LineAtOrAfter(p, it.target.value_or(0));
          break;
        }
        if (it.kind != ItemKind::load) continue;
        if (openFor > 0) return Refuse(where + ": LOAD inside a FOR loop");
        const std::span<const std::uint8_t> name(line.text.data() + it.nameBegin, it.nameEnd - it.nameBegin);
        const auto hit = Match(it.load, name, pos_);
        if (!hit) return Refuse(where + ": LOAD " + Quoted(name) + KindWords(it.load) + " finds no file after it on the tape");
        sites[{li, it.pos}] = *hit;
        consumed_[*hit] = true;
        pos_ = *hit + 1;
        if (it.load == LoadKind::program) {
          next = *hit;
          return true;
        }
      }
      li = jumpTo.value_or(li + 1);
    }
    return true;
  }

  // The TR-DOS form of the LOAD `it` of text t, for disk file d.
  static Bytes DiskLoad(const Bytes& t, const Item& it, const DiskFileFromTape& d) {
    Bytes out = {kTokRandomize, kTokUsr};
    PutNumber(out, kTrdosCommandEntry);
    out.insert(out.end(), {kColon, kTokRem, kColon, kTokLoad, kQuote});
    const std::string shown = NameOfDisk(d.name);
    out.insert(out.end(), shown.begin(), shown.end());
    out.push_back(kQuote);
    if (it.load == LoadKind::screen) {  // SCREEN$ is CODE 16384
      out.push_back(kTokCode);
      PutNumber(out, kZxScreenAddress);
      out.insert(out.end(), t.begin() + static_cast<std::ptrdiff_t>(it.kindAt + 1), t.begin() + static_cast<std::ptrdiff_t>(it.end));
    } else {
      out.insert(out.end(), t.begin() + static_cast<std::ptrdiff_t>(it.nameEnd + 1), t.begin() + static_cast<std::ptrdiff_t>(it.end));
    }
    return out;
  }

  bool Rewrite(std::size_t file, const Program& p, std::size_t programBytes, const std::string& which, const Sites& sites,
               RewrittenProgram& out, std::vector<std::string>& changes) {
    const tp::TapeFile& f = files_.files[file];
    struct OutLine {
      std::uint16_t number;
      Bytes text;
      const Bytes* raw;  // unchanged: the bytes as they were
    };
    std::vector<OutLine> result, subroutines;
    unsigned nextSub = p.lines.empty() ? 1 : p.lines.back().number + 1u;
    for (std::size_t li = 0; li < p.lines.size(); ++li) {
      const Line& line = p.lines[li];
      const std::string where = which + " line " + std::to_string(line.number);
      const unsigned limit = li + 1 < p.lines.size() ? p.lines[li + 1].number : kZxMaxLineNumber + 1u;
      const Bytes& t = line.text;
      std::vector<Item> loads;
      for (const Item& it : Items(t))
        if (it.kind == ItemKind::load) loads.push_back(it);
      if (loads.empty()) {
        result.push_back({line.number, {}, &line.raw});
        continue;
      }
      OutLine cur{line.number, {}, nullptr};
      std::size_t copied = 0;
      for (const Item& it : loads) {
        if (!it.problem.empty()) return Refuse(where + ": " + it.problem);
        const std::span<const std::uint8_t> name(t.data() + it.nameBegin, it.nameEnd - it.nameBegin);
        std::optional<std::size_t> hit;
        if (const auto s = sites.find({li, it.pos}); s != sites.end()) hit = s->second;
        else if (!name.empty()) hit = Match(it.load, name, 0);  // off the way: by its name
        if (!hit)
          return Refuse(where + ": LOAD " + Quoted(name) + KindWords(it.load) +
                        (name.empty() ? " is not on the way from the auto-start line (which file it loads cannot be told)"
                                      : " names no file on the tape"));
        const std::size_t pf = planOf_[*hit];
        if (pf == SIZE_MAX) return Refuse(where + ": the file it loads cannot go on the disk");
        const DiskFileFromTape& d = plan_.files[pf];
        const Bytes load = DiskLoad(t, it, d);
        cur.text.insert(cur.text.end(), t.begin() + static_cast<std::ptrdiff_t>(copied), t.begin() + static_cast<std::ptrdiff_t>(it.pos));
        std::string how;
        if (it.end == t.size()) {
          cur.text.insert(cur.text.end(), load.begin(), load.end());  // the last statement: in its place
          copied = it.end;
        } else if (cur.number + 1u < limit) {  // the statements behind it on the next line
          cur.text.insert(cur.text.end(), load.begin(), load.end());
          result.push_back(std::move(cur));
          cur = OutLine{static_cast<std::uint16_t>(result.back().number + 1), {}, nullptr};
          copied = it.end + 1;
          how = " (the rest of the line on line " + std::to_string(cur.number) + ")";
        } else {  // a subroutine behind the last line
          if (nextSub + 1 > kZxMaxLineNumber || !p.tail.empty())
            return Refuse(where + ": no line numbers free for the statements behind the LOAD");
          cur.text.push_back(kTokGoSub);
          PutNumber(cur.text, static_cast<std::uint16_t>(nextSub));
          subroutines.push_back({static_cast<std::uint16_t>(nextSub), load, nullptr});
          subroutines.push_back({static_cast<std::uint16_t>(nextSub + 1), Bytes{kTokReturn}, nullptr});
          how = " (in a subroutine at line " + std::to_string(nextSub) + ")";
          nextSub += 2;
          copied = it.end;
        }
        changes.push_back(where + ": LOAD " + Quoted(name) + KindWords(it.load) + " now loads " + NameOfDisk(d.name) + " <" +
                          static_cast<char>(d.type) + "> from the disk" + how);
      }
      cur.text.insert(cur.text.end(), t.begin() + static_cast<std::ptrdiff_t>(std::min(copied, t.size())), t.end());
      result.push_back(std::move(cur));
    }
    Bytes rebuilt;
    for (const auto* list : {&result, &subroutines}) {
      if (list == &subroutines) rebuilt.insert(rebuilt.end(), p.tail.begin(), p.tail.end());
      for (const OutLine& l : *list) {
        if (l.raw != nullptr) rebuilt.insert(rebuilt.end(), l.raw->begin(), l.raw->end());
        else PutLine(rebuilt, l.number, l.text);
      }
    }
    const std::size_t programLength = rebuilt.size();
    rebuilt.insert(rebuilt.end(), f.bytes.begin() + static_cast<std::ptrdiff_t>(programBytes), f.bytes.end());
    if (rebuilt.size() > 0xFFFF) return Refuse(which + " grows past 65535 bytes");
    out.planFile = planOf_[file];
    out.header = *f.header;
    out.header.dataLength = static_cast<std::uint16_t>(rebuilt.size());
    out.header.param2 = static_cast<std::uint16_t>(programLength);
    out.body = DiskBodyFor(out.header, rebuilt);
    return true;
  }

  const tp::TapeFiles& files_;
  const TapeDiskPlan& plan_;
  std::vector<bool> consumed_;
  std::vector<std::size_t> planOf_;
  std::size_t pos_ = 0;
  std::string why_;
};

}  // namespace

LoaderRewrite RewriteLoader(const tp::TapeFiles& files, const TapeDiskPlan& plan) { return Rewriter(files, plan).Run(); }

}  // namespace tol::trdisk
