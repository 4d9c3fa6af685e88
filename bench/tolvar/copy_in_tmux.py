#!/usr/bin/env python3
"""A copy of one small file into a directory of many files (20 000 by default, a quarter
with long names), in a real terminal (tmux, 80 x 25): tolvar from its TR-DOS panel into
the PC-DOS directory, and in the same rounds (interleaved) optionally a second tolvar
build and a two-panel peer file manager. Each round removes the copy from outside, waits
a second, rereads the panel that shows the directory, opens the copy dialog and times
from the Enter that confirms it to the first screen whose panel lists the new file with
no dialog left (a progress window that names the file does not count). The screen is
polled through one tmux control-mode client per program, so a poll starts no process.

Usage: copy_in_tmux.py TOLVAR DEMO.TRD [--other TOLVAR2] [--peer mc] [--files N] [--rounds R]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time


class Term:
    """One tmux server of our own with one session, "app", read through a control client."""

    def __init__(self, sock, command, cwd, env):
        self.sock = sock
        base = ['tmux', '-L', sock]
        subprocess.run(base + ['-f', '/dev/null', 'new-session', '-d', '-s', 'app', '-x', '80', '-y', '25', '-c', cwd,
                               command, ';', 'set', '-g', 'window-size', 'manual', ';', 'set', '-sg', 'escape-time', '25'],
                       check=True, env=dict(env, TERM='tmux-256color'))
        self.p = subprocess.Popen(base + ['-C', 'attach', '-t', 'app'], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  env=env)
        self.cmd('refresh-client -f no-output')

    def cmd(self, command):
        self.p.stdin.write((command + '\n').encode())
        self.p.stdin.flush()
        out, inside = [], False
        while True:
            line = self.p.stdout.readline().decode('utf-8', 'replace').rstrip('\n')
            if not inside:
                inside = line.startswith('%begin')
                continue
            if line.startswith('%end') or line.startswith('%error'):
                return out
            out.append(line)

    def screen(self):
        return '\n'.join(self.cmd('capture-pane -p -t app'))

    def keys(self, *keys):
        self.cmd('send-keys -t app ' + ' '.join(keys))

    def wait(self, pred, timeout=20.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if pred(self.screen()):
                return time.monotonic()
        raise RuntimeError('timed out; screen:\n' + self.screen())

    def close(self):
        try:
            self.p.stdin.close()
            self.p.wait(2)
        except Exception:
            pass
        subprocess.run(['tmux', '-L', self.sock, 'kill-server'], stderr=subprocess.DEVNULL)


def fill(directory, files):
    os.makedirs(directory)
    for i in range(files):
        name = ('Long file name %05d.text' if i % 4 == 0 else 'F%05d.DAT') % i
        with open(os.path.join(directory, name), 'w') as f:
            f.write(str(i))


def half(screen, right):
    """The list rows of one panel half."""
    rows = screen.split('\n')[1:21]
    return '\n'.join(r[40:] if right else r[:40] for r in rows)


class Tolvar:
    def __init__(self, exe, demo, root, files, tag):
        self.name = 'tolvar ' + tag
        self.dir = os.path.join(root, 'c-' + tag)
        fill(self.dir, files)
        image = os.path.join(root, 'demo-' + tag + '.trd')
        shutil.copy(demo, image)
        self.t = Term('tolvar-copy-%d-%s' % (os.getpid(), tag), 'env TOLVAR_C=%s %s %s' % (self.dir, exe, image),
                      self.dir, dict(os.environ, LANG='C.UTF-8'))
        self.t.wait(lambda s: 'boot' in s)

    def shown(self, s):
        return 'BOOT' in half(s, False) and 'Copy from' not in s

    def copy(self):
        t, target = self.t, os.path.join(self.dir, 'BOOT.$B')
        if os.path.exists(target):
            os.remove(target)
        time.sleep(1.1)
        t.keys('Tab', 'F4', 'Tab')  # the PC-DOS panel reread, the TR-DOS panel active again
        t.wait(lambda s: not self.shown(s))
        time.sleep(0.3)
        t.keys('F5')
        t.wait(lambda s: 'Copy from TR-DOS' in s)
        time.sleep(0.3)
        started = time.monotonic()
        t.keys('Enter')
        return (t.wait(self.shown) - started) * 1000

    def close(self):
        self.t.keys('F10')
        time.sleep(0.3)
        self.t.close()


class Peer:
    """A peer run as PEER -u SOURCE TARGET, its bar on the one file of SOURCE."""

    def __init__(self, exe, root, files):
        self.name = exe
        self.dir = os.path.join(root, 'peer')
        fill(self.dir, files)
        source = os.path.join(root, 'peer-src')
        os.makedirs(source)
        with open(os.path.join(source, 'AAA.TXT'), 'w') as f:
            f.write('x' * 300)
        home = os.path.join(root, 'home')
        os.makedirs(home)
        self.t = Term('peer-copy-%d' % os.getpid(), '%s -u %s %s' % (exe, source, self.dir), source,
                      dict(os.environ, LANG='C.UTF-8', HOME=home))
        self.t.wait(lambda s: 'AAA.TXT' in s)
        time.sleep(0.5)
        self.t.keys('Down')
        time.sleep(0.3)

    def shown(self, s):
        return '\u2502 AAA.TXT ' in half(s, True) and 'Source' not in s and 'to:' not in s

    def copy(self):
        t, target = self.t, os.path.join(self.dir, 'AAA.TXT')
        if os.path.exists(target):
            os.remove(target)
        time.sleep(1.1)
        t.keys('Tab', 'C-r', 'Tab')
        t.wait(lambda s: not self.shown(s))
        time.sleep(0.3)
        t.keys('F5')
        t.wait(lambda s: 'to:' in s)
        time.sleep(0.3)
        started = time.monotonic()
        t.keys('Enter')
        return (t.wait(self.shown) - started) * 1000

    def close(self):
        self.t.keys('F10')
        time.sleep(0.3)
        self.t.close()


def main():
    a = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    a.add_argument('tolvar')
    a.add_argument('demo')
    a.add_argument('--other', help='a second tolvar build, timed in the same rounds')
    a.add_argument('--peer', default='', help='a peer file manager, run as PEER -u SOURCE TARGET')
    a.add_argument('--files', type=int, default=20000)
    a.add_argument('--rounds', type=int, default=5)
    o = a.parse_args()
    root = tempfile.mkdtemp(prefix='tolvar-copy-bench-')
    subjects = []
    try:
        subjects.append(Tolvar(os.path.abspath(o.tolvar), os.path.abspath(o.demo), root, o.files, 'a'))
        if o.other:
            subjects.append(Tolvar(os.path.abspath(o.other), os.path.abspath(o.demo), root, o.files, 'b'))
        if o.peer and shutil.which(o.peer):
            subjects.append(Peer(o.peer, root, o.files))
        times = {s.name: [] for s in subjects}
        for _ in range(o.rounds):
            for s in subjects:
                times[s.name].append(s.copy())
        with open('/proc/loadavg') as f:
            load = f.read().split()[0]
        print('copy of one file into a directory of %d, ms from Enter to the screen that shows it (load %s)' %
              (o.files, load))
        for name, v in times.items():
            print('  %-24s median %7.1f   all %s' % (name, statistics.median(v), ' '.join('%.1f' % x for x in v)))
    finally:
        for s in subjects:
            s.close()
        shutil.rmtree(root, ignore_errors=True)


main()
