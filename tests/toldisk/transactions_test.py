#!/usr/bin/env python3
"""Every change to an image is all or nothing, tried with the real programs.

    transactions_test.py --bin BUILD_DIR --source SOURCE_DIR [--testdata DIR] CASE [--runs N]

CASE is one of:
  kill-put kill-rm kill-squeeze kill-convert kill-format kill-tolvar   the program is killed
      (SIGKILL) at random moments; afterwards the image opens and is byte for byte
      either what it was before the command or what the whole command makes of it
      (kill-tolvar: F8 delete and F5 copy in tolvar on a terminal, in tmux)
  near-full    a squeeze on a nearly full disk: with a fault on a track it fails
      and changes nothing; killed at random moments it leaves before or after
  concurrent   two programs change one image at once: no file lost or wrong,
      every exit status true, the catalogue in order
  full-fs      a full file system: the change is refused, saying why, image unchanged
  no-new-file  a directory that takes no new file: the same
Each case runs in every writable image format. Exit 77: cannot be tried here.
"""
import argparse
import os
import random
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FORMATS = ["trd", "scl", "fdi", "udi"]
SKIP = 77


class Failure(Exception):
    pass


class Rig:
    def __init__(self, args):
        self.bin = args.bin
        self.toldisk = os.path.join(args.bin, "toldisk", "toldisk")
        self.tolfmt = os.path.join(args.bin, "tolfmt", "tolfmt")
        self.catalogue = os.path.join(args.source, "tests", "tolvar", "trd_catalogue.py")
        self.testdata = args.testdata
        self.runs = args.runs
        self.formats = args.formats.split(",")
        self.random = random.Random(args.seed)
        self.dir = tempfile.mkdtemp(prefix="tx-")
        self.failures = []

    def path(self, name):
        return os.path.join(self.dir, name)

    def run(self, *words, env=None, stdin=None):
        e = dict(os.environ)
        e.pop("TOLVAR_A_FAULTS", None)
        if env:
            e.update(env)
        return subprocess.run([self.toldisk, *words], capture_output=True, text=True, env=e, input=stdin)

    def must(self, *words, env=None):
        r = self.run(*words, env=env)
        if r.returncode != 0:
            raise Failure("toldisk %s: exit %d: %s" % (" ".join(words), r.returncode, r.stderr.strip()))
        return r

    def fail(self, text):
        self.failures.append(text)
        print("FAIL: " + text, file=sys.stderr)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        p = self.path(name)
        if not os.path.exists(p):
            return None
        with open(p, "rb") as f:
            return f.read()

    def trd_problems(self, name):
        r = subprocess.run([sys.executable, self.catalogue, self.path(name)], capture_output=True, text=True)
        return r.returncode != 0

    def fragmented(self, name, fmt, sizes=(3000, 9000, 600, 12000, 20000, 1500, 7000, 30000, 256, 4000),
                   remove=(0, 3, 5)):
        """A disk whose files are scattered between deleted ones, in format fmt."""
        trd = "base-%s.trd" % name
        if os.path.exists(self.path(trd)):
            os.remove(self.path(trd))
        self.must("format", self.path(trd))
        for i, size in enumerate(sizes):
            src = self.path("f%d.C" % i)
            with open(src, "wb") as f:
                f.write(bytes((i * 37 + k * 11) & 0xFF for k in range(size)))
            self.must("put", self.path(trd), src)
        for i in remove:
            self.must("rm", self.path(trd), "f%d.C" % i)
        target = "%s.%s" % (name, fmt)
        if fmt == "trd":
            shutil.copy(self.path(trd), self.path(target))
        else:
            self.must("convert", "--force", self.path(trd), self.path(target))
        return target

    def leftovers(self):
        return sorted(n for n in os.listdir(self.dir) if ".new" in n or n.endswith(".journal") or ".tmp-" in n)

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def interrupted(rig, argv, env, seconds):
    """Runs argv and kills it with SIGKILL after `seconds`; True when it was still running."""
    e = dict(os.environ)
    e.pop("TOLVAR_A_FAULTS", None)
    e.update(env or {})
    p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=e)
    if argv[0] == rig.tolfmt:
        p.stdin.write(b"\nN\n")
        p.stdin.flush()
    time.sleep(seconds)
    killed = p.poll() is None
    if killed:
        p.send_signal(signal.SIGKILL)
    p.wait()
    return killed


def timed(rig, argv, env=None, stdin=None):
    e = dict(os.environ)
    e.pop("TOLVAR_A_FAULTS", None)
    e.update(env or {})
    start = time.monotonic()
    r = subprocess.run(argv, input=stdin, capture_output=True, env=e)
    return time.monotonic() - start, r


def kill_case(rig, fmt, make, words, out=None, tool=None, env=None):
    """make(): the image before; words: the command with IMG for the image.
    Kills the command at random moments and checks before-or-after each time."""
    image = make()
    before = rig.read(image)
    target = out or image
    argv_of = lambda: [tool or rig.toldisk] + [rig.path(w) if w in (image, out) else w for w in words]
    # The whole command, on a copy, gives the after state (and its duration).
    duration, r = timed(rig, argv_of(), env=env, stdin=b"\nN\n" if tool else None)
    if r.returncode not in (0, 1):
        raise Failure("%s %s: exit %d: %s" % (fmt, words, r.returncode, r.stderr.decode()))
    after = rig.read(target)
    if after == (before if out is None else None):
        raise Failure("%s %s changes nothing: a bad test" % (fmt, words))
    killed = 0
    for _ in range(rig.runs):
        if before is None:
            if os.path.exists(rig.path(image)):
                os.remove(rig.path(image))
        else:
            rig.write(image, before)
        if out and os.path.exists(rig.path(out)):
            os.remove(rig.path(out))
        killed += interrupted(rig, argv_of(), env, rig.random.uniform(0, duration * 1.1))
        # The next program to open the image finds it whole.
        now = rig.read(target)
        if now is not None and target.endswith((".trd", ".scl", ".fdi", ".udi")):
            r = rig.run("ls", rig.path(target))
            if r.returncode != 0:
                rig.fail("%s %s: the image does not open after a kill: %s" % (fmt, words, r.stderr.strip()))
                continue
            now = rig.read(target)
        expected = [after, before if out is None else None]
        if now not in expected:
            rig.fail("%s %s: after a kill the image is neither before nor after the command" % (fmt, words))
        elif now is not None and target.endswith(".trd") and rig.trd_problems(target):
            rig.fail("%s %s: catalogue out of order after a kill" % (fmt, words))
    # A whole run afterwards leaves nothing of ours behind.
    if before is not None:
        rig.write(image, before)
    timed(rig, argv_of(), env=env, stdin=b"\nN\n" if tool else None)
    if rig.read(target) != after:
        rig.fail("%s %s: a whole run after the kills gives another result" % (fmt, words))
    if rig.leftovers():
        rig.fail("%s %s: left behind: %s" % (fmt, words, rig.leftovers()))
    print("%s %s: %d runs, %d killed in flight" % (fmt, " ".join(words[:1]), rig.runs, killed))


def case_kill(rig, command):
    for fmt in FORMATS:
        name = "k." + fmt
        if command == "put":
            big = rig.path("big.C")
            with open(big, "wb") as f:
                f.write(bytes((k * 7) & 0xFF for k in range(65280)))
            small = rig.path("small.B")
            with open(small, "wb") as f:
                f.write(b"\x00\x0a" * 300)
            kill_case(rig, fmt, lambda: rig.fragmented("k", fmt), ["put", name, big, small])
        elif command == "rm":
            kill_case(rig, fmt, lambda: rig.fragmented("k", fmt), ["rm", name, "f1.C", "f6.C", "f9.C"])
        elif command == "squeeze":
            # SCL keeps no deleted files: its disk is squeezed already, so remove some first.
            make = lambda: rig.fragmented("k", fmt)
            if fmt == "scl":
                kill_case(rig, fmt, make, ["rm", name, "f1.C", "f6.C"])
            else:
                kill_case(rig, fmt, make, ["squeeze", name])
        elif command == "convert":
            for to in FORMATS:
                if to == fmt:
                    continue
                out = "out." + to
                kill_case(rig, fmt, lambda: rig.fragmented("k", fmt), ["convert", "--force", name, out], out=out)
        elif command == "format":
            env = {"TOLVAR_A": rig.path(name), "TOLVAR_A_TYPE": "1.2M"}
            kill_case(rig, fmt, lambda: name, [rig.tolfmt, "a:", "/80D"][1:], tool=rig.tolfmt, env=env)


class Tmux:
    """tolvar on a private tmux server at 80 x 25."""

    def __init__(self, rig, image, cdir):
        self.socket = "tx%d_%d" % (os.getpid(), rig.random.randrange(1 << 30))
        program = "env TOLVAR_C=%s %s %s" % (cdir, os.path.join(rig.bin, "tolvar", "tolvar"), image)
        self.tm("-f /dev/null new-session -c %s -d -x 80 -y 25 -s app %s" % (shlex.quote(cdir), shlex.quote(program)))

    def tm(self, args):
        return subprocess.run("tmux -L %s %s" % (self.socket, args), shell=True, capture_output=True, text=True).stdout

    def keys(self, keys):
        self.tm("send-keys -t app " + keys)

    def wait(self, text, seconds=10):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if text in self.tm("capture-pane -p -t app"):
                return True
            time.sleep(0.02)
        return False

    def pid(self):
        session = self.tm("display -p -t app '#{pane_pid}'").strip()
        out = subprocess.run(["pgrep", "-x", "-s", session, "tolvar"], capture_output=True, text=True).stdout.split()
        return int(out[0]) if out else None

    def end(self):
        self.tm("kill-server")
        sock = os.path.join(os.environ.get("TMUX_TMPDIR") or "/tmp", "tmux-%d" % os.getuid(), self.socket)
        if os.path.exists(sock):
            os.remove(sock)


def tolvar_command(rig, image, command, kill_after=None):
    """Runs one tolvar command on image; with kill_after, SIGKILLs tolvar that long after
    its last key. False when the screen did not get where it should."""
    cdir = rig.path("c")
    os.makedirs(cdir, exist_ok=True)
    t = Tmux(rig, rig.path(image), cdir)
    try:
        if not t.wait("Free sec"):
            return False
        if command == "F8":
            import re
            deleted = int(re.search(r"Del files: (\d+)", t.tm("capture-pane -p -t app")).group(1))
            t.keys("Down F8")
            if not t.wait("Are you sure ?"):
                return False
            t.keys("y")
            done = "Del files: %d" % (deleted + 1)
        else:
            t.keys("Tab")
            if not t.wait("PAYLOAD   $C"):
                return False
            t.keys("F5")
            if not t.wait(" to TR-DOS"):
                return False
            t.keys("Enter")
            done = "payload   C"
        if kill_after is not None:
            time.sleep(kill_after)
            pid = t.pid()
            if pid:
                os.kill(pid, signal.SIGKILL)
            return True
        if not t.wait(done):
            return False
        t.keys("Escape")
        pid = t.pid()
        end = time.monotonic() + 10
        while pid and time.monotonic() < end and t.pid():
            time.sleep(0.02)
        return True
    finally:
        t.end()


def case_kill_tolvar(rig):
    if shutil.which("tmux") is None or not os.path.exists(os.path.join(rig.bin, "tolvar", "tolvar")):
        print("skipped: tmux or tolvar is not there")
        sys.exit(SKIP)
    cdir = rig.path("c")
    os.makedirs(cdir, exist_ok=True)
    # An archive file to copy in (F5 takes those from the PC side).
    with open(rig.path("payload.C"), "wb") as f:
        f.write(bytes((k * 5) & 0xFF for k in range(30000)))
    rig.must("format", rig.path("p.trd"))
    rig.must("put", rig.path("p.trd"), rig.path("payload.C"))
    rig.must("get", "--archive", "-o", os.path.join(cdir, "payload.$C"), rig.path("p.trd"), "payload.C")
    for fmt in rig.formats:
        for command in ("F8", "F5"):
            name = rig.fragmented("t", fmt, sizes=(3000, 9000, 600, 12000), remove=(2,))
            before = rig.read(name)
            if not tolvar_command(rig, name, command):
                raise Failure("%s %s: tolvar did not get through the command" % (fmt, command))
            after = rig.read(name)
            if after == before:
                raise Failure("%s %s: the command changed nothing: a bad test" % (fmt, command))
            for _ in range(rig.runs):
                rig.write(name, before)
                tolvar_command(rig, name, command, kill_after=rig.random.uniform(0, 0.15))
                r = rig.run("ls", rig.path(name))
                if r.returncode != 0:
                    rig.fail("%s %s: the image does not open after a kill: %s" % (fmt, command, r.stderr.strip()))
                elif rig.read(name) not in (before, after):
                    rig.fail("%s %s: after a kill the image is neither before nor after the command" % (fmt, command))
            print("%s tolvar %s: %d kills" % (fmt, command, rig.runs))


def near_full_image(rig, fmt):
    src = os.path.join(rig.testdata, "trdos", "images", "42-files-one-deleted.trd")
    if not os.path.exists(src):
        return None
    shutil.copy(src, rig.path("nf-base.trd"))
    os.chmod(rig.path("nf-base.trd"), 0o644)
    data = rig.path("f51.C")
    with open(data, "wb") as f:
        f.write(bytes((k * 13 + 5) & 0xFF for k in range(51200)))
    rig.must("put", rig.path("nf-base.trd"), data)
    name = "nf." + fmt
    if fmt == "trd":
        shutil.copy(rig.path("nf-base.trd"), rig.path(name))
    else:
        rig.must("convert", "--force", rig.path("nf-base.trd"), rig.path(name))
    return name


def case_near_full(rig):
    for fmt in FORMATS:
        if fmt == "scl":
            continue  # no deleted file survives into an SCL: nothing to squeeze
        name = near_full_image(rig, fmt)
        if name is None:
            print("skipped: 42-files-one-deleted.trd is not in the test data")
            sys.exit(SKIP)
        before = rig.read(name)
        r = rig.run("squeeze", rig.path(name), env={"TOLVAR_A_FAULTS": "unwritable:150"})
        if r.returncode == 0:
            rig.fail("%s: a squeeze over a track that takes no write says it succeeded" % fmt)
        if rig.read(name) != before:
            rig.fail("%s: a squeeze that failed changed the image" % fmt)
        kill_case(rig, fmt, lambda: near_full_image(rig, fmt), ["squeeze", name])
        r = rig.run("check", rig.path(name))
        if r.returncode != 0:
            rig.fail("%s: check after the squeeze: %s" % (fmt, r.stdout + r.stderr))


def listing(rig, name):
    import json
    r = rig.must("ls", "--json", rig.path(name))
    files = {}
    for o in json.loads(r.stdout.splitlines()[0])["files"]:
        if not o["deleted"]:
            files[o["name"] + "." + o["type"]] = o
    return files


def case_concurrent(rig):
    import threading
    for fmt in FORMATS:
        name = rig.fragmented("c", fmt, sizes=(2000, 5000, 800, 6000), remove=(1,))
        image = rig.path(name)
        results = {"a": [], "b": []}

        def writer(tag, steps):
            seq = random.Random(ord(tag))
            stored = []
            for i in range(steps):
                file = "%s%d.C" % (tag, i)
                with open(rig.path(file), "wb") as f:
                    f.write(bytes(((i + 1) * (ord(tag) + k)) & 0xFF for k in range(seq.randint(100, 6000))))
                r = rig.run("put", image, rig.path(file))
                results[tag].append(("put", file, r.returncode, r.stderr))
                if r.returncode == 0:
                    stored.append(file)
                if len(stored) > 2 and seq.random() < 0.6:
                    victim = stored.pop(0)
                    r = rig.run("rm", image, victim)
                    results[tag].append(("rm", victim, r.returncode, r.stderr))
                if seq.random() < 0.5:
                    r = rig.run("squeeze", image)
                    results[tag].append(("squeeze", "", r.returncode, r.stderr))

        threads = [threading.Thread(target=writer, args=(t, 12)) for t in ("a", "b")]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        # What each program's exit statuses say the disk holds now.
        expect = {}
        for tag, steps in results.items():
            for op, file, status, err in steps:
                if status != 0:
                    if "in use by another program" not in err:
                        rig.fail("%s: %s %s failed: %s" % (fmt, op, file, err.strip()))
                    continue
                if op == "put":
                    expect[file] = True
                elif op == "rm":
                    expect.pop(file, None)
        files = listing(rig, name)
        have = {k for k in files if k[0] in "ab"}
        if have != set(expect):
            rig.fail("%s: the disk holds %s, the exit statuses say %s" % (fmt, sorted(have), sorted(expect)))
        for f in have & set(expect):
            out = rig.path("got")
            r = rig.run("get", "-o", out, image, f)
            want = rig.read(f)
            if r.returncode != 0 or rig.read("got") != want:
                rig.fail("%s: %s does not read back as it was put" % (fmt, f))
        r = rig.run("check", image)
        if r.returncode != 0:
            rig.fail("%s: check: %s" % (fmt, (r.stdout + r.stderr).strip()))
        if fmt == "trd" and rig.trd_problems(name):
            rig.fail("trd: the catalogue is out of order")
        print("%s: %d and %d commands at once" % (fmt, len(results["a"]), len(results["b"])))


def in_private_mount(rig, case):
    """Runs this script's `case` again inside a mount namespace of its own, where a
    small file system can be mounted; False when the machine does not allow it."""
    if os.environ.get("TX_INNER") == "1":
        return False
    argv = [sys.executable] + sys.argv + ["--inner-dir", rig.dir]
    for prefix in (["unshare", "-m"], ["unshare", "-rm"]):
        env = dict(os.environ, TX_INNER="1")
        probe = subprocess.run(prefix + ["sh", "-c", "mount -t tmpfs -o size=64k none %s" % rig.dir],
                               capture_output=True)
        if probe.returncode != 0:
            continue
        r = subprocess.run(prefix + argv, env=env)
        sys.exit(r.returncode)
    print("skipped: no way to mount a small file system here (needs root or user namespaces)")
    sys.exit(SKIP)


def case_full_fs(rig):
    if os.environ.get("TX_INNER") != "1":
        in_private_mount(rig, "full-fs")
    # Inside: a tmpfs of 2 MB on rig.dir.
    mnt = rig.path("small")
    os.mkdir(mnt)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "none", mnt], check=True)
    try:
        for fmt in FORMATS:
            name = rig.fragmented("full", fmt)
            image = os.path.join(mnt, name)
            shutil.copy(rig.path(name), image)
            src = rig.path("put.C")
            with open(src, "wb") as f:
                f.write(bytes(range(256)) * 100)
            # Fill every free block.
            fd = os.open(os.path.join(mnt, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
            try:
                while os.write(fd, b"\xff" * 4096) > 0:
                    pass
            except OSError:
                pass
            os.close(fd)
            before = open(image, "rb").read()
            r = rig.run("put", image, src)
            if r.returncode == 0:
                rig.fail("%s: a put on a full file system says it succeeded" % fmt)
            if "cannot write the image safely" not in r.stderr or "full" not in r.stderr:
                rig.fail("%s: the message does not say why: %s" % (fmt, r.stderr.strip()))
            if open(image, "rb").read() != before:
                rig.fail("%s: the image changed on a full file system" % fmt)
            leftover = [n for n in os.listdir(mnt) if n not in ("filler", name)]
            if leftover:
                rig.fail("%s: left behind on the full file system: %s" % (fmt, leftover))
            os.remove(os.path.join(mnt, "filler"))
            os.remove(image)
            print("%s: refused: %s" % (fmt, r.stderr.strip().splitlines()[-1]))
    finally:
        subprocess.run(["umount", mnt])


def case_no_new_file(rig):
    locked = rig.path("locked")
    for fmt in FORMATS:
        os.makedirs(locked, exist_ok=True)
        name = rig.fragmented("nn", fmt)
        image = os.path.join(locked, name)
        shutil.copy(rig.path(name), image)
        # chattr +i keeps even root from adding a file; chmod keeps anyone else.
        how = None
        if subprocess.run(["chattr", "+i", locked], capture_output=True).returncode == 0:
            how = ["chattr", "-i", locked]
        elif os.geteuid() != 0:
            os.chmod(locked, 0o555)
            how = ["chmod", "755", locked]
        if how is None:
            print("skipped: no directory here can be made to refuse a new file (chattr +i failed, running as root)")
            sys.exit(SKIP)
        try:
            before = open(image, "rb").read()
            src = rig.path("put.C")
            with open(src, "wb") as f:
                f.write(b"x" * 5000)
            r = rig.run("put", image, src)
            if r.returncode == 0:
                rig.fail("%s: a put into a directory that takes no new file says it succeeded" % fmt)
            if "cannot write the image safely: its directory takes no new file" not in r.stderr:
                rig.fail("%s: the message does not say why: %s" % (fmt, r.stderr.strip()))
            if open(image, "rb").read() != before:
                rig.fail("%s: the image changed" % fmt)
            print("%s: refused: %s" % (fmt, r.stderr.strip().splitlines()[-1]))
        finally:
            subprocess.run(how)
        shutil.rmtree(locked)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--testdata", default="")
    ap.add_argument("--runs", type=int, default=12)
    ap.add_argument("--seed", type=int, default=19)
    ap.add_argument("--inner-dir", default="")
    ap.add_argument("--formats", default=",".join(FORMATS), help="kill-tolvar: the formats to try")
    ap.add_argument("case")
    args = ap.parse_args()
    rig = Rig(args)
    if args.inner_dir:
        shutil.rmtree(rig.dir)
        rig.dir = args.inner_dir
    try:
        if args.case == "kill-tolvar":
            case_kill_tolvar(rig)
        elif args.case.startswith("kill-"):
            case_kill(rig, args.case[5:])
        elif args.case == "near-full":
            case_near_full(rig)
        elif args.case == "concurrent":
            case_concurrent(rig)
        elif args.case == "full-fs":
            case_full_fs(rig)
        elif args.case == "no-new-file":
            case_no_new_file(rig)
        else:
            ap.error("unknown case " + args.case)
    except Failure as f:
        rig.fail(str(f))
    finally:
        if not args.inner_dir:
            rig.cleanup()
    if rig.failures:
        print("%d failures" % len(rig.failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
