#!/usr/bin/env python3
"""Lays out the benchmark working directories under build/bench.

Everything is made from a fixed seed, so two runs give the same bytes. A data set is made again
only when its stamp (the parameters it was made with) differs from what is asked for; the small
parts of a working directory (KESTRAIL.CFG, CARVELL.CFG, the home files, the inbound batches)
are always written anew, which takes no time.

Layout (DIR is build/bench, or the first argument):
  DIR/area/    the 200-file files directory with its working directory
  DIR/large/   the same 200 files (hard links) plus the extra files F0000000.DAT ...
  DIR/huge/    the same 200 files (hard links) plus a million empty files G0000000.DAT ...,
               for the peak memory of a run over a very large directory
  DIR/index/   a files directory holding nothing but the 1 GB of catalogue indexes
  DIR/bigfile/ the 50 MB text files for the file request
  DIR/batches/ the inbound batches, copied into a working directory before each run
  DIR/report/  the 200 files (hard links) with an activity log of a million entries and an
               ERROR.LOG, for kestrail-report

KESTRAIL_BENCH_SCALE=small makes everything about ten times smaller, for a quick check.
"""

import datetime
import json
import os
import shutil
import sys

GENERATOR_VERSION = 1

FULL = {
    "index_bytes": 1_000_000_000,
    "index_files": 16,
    "extra_files": 100_000,
    "huge_files": 1_000_000,
    "big_bytes": 50_000_000,
    "big_line_lengths": [55, 250, 4000],
    "mixed_requests": [1000, 2000, 10000],
    "inbound_bytes": 100_000_000,
    "inbound_messages": 1000,
    "report_entries": 1_000_000,
}
SMALL = {
    "index_bytes": 64_000_000,
    "index_files": 4,
    "extra_files": 10_000,
    "huge_files": 100_000,
    "big_bytes": 5_000_000,
    "big_line_lengths": [55, 250, 4000],
    "mixed_requests": [100, 200, 1000],
    "inbound_bytes": 10_000_000,
    "inbound_messages": 100,
    "report_entries": 100_000,
}


def scale_parameters():
    scale = os.environ.get("KESTRAIL_BENCH_SCALE", "full")
    if scale not in ("full", "small"):
        sys.exit("KESTRAIL_BENCH_SCALE must be full or small, not " + scale)
    return scale, dict(FULL if scale == "full" else SMALL)


class Rng:
    """A 64-bit xorshift generator: the same numbers on every Python version."""

    def __init__(self, seed):
        self.state = (seed * 0x9E3779B97F4A7C15 + 1) & 0xFFFFFFFFFFFFFFFF

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFFFFFFFFFF
        x ^= x >> 7
        x ^= (x << 17) & 0xFFFFFFFFFFFFFFFF
        self.state = x
        return x

    def below(self, n):
        return self.next() % n

    def pick(self, items):
        return items[self.below(len(items))]


WORDS = (
    "ANTENNA BEAM DIPOLE YAGI VERTICAL LOOP FILTER LOW PASS HIGH BAND NOTCH MODEM PACKET BAUD "
    "TERMINAL PROGRAM DRIVER NOTES GUIDE MANUAL SCHEMATIC CIRCUIT POWER SUPPLY AMPLIFIER "
    "RECEIVER TRANSMITTER TUNER MATCHING BALUN COAX LADDER LINE FEED GROUND RADIAL TOWER ROTOR "
    "QSL CARD CONTEST LOG DXCC AWARD FIELD DAY NET EMERGENCY TRAFFIC RTTY SSTV FAX PSK CW KEYER "
    "PADDLE MORSE CODE PRACTICE LICENSE EXAM QUESTIONS THEORY RULES REPEATER SIMPLEX DUPLEX "
    "SATELLITE ORBIT TRACKING GRID SQUARE PROPAGATION SUNSPOT IONOSPHERE METEOR SCATTER "
    "BATTERY SOLAR PORTABLE MOBILE INSTALLATION NOISE INTERFERENCE CHOKE FERRITE TOROID "
    "CRYSTAL OSCILLATOR MIXER DETECTOR AUDIO SPEAKER MICROPHONE HEADSET CABLE CONNECTOR PL259 "
    "BNC SMA FREQUENCY COUNTER METER BRIDGE SWR DUMMY LOAD ATTENUATOR PREAMP CONVERTER"
).split()
LOWER_WORDS = "for and the with of on a in to by from".split()

# The 200 files of the area: (name prefix, count, kind).
AREA_GROUPS = [
    ("ANT", 12, "text"), ("BEAM", 12, "text"), ("DIPOLE", 12, "text"), ("FILTER", 12, "text"),
    ("MODEM", 12, "text"), ("PACKET", 12, "text"), ("QSL", 12, "text"), ("RTTY", 12, "text"),
    ("SSTV", 12, "text"), ("TS4", 12, "text"), ("ARC", 40, "zip"), ("DOC", 27, "doc"),
]
CATALOGUES = 10


def area_names():
    names = []
    for prefix, count, kind in AREA_GROUPS:
        width = 8 - len(prefix)
        for i in range(count):
            number = str(i + 1).zfill(min(2, width))
            ext = {"text": "TXT", "zip": "ZIP", "doc": "DOC"}[kind]
            names.append((prefix + number + "." + ext, kind))
    return names


def description(rng):
    words = [rng.pick(WORDS) for _ in range(2 + rng.below(6))]
    if rng.below(3) == 0:
        words.insert(1 + rng.below(len(words) - 1), rng.pick(LOWER_WORDS))
    if rng.below(4) == 0:
        words = [w.capitalize() for w in words]
    return " ".join(words)


def text_lines(rng, count):
    lines = []
    for _ in range(count):
        lines.append(" ".join(
            rng.pick(WORDS).lower() if rng.below(2) else rng.pick(WORDS)
            for _ in range(3 + rng.below(10))))
    return lines


def crlf(lines):
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read_stamp(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def file_count(files):
    try:
        return len(os.listdir(files))
    except OSError:
        return -1


def dataset(stamp_path, files, parameters, make):
    """Runs `make` unless the stamp says the data set was made with these parameters (and its
    files directory still holds as many files as then)."""
    wanted = {"version": GENERATOR_VERSION, **parameters}
    stamp = read_stamp(stamp_path)
    if stamp is not None and stamp.pop("files", None) == file_count(files) and stamp == wanted:
        return False
    if os.path.exists(stamp_path):
        os.remove(stamp_path)
    make()
    with open(stamp_path, "w") as f:
        json.dump({**wanted, "files": file_count(files)}, f)
    return True


def fresh_dir(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    os.makedirs(path)


def make_area(files):
    fresh_dir(files)
    rng = Rng(1)
    names = area_names()
    for name, kind in names:
        if kind == "text":
            data = crlf(text_lines(rng, 3 + rng.below(120)))
        elif kind == "zip":
            size = 500 + rng.below(30000)
            data = bytes(rng.below(256) for _ in range(size))
        else:
            data = crlf(["Document " + name] + text_lines(rng, 5 + rng.below(30)))
        write_file(os.path.join(files, name), data)
    # A chain of three files that name their successors.
    write_file(os.path.join(files, "PART1.TXT"),
               crlf(text_lines(rng, 40) + ["*** CONTINUED IN PART2.TXT ***"]))
    write_file(os.path.join(files, "PART2.TXT"),
               crlf(text_lines(rng, 40) + ["*** CONTINUED IN PART3.TXT ***"]))
    write_file(os.path.join(files, "PART3.TXT"), crlf(text_lines(rng, 40)))
    listed = [n for n, _ in names] + ["PART1.TXT", "PART2.TXT", "PART3.TXT"]
    for c in range(CATALOGUES):
        lines = ["%-12s  %s" % (rng.pick(listed), description(rng)) for _ in range(150)]
        write_file(os.path.join(files, "CAT%02d.IDX" % c), crlf(lines))
    count = len(os.listdir(files))
    assert count == 200, count


def make_large(area_files, files, extra):
    fresh_dir(files)
    for name in sorted(os.listdir(area_files)):
        os.link(os.path.join(area_files, name), os.path.join(files, name))
    rng = Rng(2)
    filler = b"".join(b"%08d extra file of the large area\r\n" % i for i in range(40))
    for i in range(extra):
        size = 1 + rng.below(1000)
        write_file(os.path.join(files, "F%07d.DAT" % i), filler[:size])


def make_huge(area_files, files, count):
    """Empty files take no blocks: only the directory and the inodes grow."""
    fresh_dir(files)
    for name in sorted(os.listdir(area_files)):
        os.link(os.path.join(area_files, name), os.path.join(files, name))
    for i in range(count):
        os.close(os.open(os.path.join(files, "G%07d.DAT" % i), os.O_WRONLY | os.O_CREAT, 0o644))


def make_index(files, total, count):
    fresh_dir(files)
    rng = Rng(3)
    listed = [n for n, _ in area_names()]
    pool = crlf(["%-12s  %s" % (rng.pick(listed), description(rng)) for _ in range(100_000)])
    each = total // count
    for c in range(count):
        # Each file starts at another line of the pool, so no two files are the same.
        start = pool.index(b"\r\n", (c * 977_777) % len(pool)) + 2
        chunk = pool[start:] + pool[:start]
        data = bytearray()
        while len(data) < each:
            data += chunk
        cut = data.rindex(b"\r\n", 0, each) + 2
        write_file(os.path.join(files, "IDX%02d.IDX" % c), bytes(data[:cut]))


def make_bigfiles(files, total, line_lengths):
    fresh_dir(files)
    rng = Rng(4)
    for length in line_lengths:
        lines = []
        for _ in range(2000):
            words = []
            used = 0
            while used < length - 2:
                word = rng.pick(WORDS).lower() if rng.below(2) else rng.pick(WORDS)
                words.append(word)
                used += len(word) + 1
            lines.append(" ".join(words)[: length - 2].ljust(length - 2))
        block = crlf(lines)
        data = (block * (total // len(block) + 1))[: total - total % length]
        write_file(os.path.join(files, "BIG%d.TXT" % length), data)


# The requests of the mixed batch, taken in turn.
MIXED_SUBJECTS = [
    "HELP", "I", "", "ANT03.TXT", "BEAM02.TXT MODEM07.TXT", "NOSUCH.TXT", "PART1.TXT",
    "INDEX ANTENNA", "INDEX XYZZY", "W ANT*.TXT", "W ARC*.ZIP", "W FILTER*.* LOW PASS",
    "L MODEM0?.TXT", "W", "INDEX QSL*.TXT CARD", "WHAT PACKET*.*", "info", "dipole05.txt",
    "INDEX modem", "LIST TS4*.*",
]
CALLS = ["K1ABC", "N2XYZ", "W3DEF", "KB4GHI", "AA5JK", "N6LMN", "W7OPQ", "KC8RST", "WB9UVW",
         "K0XYZ"]
HOMES = ["N0BBS.#NOCAL.CA.USA.NA", "K2BBS.#WNY.NY.USA.NA", "W3BBS.#EPA.PA.USA.NA",
         "VE3BBS.#TOR.ON.CAN.NA", None]


def message(number, subject, body_lines):
    call = CALLS[number % len(CALLS)]
    home = HOMES[(number // len(CALLS)) % len(HOMES)]
    lines = ["SP MSGXCH < %s $B%07d$" % (call, number), subject]
    if home:
        lines += ["R:261222/1600Z @:N1HUB.#NOCAL.CA.USA.NA", "R:261222/1555Z @:" + home]
    lines += [""] + body_lines + ["/EX"]
    return lines


def mixed_batch(requests):
    lines = []
    for n in range(requests):
        lines += message(n, MIXED_SUBJECTS[n % len(MIXED_SUBJECTS)], ["Please send it, 73."])
    return crlf(lines)


def write_batches(batches, p):
    os.makedirs(batches, exist_ok=True)
    for requests in p["mixed_requests"]:
        write_file(os.path.join(batches, "MIXED%d.IN" % requests), mixed_batch(requests))
    write_file(os.path.join(batches, "INDEX.IN"), crlf(message(0, "INDEX XYZZY", [])))
    write_file(os.path.join(batches, "LISTING.IN"), crlf(message(0, "W F00012*.*", [])))
    for length in p["big_line_lengths"]:
        write_file(os.path.join(batches, "BIG%d.IN" % length),
                   crlf(message(0, "BIG%d.TXT" % length, [])))
    # The large inbound file: a mixed batch whose messages carry long bodies.
    rng = Rng(5)
    body = text_lines(rng, 4000)
    per_message = p["inbound_bytes"] // p["inbound_messages"]
    lines = []
    size = 0
    for n in range(p["inbound_messages"]):
        head = message(n, MIXED_SUBJECTS[n % len(MIXED_SUBJECTS)], [])
        taken = []
        length = 0
        i = n
        while length < per_message:
            line = body[i % len(body)]
            taken.append(line)
            length += len(line) + 2
            i += 1
        lines += head[:-1] + taken + head[-1:]
        size += length
    write_file(os.path.join(batches, "INBOUND.IN"), crlf(lines))


# What the activity log of the report's data holds: subjects with the status the batch logs.
REPORT_SUBJECTS = [(subject.upper(), "OK") for subject in MIXED_SUBJECTS if subject not in ("", "W")]
REPORT_SUBJECTS += [("", "Blank Subject"), ("W", "Search too broad "), ("W NEW*.*", "None found ")]


def make_report(work, area_files, entries):
    """The files directory (links to the area's files), home/KESTRAIL.LOG with `entries`
    entries over a year from 500 requesters, and an ERROR.LOG of 100 failed runs."""
    files = os.path.join(work, "files")
    fresh_dir(files)
    for name in sorted(os.listdir(area_files)):
        os.link(os.path.join(area_files, name), os.path.join(files, name))
    rng = Rng(6)
    first = datetime.date(2026, 1, 1)
    separator = "-" * 66
    lines = ["SP N0BBS < KS0RV", "KESTRAIL log >01-01-2026 00:00:00", ""]
    for n in range(entries):
        day = first + datetime.timedelta(days=n * 365 // entries)
        seconds = rng.below(86400)
        call = "%s%02d" % (CALLS[n % len(CALLS)], rng.below(50))
        home = HOMES[rng.below(len(HOMES))]
        if rng.below(8) == 0:
            subject, status = "MISS%04d.TXT" % rng.below(2000), "OK"
        else:
            subject, status = REPORT_SUBJECTS[rng.below(len(REPORT_SUBJECTS))]
        lines.append("%s %02d:%02d:%02d  %s %s ** %s **" % (
            day.strftime("%m-%d-%Y"), seconds // 3600, seconds // 60 % 60, seconds % 60,
            call + "@" + home if home else call, subject, status))
        lines.append(separator)
    write_file(os.path.join(work, "home", "KESTRAIL.LOG"), crlf(lines))
    errors = []
    for n in range(100):
        errors += ["*** Kestrail *** Execution error # %d" % (61, 53, 75)[n % 3], "",
                   lines[3 + 2 * rng.below(entries)] if n % 4 else "",
                   "Last file opened " + ("MSGXCH.OUT", "FILES/ANT03.TXT")[n % 2], separator]
    write_file(os.path.join(work, "ERROR.LOG"), crlf(errors))


KESTRAIL_CFG = ["N0BBS", "KS0RV", "FILES/", "HOME/", "1500", "2000"]
CARVELL_CFG = [
    "; route table of the benchmark BBS",
    "; pattern        split  options",
    "N0BBS.           3000",
    "#WNY.NY.USA.NA   800    *2",
    "VE3BBS.          1500   *20",
    "LOCAL            1200   HOLD",
]
REP = ["Welcome to the N0BBS file server.", "",
       "Send a personal message to MSGXCH @ N0BBS; the subject is your request:",
       "  H or HELP         this text", "  INDEX word        search the catalogue indexes",
       "  W pattern [words] list the files that match a pattern",
       "  FILE.TXT ...      send up to seven files by name"]
TRAILER = ["73 de the N0BBS sysop", "Files are updated every Sunday."]
ROTATE = ["1 Rotate count", "Field Day is on the last weekend of June.",
          "The 2 m net meets Tuesdays at 20:00 local time.",
          "Remember: always identify your station.", "QSL cards go out monthly."]


def write_work_dir(work):
    """The small files of a working directory; the files directory is made by its data set."""
    os.makedirs(os.path.join(work, "home"), exist_ok=True)
    write_file(os.path.join(work, "KESTRAIL.CFG"), crlf(KESTRAIL_CFG))
    write_file(os.path.join(work, "CARVELL.CFG"), crlf(CARVELL_CFG))
    write_file(os.path.join(work, "home", "KESTRAIL.REP"), crlf(REP))
    write_file(os.path.join(work, "home", "KESTRAIL.TRL"), crlf(TRAILER))
    write_file(os.path.join(work, "home", "ROTATE.PRISTINE"), crlf(ROTATE))


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join("build", "bench")
    scale, p = scale_parameters()
    os.makedirs(top, exist_ok=True)
    area = os.path.join(top, "area", "files")
    for work in ("area", "large", "huge", "index", "bigfile", "report"):
        write_work_dir(os.path.join(top, work))
    made = []
    large = os.path.join(top, "large", "files")
    index = os.path.join(top, "index", "files")
    bigfile = os.path.join(top, "bigfile", "files")
    if dataset(os.path.join(top, "area.stamp"), area, {}, lambda: make_area(area)):
        made.append("area")
        # The large area and the report's files link the area's files: they follow a new area.
        for stamp in ("large.stamp", "huge.stamp", "report.stamp"):
            if os.path.exists(os.path.join(top, stamp)):
                os.remove(os.path.join(top, stamp))
    if dataset(os.path.join(top, "large.stamp"), large, {"extra_files": p["extra_files"]},
               lambda: make_large(area, large, p["extra_files"])):
        made.append("large")
    huge = os.path.join(top, "huge", "files")
    if dataset(os.path.join(top, "huge.stamp"), huge, {"huge_files": p["huge_files"]},
               lambda: make_huge(area, huge, p["huge_files"])):
        made.append("huge")
    if dataset(os.path.join(top, "index.stamp"), index,
               {"index_bytes": p["index_bytes"], "index_files": p["index_files"]},
               lambda: make_index(index, p["index_bytes"], p["index_files"])):
        made.append("index")
    if dataset(os.path.join(top, "bigfile.stamp"), bigfile,
               {"big_bytes": p["big_bytes"], "big_line_lengths": p["big_line_lengths"]},
               lambda: make_bigfiles(bigfile, p["big_bytes"], p["big_line_lengths"])):
        made.append("bigfile")
    report = os.path.join(top, "report")
    if dataset(os.path.join(top, "report.stamp"), os.path.join(report, "home"),
               {"report_entries": p["report_entries"]},
               lambda: make_report(report, area, p["report_entries"])):
        made.append("report")
    write_batches(os.path.join(top, "batches"), p)
    with open(os.path.join(top, "parameters.json"), "w") as f:
        json.dump({"scale": scale, **p}, f)
    print("bench data in %s (%s scale)%s" %
          (top, scale, "; made " + ", ".join(made) if made else "; reused"))


if __name__ == "__main__":
    main()
