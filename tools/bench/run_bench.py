#!/usr/bin/env python3
"""Times kestrail against its peers on the data of make_data.py and prints the table.

    run_bench.py KESTRAIL_BINARY BENCH_DIR [PEAK_MEMORY_WRAPPER]

Each case runs its two sides in alternation (one untimed warm-up run of each first, so the data
is in the page cache), each side as a whole process; a pair's ratio is kestrail's time over the
peer's, and the figure is the median of the pairwise ratios. Before every kestrail run the
working directory is reset outside the timed region: a fresh copy of the inbound batch, no
outbound, held or log files, the rotating trailer list as it was.

Every kestrail run is checked after it ends (outside the timed part): the run ended cleanly,
its replies say what the files and the peers say (check_output.py: the file request against its
source, the listing against find, the index searches against grep) and its outbound file is
the same, dates and times aside, as that of the first run of its case. A case whose output is
wrong is marked WRONG in the table, and the bench ends with status 1.

Each figure is the median of the pairwise ratios of wall time; the ratio of processor time
(user and system, from the child's resource usage) stands beside it.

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

import check_output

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
        self.faults = {}  # case label: what was wrong with its output
        self.reference = {}  # case label: the outbound file of its first run, stamps aside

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
            _, status, usage = os.wait4(pid, 0)
            seconds = time.perf_counter() - start
        finally:
            os.chdir(old)
            os.close(out)
            os.close(null)
        code = os.waitstatus_to_exitcode(status)
        if code not in exit_codes:
            sys.exit("benchmark run failed (%d): %s in %s" % (code, " ".join(argv), cwd))
        return Timing(seconds, usage.ru_utime + usage.ru_stime)

    def work(self, name):
        return os.path.join(self.top, name)

    def reset(self, work, batch):
        for pattern in ("*.OUT", "*.BAD", "ERROR.LOG", "MSGXCH.IN", "home/KESTRAIL.LOG"):
            for path in glob.glob(os.path.join(work, pattern)):
                os.remove(path)
        shutil.copyfile(os.path.join(work, "home", "ROTATE.PRISTINE"),
                        os.path.join(work, "home", "ROTATE.TRL"))
        shutil.copyfile(os.path.join(self.top, "batches", batch), os.path.join(work, "MSGXCH.IN"))

    def fault(self, label, faults):
        if faults:
            self.faults.setdefault(label, faults)
            print("  WRONG OUTPUT of %s: %s" % (label, "; ".join(faults[:3])), flush=True)

    def check(self, label, work, batch, check):
        """The checks of one run: a clean end, the case's own check, and the same outbound
        file (stamps aside) as the first run of the case."""
        faults = check_output.run_finished(work)
        out = check_output.read(os.path.join(work, "MSGXCH.OUT"))
        if not faults and check is not None:
            faults = check(work, out)
        outputs = outbound_files(work)
        if not faults:
            first = self.reference.setdefault(label, outputs)
            if outputs != first:
                faults = ["the outbound files differ from those of the first run of %s" % batch]
        self.fault(label, faults)

    def kestrail_side(self, work_name, batch, wrap=None, check=None, label=None):
        """A run of kestrail on `batch` in the working directory `work_name`, checked after it
        ends: `check(work, outbound bytes)` gives its faults. Runs with the same label must
        leave the same outbound files."""
        work = self.work(work_name)
        no_mux = {"KESTRAIL_MUX_DIR": os.path.join(work, ".no-mux")}
        label = label or "%s in %s" % (batch, work_name)

        def run():
            self.reset(work, batch)
            argv = (wrap or []) + [self.kestrail]
            result = self.spawn(argv, work, extra_env=no_mux)
            self.check(label, work, batch, check)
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
        """Runs first and second in alternation; returns the median ratios of wall and of
        processor time. The median times of both sides go to the notes under the table.
        warm_first, when given, warms the page cache for the first side instead of an untimed
        run of it (for a side that runs for minutes)."""
        (warm_first or first)()
        second()
        ratios, cpu_ratios, a_runs, b_runs, a_cpu, b_cpu = [], [], [], [], [], []
        for i in range(self.runs):
            a = first()
            b = second()
            a_runs.append(a.wall)
            b_runs.append(b.wall)
            a_cpu.append(a.cpu)
            b_cpu.append(b.cpu)
            ratios.append(a.wall / b.wall)
            cpu_ratios.append(a.cpu / b.cpu if b.cpu > 0 else float("inf"))
            print("  %-34s run %d: %8.4f s / %8.4f s = %6.2fx (cpu %.4f s / %.4f s)" % (
                label, i + 1, a.wall, b.wall, ratios[-1], a.cpu, b.cpu), flush=True)
        self.times.append("%s: %.3f s / %.3f s (processor %.3f s / %.3f s)" % (
            label, statistics.median(a_runs), statistics.median(b_runs),
            statistics.median(a_cpu), statistics.median(b_cpu)))
        return Ratio(statistics.median(ratios), statistics.median(cpu_ratios))


def outbound_files(work):
    """Every reply file a run leaves (the outbound file and the held ones), dates and times
    aside."""
    return {os.path.basename(path): check_output.without_stamps(check_output.read(path))
            for path in glob.glob(os.path.join(work, "*.OUT"))}


class Timing:
    """One whole-process run: its wall time and its processor time (user and system)."""

    def __init__(self, wall, cpu):
        self.wall = wall
        self.cpu = cpu


class Ratio:
    """A case's figure: the median ratios of wall and of processor time."""

    def __init__(self, wall, cpu):
        self.wall = wall
        self.cpu = cpu

    def text(self):
        return "%.2fx (cpu %.2fx)" % (self.wall, self.cpu)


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
    row = ("kestrail-report over a log of %s entries" % format(entries, ","), r.text(),
           "`wc -l LOG` plus `sort LOG | uniq -c`", "at most 1.0x", r.wall <= 1.0, None)
    return row, note


def syscall_counts(b, work_name, batch, requests, label):
    """System calls per request of one run under strace -c -f, and the four commonest."""
    strace = shutil.which("strace")
    if not strace:
        return None
    summary = os.path.join(b.top, "strace-mixed.txt")
    b.kestrail_side(work_name, batch, wrap=[strace, "-c", "-f", "-o", summary], label=label)()
    counts = {}
    with open(summary) as f:
        for line in f:
            fields = line.split()
            if len(fields) < 5 or not fields[0][0].isdigit() or fields[-1] == "total":
                continue
            counts[fields[-1]] = int(fields[3])
    per = sum(counts.values()) / requests
    top = sorted(counts.items(), key=lambda kv: -kv[1])[:4]
    return per, "%.1f (%s per request)" % (per, ", ".join(
        "%.1f %s" % (n / requests, name) for name, n in top))


def main():
    if len(sys.argv) not in (3, 4):
        usage()
    b = Bench(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else None)
    p = b.p
    rows = []  # (work, figure, peer, goal, passed, case label whose output is checked)
    notes = []
    requests = p["mixed_requests"]
    small, middle, big = requests
    load_before = os.getloadavg()
    area_files = os.path.join(b.work("area"), "files")
    trailer = [line.encode() for line in ("73 de the N0BBS sysop", "Files are updated every Sunday.")]

    def mixed_check(work_name):
        files = os.path.join(b.work(work_name), "files")
        return lambda work, out: check_output.check_mixed(out, files, trailer)

    def same_as(label):
        """Each reply file, stamps aside, begins with that of the first run of case `label`
        (or that one with it): the same replies, or those of a longer batch."""
        def check(work, out):
            mine = outbound_files(work)
            theirs = b.reference.get(label)
            if theirs is not None:
                if sorted(mine) != sorted(theirs):
                    return ["the reply files are not those of %s" % label]
                for name, data in mine.items():
                    if not data.startswith(theirs[name]) and not theirs[name].startswith(data):
                        return ["%s differs from that of %s" % (name, label)]
            return check_output.check_mixed(out, area_files, trailer)
        return check

    # 1. INDEX for a word found nowhere, against grep with and without letter case.
    print("INDEX XYZZY over %s of *.IDX" % human_bytes(p["index_bytes"]), flush=True)
    index_files = sorted(glob.glob(os.path.join(b.work("index"), "files", "*.IDX")))
    index_check = lambda work, out: check_output.check_index_search(
        check_output.messages(out or b""), "XYZZY", index_files)
    index_side = b.kestrail_side("index", "INDEX.IN", check=index_check, label="INDEX")
    for flags, peer, goal, limit in ((["-i"], "`LC_ALL=C grep -F -i -c WORD`", "at most 1.0x", 1.0),
                                     ([], "`LC_ALL=C grep -F -c WORD` (case-sensitive)",
                                      "at most 0.5x", 0.5)):
        r = b.pairs("INDEX vs grep %s" % " ".join(["-F"] + flags + ["-c"]), index_side,
                    b.peer_side([tool("grep"), "-F"] + flags + ["-c", "XYZZY"] + index_files,
                                b.work("index"), "grep", exit_codes=(1,)))
        rows.append(("INDEX for a word found nowhere, %s of *.IDX" % human_bytes(p["index_bytes"]),
                     r.text(), peer, goal, r.wall <= limit, "INDEX"))

    # 2. The mixed batch over the large area against the same batch over the 200 files.
    print("mixed batch of %d over 200 + %d files vs over 200 files" %
          (middle, p["extra_files"]), flush=True)
    area_label = "MIXED%d" % middle
    r = b.pairs("large area vs 200 files",
                b.kestrail_side("large", "MIXED%d.IN" % middle, check=same_as(area_label),
                                label="MIXED%d over the large area" % middle),
                b.kestrail_side("area", "MIXED%d.IN" % middle, check=mixed_check("area"),
                                label=area_label),
                warm_first=lambda: warm_directory(os.path.join(b.work("large"), "files")))
    rows.append(("a %s-request batch over the files directory plus %s extra files" %
                 (format(middle, ","), format(p["extra_files"], ",")), r.text(),
                 "the same batch over the 200-file directory", "at most 1.5x", r.wall <= 1.5,
                 ["MIXED%d over the large area" % middle, area_label]))

    # 3. A file request for a 50 MB text file, for several line lengths, against cat appending
    #    and against dd that syncs.
    figures, synced = {}, {}
    for length in p["big_line_lengths"]:
        print("file request for BIG%d.TXT (%s, lines of %d bytes)" %
              (length, human_bytes(p["big_bytes"]), length), flush=True)
        name = "BIG%d.TXT" % length
        big_file = os.path.join(b.work("bigfile"), "files", name)
        source = check_output.read(big_file)
        check = (lambda name, source: lambda work, out: check_output.check_file_reply(
            out, source, name, trailer))(name, source)
        side = b.kestrail_side("bigfile", "BIG%d.IN" % length, check=check, label=name)
        appended = os.path.join(b.top, "peer-cat.out")
        figures[length] = b.pairs("file request vs cat (%d)" % length, side, b.peer_side(
            [tool("sh"), "-c", 'rm -f "$1"; exec cat "$0" >> "$1"', big_file, appended],
            b.work("bigfile"), "cat"))
        synced[length] = b.pairs("file request vs dd (%d)" % length, side, b.peer_side(
            [tool("dd"), "if=" + big_file, "of=" + os.path.join(b.top, "peer-dd.out"), "bs=1M",
             "conv=fdatasync", "status=none"], b.work("bigfile"), "dd"))
    for table, peer, goal, limit in ((figures, "`cat FILE >> OUT`", "at most 1.5x", 1.5),
                                     (synced, "`dd if=FILE of=OUT bs=1M conv=fdatasync`",
                                      "at most 1.1x", 1.1)):
        worst = max(table, key=lambda n: table[n].wall)
        figure = "%.2fx to %.2fx (%.2fx for lines of %d bytes; cpu %.2fx)" % (
            min(r.wall for r in table.values()), table[worst].wall, table[worst].wall, worst,
            table[worst].cpu)
        notes.append("file request against %s by line length: " % peer + ", ".join(
            "%d bytes %s" % (n, table[n].text()) for n in sorted(table)))
        rows.append(("a file request for a %s text file" % human_bytes(p["big_bytes"]), figure,
                     peer, goal, table[worst].wall <= limit,
                     ["BIG%d.TXT" % n for n in p["big_line_lengths"]]))

    # 4. The listing W F00012*.* over the large area.
    print("W F00012*.* over %d files" % p["extra_files"], flush=True)
    large_files = os.path.join(b.work("large"), "files")
    listing_check = lambda work, out: check_output.check_listing(out, large_files, "F00012*", 1500)
    r = b.pairs("W F00012*.* vs find",
                b.kestrail_side("large", "LISTING.IN", check=listing_check, label="W F00012*.*"),
                b.peer_side([tool("find"), "files", "-maxdepth", "1", "-iname", "F00012*",
                             "-printf", "%s\\n"], b.work("large"), "find"))
    rows.append(("`W F00012*.*` over %s files" % format(p["extra_files"], ","), r.text(),
                 "`find DIR -maxdepth 1 -iname 'F00012*' -printf '%s\\n'`", "stay at most 1.0x",
                 r.wall <= 1.0, "W F00012*.*"))

    # 5. Ten times the requests: the smaller batch's replies begin the larger one's.
    print("mixed batch of %d vs %d requests" % (big, small), flush=True)
    small_label = "MIXED%d" % small
    r = b.pairs("%d vs %d requests" % (big, small),
                b.kestrail_side("area", "MIXED%d.IN" % big, check=same_as(small_label),
                                label="MIXED%d" % big),
                b.kestrail_side("area", "MIXED%d.IN" % small, check=mixed_check("area"),
                                label=small_label))
    rows.append(("%s vs %s requests" % (format(big, ","), format(small, ",")), r.text(),
                 "(linear)", "at most 10.2x", r.wall <= 10.2, ["MIXED%d" % big, small_label]))

    # 6. The batch made durable against the program's own run without syncs (eatmydata).
    eatmydata = shutil.which("eatmydata")
    durable = "a %s-request batch on the disk, durable" % format(middle, ",")
    if eatmydata:
        print("mixed batch of %d as shipped vs under eatmydata" % middle, flush=True)
        r = b.pairs("durable vs eatmydata",
                    b.kestrail_side("area", "MIXED%d.IN" % middle, check=same_as(area_label),
                                    label=area_label),
                    b.kestrail_side("area", "MIXED%d.IN" % middle, wrap=[eatmydata],
                                    check=same_as(area_label), label="%s without syncs" % area_label))
        rows.append((durable, r.text(), "the same run under `eatmydata` (no syncs)",
                     "at most 1.25x", r.wall <= 1.25, [area_label, "%s without syncs" % area_label]))
    else:
        rows.append((durable, "not measured (no eatmydata: apt-get install eatmydata)",
                     "the same run under `eatmydata`", "at most 1.25x", None, None))

    # 7. System calls per request of the mixed batch over the 200 files.
    print("system calls of the mixed batch of %d (strace -c -f)" % middle, flush=True)
    counted = syscall_counts(b, "area", "MIXED%d.IN" % middle, middle, area_label)
    if counted:
        rows.append(("system calls per request, mixed batch", counted[1], "", "at most 40",
                     counted[0] <= 40, area_label))
    else:
        rows.append(("system calls per request, mixed batch", "not measured (no strace)", "",
                     "at most 40", None, None))

    # 8. Peak memory: the index search, a large inbound file and a directory of a million files.
    print("peak memory of the index search, of a %s inbound file and of a batch over %s files" %
          (human_bytes(p["inbound_bytes"]), format(p["huge_files"], ",")), flush=True)
    work = "peak memory, %s index search and a %s inbound file" % (
        human_bytes(p["index_bytes"]), human_bytes(p["inbound_bytes"]))
    index_rss = b.peak_memory("index", "INDEX.IN")
    inbound_rss = b.peak_memory("area", "INBOUND.IN")
    b.kestrail_side("huge", "MIXED%d.IN" % small, check=same_as(small_label),
                    label="MIXED%d over %d files" % (small, p["huge_files"]))()
    huge_rss = b.peak_memory("huge", "MIXED%d.IN" % small)
    huge_work = "peak memory, a %s-request batch over %s files" % (
        format(small, ","), format(p["huge_files"] + 200, ","))
    if index_rss is None or inbound_rss is None or huge_rss is None:
        rows.append((work, "not measured (no kestrail_peak_memory)", "", "under 8 MB", None, None))
        rows.append((huge_work, "not measured", "", "at most 24 MB", None, None))
    else:
        rows.append((work, "%.1f MB and %.1f MB" % (index_rss / 1024, inbound_rss / 1024), "",
                     "under 8 MB", max(index_rss, inbound_rss) < 8 * 1024, "INDEX"))
        rows.append((huge_work, "%.1f MB (%.0f bytes a file)" % (
            huge_rss / 1024, (huge_rss - inbound_rss) * 1024 / p["huge_files"]), "",
            "at most 24 MB", huge_rss <= 24 * 1024,
            "MIXED%d over %d files" % (small, p["huge_files"])))

    # 9. kestrail-report over a long activity log.
    row, note = report_row(b, p)
    rows.append(row)
    notes.append(note)

    load_after = os.getloadavg()
    cores = os.cpu_count()
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True, cwd=os.path.dirname(os.path.abspath(__file__))).stdout.strip()
    lines = [
        "Kestrail benchmark, %s scale, %d runs per side, %d cores, load average %.1f before and "
        "%.1f after (1 minute), commit %s, %s" %
        (p["scale"], b.runs, cores, load_before[0], load_after[0], commit or "?",
         time.strftime("%Y-%m-%d")),
        "",
        "| work | now | peer | goal | |",
        "|---|---|---|---|---|",
    ]
    wrong = 0
    for work, figure, peer, goal, passed, checked in rows:
        labels = checked if isinstance(checked, list) else [checked] if checked else []
        if any(label in b.faults for label in labels):
            verdict = "WRONG OUTPUT"
            wrong += 1
        else:
            verdict = "n/a" if passed is None else ("PASS" if passed else "FAIL")
        lines.append("| %s | %s | %s | %s | %s |" % (work, figure, peer, goal, verdict))
    lines.append("")
    lines += ["Ratios: median of %d pairwise ratios of whole-process wall times, the ratio of "
              "processor time (user and system) beside it; MB of memory = 2^20 bytes (maximum "
              "resident set). Every kestrail output was checked: the file against its source, "
              "the listing against find, the index searches against grep, every run against "
              "the first of its case." % b.runs] + notes
    lines += ["", "Median times, kestrail / peer:"] + ["- " + t for t in b.times]
    for label, faults in b.faults.items():
        lines.append("- WRONG OUTPUT of %s: %s" % (label, "; ".join(faults)))
    text = "\n".join(lines) + "\n"
    with open(os.path.join(b.top, "results.md"), "w") as f:
        f.write(text)
    print()
    print(text, end="")
    if wrong or b.faults:
        sys.exit("make bench: %d case(s) gave a wrong output (see above)" % len(b.faults))


if __name__ == "__main__":
    main()
