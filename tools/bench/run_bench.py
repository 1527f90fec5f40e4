#!/usr/bin/env python3
"""Times kestrail against its peers on the data of make_data.py and prints the table.

    run_bench.py KESTRAIL_BINARY BENCH_DIR [PEAK_MEMORY_WRAPPER]

Each case runs its two sides in alternation (one untimed warm-up run of each first, so the data
is in the page cache), each side as a whole process; a pair's ratio is kestrail's time over the
peer's, and the figure is the median of the pairwise ratios. Before every kestrail run the
working directory is reset outside the timed region: a fresh copy of the inbound batch, no
outbound, held or log files, the rotating trailer list as it was.

Peak memory is the maximum resident set of kestrail started from the small wrapper
kestrail_peak_memory (bench/), apart from the timed runs: a child started from this runner
would report the runner's own size.

KESTRAIL_BENCH_RUNS (default 5, at least 5 for a figure to quote) sets the number of pairs.
The table also goes to BENCH_DIR/results.md.
"""

import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

TEST_NOW = "2026-12-21 14:05:07"


def usage():
    sys.exit(__doc__)


class Bench:
    def __init__(self, kestrail, top, wrapper):
        self.kestrail = os.path.abspath(kestrail)
        self.wrapper = os.path.abspath(wrapper) if wrapper else None
        self.top = os.path.abspath(top)
        with open(os.path.join(self.top, "parameters.json")) as f:
            self.p = json.load(f)
        self.runs = int(os.environ.get("KESTRAIL_BENCH_RUNS", "5"))
        if self.runs < 1:
            sys.exit("KESTRAIL_BENCH_RUNS must be at least 1")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", "/"),
            "LC_ALL": "C",
            "KESTRAIL_TEST_NOW": TEST_NOW,
        }
        self.times = []  # median times of the two sides of each case

    # ---- running one whole process

    def spawn(self, argv, cwd, out_path=None, extra_env=None, exit_codes=(0,)):
        """Runs argv in cwd with stdout to out_path (or /dev/null); returns its wall time."""
        full_env = dict(self.env)
        full_env.update(extra_env or {})
        out = os.open(out_path or os.devnull, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        null = os.open(os.devnull, os.O_RDWR)
        old = os.getcwd()
        os.chdir(cwd)
        try:
            start = time.perf_counter()
            pid = os.posix_spawn(argv[0], argv, full_env,
                                 file_actions=[(os.POSIX_SPAWN_DUP2, null, 0),
                                               (os.POSIX_SPAWN_DUP2, out, 1),
                                               (os.POSIX_SPAWN_DUP2, null, 2)])
            _, status = os.waitpid(pid, 0)
            seconds = time.perf_counter() - start
        finally:
            os.chdir(old)
            os.close(out)
            os.close(null)
        code = os.waitstatus_to_exitcode(status)
        if code not in exit_codes:
            sys.exit("benchmark run failed (%d): %s in %s" % (code, " ".join(argv), cwd))
        return seconds

    def work(self, name):
        return os.path.join(self.top, name)

    def reset(self, work, batch):
        for pattern in ("*.OUT", "*.BAD", "ERROR.LOG", "MSGXCH.IN", "home/KESTRAIL.LOG"):
            for path in glob.glob(os.path.join(work, pattern)):
                os.remove(path)
        shutil.copyfile(os.path.join(work, "home", "ROTATE.PRISTINE"),
                        os.path.join(work, "home", "ROTATE.TRL"))
        shutil.copyfile(os.path.join(self.top, "batches", batch), os.path.join(work, "MSGXCH.IN"))

    def check(self, work, batch):
        if os.path.exists(os.path.join(work, "ERROR.LOG")):
            sys.exit("kestrail failed on %s in %s: see ERROR.LOG there" % (batch, work))
        if os.path.exists(os.path.join(work, "MSGXCH.IN")):
            sys.exit("kestrail left the inbound batch %s in %s" % (batch, work))

    def kestrail_side(self, work_name, batch, wrap=None):
        work = self.work(work_name)
        no_mux = {"KESTRAIL_MUX_DIR": os.path.join(work, ".no-mux")}

        def run():
            self.reset(work, batch)
            argv = (wrap or []) + [self.kestrail]
            result = self.spawn(argv, work, extra_env=no_mux)
            self.check(work, batch)
            return result
        return run

    def peak_memory(self, work_name, batch):
        """kestrail's maximum resident set in KiB on batch, or None without the wrapper."""
        if not self.wrapper or not os.access(self.wrapper, os.X_OK):
            return None
        report = os.path.join(self.top, "peak-memory.txt")
        self.kestrail_side(work_name, batch, wrap=[self.wrapper, report])()
        with open(report) as f:
            return int(f.read())

    def peer_side(self, argv, cwd, out_name, exit_codes=(0,)):
        out = os.path.join(self.top, "peer-" + out_name + ".out")
        return lambda: self.spawn(argv, cwd, out_path=out, exit_codes=exit_codes)

    def pairs(self, label, first, second, warm_first=None):
        """Runs first and second in alternation; returns the median ratio. The median times of
        both sides go to the notes under the table. warm_first, when given, warms the page cache
        for the first side instead of an untimed run of it (for a side that runs for minutes)."""
        (warm_first or first)()
        second()
        ratios, a_runs, b_runs = [], [], []
        for i in range(self.runs):
            a = first()
            b = second()
            a_runs.append(a)
            b_runs.append(b)
            ratios.append(a / b)
            print("  %-34s run %d: %8.4f s / %8.4f s = %6.2fx" % (label, i + 1, a, b,
                                                                  ratios[-1]), flush=True)
        self.times.append("%s: %.3f s / %.3f s" % (label, statistics.median(a_runs),
                                                   statistics.median(b_runs)))
        return statistics.median(ratios)


def warm_directory(files):
    """Reads every file of a directory once, so that its entries and contents are cached."""
    for entry in os.scandir(files):
        with open(entry.path, "rb") as f:
            while f.read(1 << 20):
                pass


def tool(name):
    path = shutil.which(name)
    if not path:
        sys.exit("benchmark peer %s not found" % name)
    return path


def human_bytes(n):
    if n >= 1e9:
        return "%g GB" % (n / 1e9)
    return "%g MB" % (n / 1e6) if n >= 1e6 else "%g KB" % (n / 1e3)


def report_row(b, p):
    """kestrail-report over the activity log of report_entries entries, against what the
    sysop would run instead: `wc -l` and `sort | uniq -c` over the log (LC_ALL=C)."""
    entries = p["report_entries"]
    print("kestrail-report over %s log entries vs wc -l + sort | uniq -c" % format(entries, ","),
          flush=True)
    report = os.path.join(os.path.dirname(b.kestrail), "kestrail-report")
    work = b.work("report")
    log = os.path.join("home", "KESTRAIL.LOG")
    peer = [tool("sh"), "-c", 'wc -l "$0" && sort "$0" | uniq -c', log]
    r = b.pairs("report vs wc + sort | uniq -c", b.peer_side([report], work, "report"),
                b.peer_side(peer, work, "sort"))
    note = "kestrail-report: %s bytes of log" % format(os.path.getsize(os.path.join(work, log)), ",")
    if b.wrapper and os.access(b.wrapper, os.X_OK):
        rss = os.path.join(b.top, "peak-memory-report.txt")
        b.spawn([b.wrapper, rss, report], work)
        with open(rss) as f:
            note += ", peak memory %.1f MB" % (int(f.read()) / 1024)
    row = ("kestrail-report over a log of %s entries" % format(entries, ","), "%.2fx" % r,
           "`wc -l LOG` plus `sort LOG | uniq -c`", "at most 1.0x", r <= 1.0)
    return row, note


def main():
    if len(sys.argv) not in (3, 4):
        usage()
    b = Bench(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else None)
    p = b.p
    rows = []  # (work, figure, peer, goal, passed)
    notes = []
    requests = p["mixed_requests"]
    small, middle, big = requests

    def ratio_text(r):
        return "%.2fx" % r

    # 1. INDEX for a word found nowhere.
    print("INDEX XYZZY over %s of *.IDX" % human_bytes(p["index_bytes"]), flush=True)
    index_files = sorted(glob.glob(os.path.join(b.work("index"), "files", "*.IDX")))
    r = b.pairs("INDEX vs grep", b.kestrail_side("index", "INDEX.IN"),
                b.peer_side([tool("grep"), "-F", "-i", "-c", "XYZZY"] + index_files,
                            b.work("index"), "grep", exit_codes=(1,)))
    rows.append(("INDEX for a word found nowhere, %s of *.IDX" % human_bytes(p["index_bytes"]),
                 ratio_text(r), "`LC_ALL=C grep -F -i -c WORD`", "at most 1.0x", r <= 1.0))

    # 2. The mixed batch over the large area against the same batch over the 200 files.
    print("mixed batch of %d over 200 + %d files vs over 200 files" %
          (middle, p["extra_files"]), flush=True)
    r = b.pairs("large area vs 200 files", b.kestrail_side("large", "MIXED%d.IN" % middle),
                b.kestrail_side("area", "MIXED%d.IN" % middle),
                warm_first=lambda: warm_directory(os.path.join(b.work("large"), "files")))
    rows.append(("a %s-request batch over the files directory plus %s extra files" %
                 (format(middle, ","), format(p["extra_files"], ",")), ratio_text(r),
                 "the same batch over the 200-file directory", "at most 1.5x", r <= 1.5))

    # 3. A file request for a 50 MB text file, for several line lengths.
    figures = {}
    for length in p["big_line_lengths"]:
        print("file request for BIG%d.TXT (%s, lines of %d bytes)" %
              (length, human_bytes(p["big_bytes"]), length), flush=True)
        big_file = os.path.join(b.work("bigfile"), "files", "BIG%d.TXT" % length)
        r = b.pairs("file request vs cat (%d)" % length,
                    b.kestrail_side("bigfile", "BIG%d.IN" % length),
                    b.peer_side([tool("cat"), big_file], b.work("bigfile"), "cat"))
        figures[length] = r
    worst = max(figures, key=figures.get)
    figure = "%.2fx to %.2fx (%.2fx for lines of %d bytes)" % (
        min(figures.values()), figures[worst], figures[worst], worst)
    notes.append("file request by line length: " +
                 ", ".join("%d bytes %.2fx" % (n, figures[n]) for n in sorted(figures)))
    rows.append(("a file request for a %s text file" % human_bytes(p["big_bytes"]), figure,
                 "`cat FILE > OUT`", "at most 1.5x", figures[worst] <= 1.5))

    # 4. The listing W F00012*.* over the large area.
    print("W F00012*.* over %d files" % p["extra_files"], flush=True)
    r = b.pairs("W F00012*.* vs find", b.kestrail_side("large", "LISTING.IN"),
                b.peer_side([tool("find"), "files", "-maxdepth", "1", "-iname", "F00012*",
                             "-printf", "%s\\n"], b.work("large"), "find"))
    rows.append(("`W F00012*.*` over %s files" % format(p["extra_files"], ","), ratio_text(r),
                 "`find DIR -maxdepth 1 -iname 'F00012*' -printf '%s\\n'`", "stay at most 1.0x",
                 r <= 1.0))

    # 5. Ten times the requests.
    print("mixed batch of %d vs %d requests" % (big, small), flush=True)
    r = b.pairs("%d vs %d requests" % (big, small),
                b.kestrail_side("area", "MIXED%d.IN" % big),
                b.kestrail_side("area", "MIXED%d.IN" % small))
    rows.append(("%s vs %s requests" % (format(big, ","), format(small, ",")), ratio_text(r),
                 "(linear)", "at most 10.5x", r <= 10.5))

    # 6. System calls per request of the mixed batch over the 200 files.
    strace = shutil.which("strace")
    if strace:
        print("system calls of the mixed batch of %d (strace -c -f)" % middle, flush=True)
        summary = os.path.join(b.top, "strace-mixed.txt")
        b.kestrail_side("area", "MIXED%d.IN" % middle,
                        wrap=[strace, "-c", "-f", "-o", summary])()
        counts = {}
        with open(summary) as f:
            for line in f:
                fields = line.split()
                if len(fields) < 5 or not fields[0][0].isdigit() or fields[-1] == "total":
                    continue
                counts[fields[-1]] = int(fields[3])
        per = sum(counts.values()) / middle
        top = sorted(counts.items(), key=lambda kv: -kv[1])[:4]
        figure = "%.0f (%s per request)" % (per, ", ".join(
            "%.0f %s" % (n / middle, name) for name, n in top))
        rows.append(("system calls per request, mixed batch", figure, "", "at most 60", per <= 60))
    else:
        rows.append(("system calls per request, mixed batch", "not measured (no strace)", "",
                     "at most 60", None))

    # 7. Peak memory: the index search above and a large inbound file.
    print("peak memory of the index search and of a %s inbound file" %
          human_bytes(p["inbound_bytes"]), flush=True)
    work = "peak memory, %s index search and a %s inbound file" % (
        human_bytes(p["index_bytes"]), human_bytes(p["inbound_bytes"]))
    index_rss = b.peak_memory("index", "INDEX.IN")
    inbound_rss = b.peak_memory("area", "INBOUND.IN")
    if index_rss is None or inbound_rss is None:
        rows.append((work, "not measured (no kestrail_peak_memory)", "", "under 8 MB", None))
    else:
        rows.append((work, "%.1f MB and %.1f MB" % (index_rss / 1024, inbound_rss / 1024), "",
                     "under 8 MB", max(index_rss, inbound_rss) < 8 * 1024))

    # 8. kestrail-report over a long activity log.
    row, note = report_row(b, p)
    rows.append(row)
    notes.append(note)

    cores = os.cpu_count()
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True, cwd=os.path.dirname(os.path.abspath(__file__))).stdout.strip()
    lines = [
        "Kestrail benchmark, %s scale, %d runs per side, %d cores, commit %s, %s" %
        (p["scale"], b.runs, cores, commit or "?", time.strftime("%Y-%m-%d")),
        "",
        "| work | now | peer | goal | |",
        "|---|---|---|---|---|",
    ]
    for work, figure, peer, goal, passed in rows:
        verdict = "n/a" if passed is None else ("PASS" if passed else "FAIL")
        lines.append("| %s | %s | %s | %s | %s |" % (work, figure, peer, goal, verdict))
    lines.append("")
    lines += ["Ratios: median of %d pairwise ratios of whole-process times; MB of memory = 2^20 "
              "bytes (maximum resident set)." % b.runs] + notes
    lines += ["", "Median times, kestrail / peer:"] + ["- " + t for t in b.times]
    text = "\n".join(lines) + "\n"
    with open(os.path.join(b.top, "results.md"), "w") as f:
        f.write(text)
    print()
    print(text, end="")


if __name__ == "__main__":
    main()
