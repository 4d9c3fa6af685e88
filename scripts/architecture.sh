#!/usr/bin/env bash
# The table of the suite's libraries and programs and what each links, read from CMake's
# own graph of the targets (cmake --graphviz over a fresh configure without the tests).
#   scripts/architecture.sh                 prints the table
#   scripts/architecture.sh --write FILE    puts it between FILE's two marker lines
#   scripts/architecture.sh --check FILE    exits 1 (with the difference) when FILE's table is not the build's
# The markers are the lines "<!-- links:begin -->" and "<!-- links:end -->".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-}"
file="${2:-}"
cmake="${CMAKE:-cmake}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat >"$work/CMakeGraphVizOptions.cmake" <<'EOF'
set(GRAPHVIZ_EXTERNAL_LIBS TRUE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
EOF
"$cmake" -S "$root" -B "$work" -DTOL_TESTS=OFF --graphviz="$work/graph.dot" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; exit 2; }

python3 - "$work/graph.dot" "$mode" "$file" <<'PY'
import difflib, re, sys

dot, mode, path = sys.argv[1], sys.argv[2], sys.argv[3]
kinds = {"egg": "program", "octagon": "library"}
nodes, kind, links = {}, {}, {}
for line in open(dot):
    m = re.match(r'\s*"(node\d+)" \[ label = "([^"]+)", shape = (\w+)', line)
    if m:
        nodes[m.group(1)] = m.group(2)
        kind[m.group(2)] = kinds.get(m.group(3), "external")
        continue
    m = re.match(r'\s*"(node\d+)" -> "(node\d+)"(?: \[ style = (\w+) \])?', line)
    if m:
        links.setdefault(nodes[m.group(1)], []).append((nodes[m.group(2)], m.group(3) or "solid"))

def name(target):
    # Only the curses libraries are found by path; their file names differ between systems.
    return "curses" if "/" in target else target

ours = [t for t, k in kind.items() if k != "external"]
depth = {}
def level(t):
    if t not in depth:
        depth[t] = 1 + max((level(d) for d, _ in links.get(t, []) if kind[d] != "external"), default=-1)
    return depth[t]

rows = ["| layer | target | kind | links (private ones in italics) |", "|---|---|---|---|"]
for t in sorted(ours, key=lambda t: (level(t), t)):
    deps = sorted({(name(d), style) for d, style in links.get(t, [])})
    text = ", ".join(f"*{d}*" if style == "dotted" else d for d, style in deps) or "-"
    rows.append(f"| {level(t)} | `{t}` | {kind[t]} | {text} |")
table = "\n".join(rows) + "\n"

if not mode:
    sys.stdout.write(table)
    sys.exit(0)
begin, end = "<!-- links:begin -->\n", "<!-- links:end -->\n"
text = open(path).read()
if begin not in text or end not in text:
    sys.exit(f"{path}: no {begin.strip()} ... {end.strip()} block")
head, rest = text.split(begin, 1)
old, tail = rest.split(end, 1)
if mode == "--write":
    open(path, "w").write(head + begin + table + end + tail)
elif mode == "--check":
    if old != table:
        sys.stdout.writelines(difflib.unified_diff(old.splitlines(True), table.splitlines(True), path, "the build"))
        print(f"{path}: the table of links is not the build's; run scripts/architecture.sh --write {path}")
        sys.exit(1)
else:
    sys.exit(f"unknown option {mode}")
PY
