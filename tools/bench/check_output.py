"""What the benchmark checks of every kestrail run it times: the replies against what the files
and the peers say (the file against its source, the listing against find, the search against
grep), and every run of a case against the first one.

Each check returns a list of faults (empty when the output is right); a fault is one line that
says what is wrong. Dates and times in the replies are the clock's and are set aside before
outputs are compared.
"""

import os
import re
import subprocess

BANNER = b"Kestrail V2.13A"
_STAMPS = re.compile(rb"\d\d-\d\d-\d{4}|\d\d:\d\d:\d\d")
_GRID_CELL = re.compile(rb"([A-Z0-9_\-!#$%&'()@^`{}~]{1,8}(?:\.[A-Z0-9_\-!#$%&'()@^`{}~]{1,3})?)"
                        rb" +(\d+) *")


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def without_stamps(data):
    """The output with every date and time of the clock put as "STAMP"."""
    return _STAMPS.sub(b"STAMP", data or b"")


def messages(out):
    """The reply messages of an outbound file: each a list of lines, "/EX" the last."""
    found, lines = [], []
    for line in out.split(b"\r\n"):
        lines.append(line)
        if line == b"/EX":
            found.append(lines)
            lines = []
    return found


def run_finished(work, requests=None):
    """The run ended as a clean run ends: no ERROR.LOG, the batch gone, and (when given) one
    activity log entry per request."""
    faults = []
    if os.path.exists(os.path.join(work, "ERROR.LOG")):
        faults.append("kestrail failed: ERROR.LOG in %s" % work)
    if os.path.exists(os.path.join(work, "MSGXCH.IN")):
        faults.append("the inbound batch is still in %s" % work)
    if requests is not None:
        log = read(os.path.join(work, "home", "KESTRAIL.LOG")) or b""
        entries = len(re.findall(rb"\*\* [^\r\n]* \*\*\r\n", log))
        if entries != requests:
            faults.append("the activity log holds %d entries for %d requests" % (entries, requests))
    return faults


# ---- the file request

def check_file_reply(out, source, name, trailer_lines):
    """One "Located" message that holds the source file's bytes exactly, then the full ending."""
    if out is None:
        return ["no outbound file"]
    head = b"\r\n".join([b"Located > " + name.encode(), b"Here is the file you requested"]) + b"\r\n"
    start = out.find(head)
    if start < 0:
        return ["no \"Located > %s\" message" % name]
    body = out[start + len(head):start + len(head) + len(source)]
    if body != source:
        at = next((i for i in range(min(len(body), len(source))) if body[i] != source[i]),
                  min(len(body), len(source)))
        return ["the reply differs from %s at byte %d of the file" % (name, at)]
    rest = out[start + len(head) + len(source):]
    ending = b"".join(line + b"\r\n" for line in trailer_lines)
    if not rest.startswith(ending) or not rest.endswith(BANNER + b"\r\n/EX\r\n"):
        return ["the reply of %s does not end with the static trailer, the rotating line and the "
                "trailer line" % name]
    return []


# ---- the listing

def listing_grid(out):
    """(name, size) of every file a listing reply names, over all its parts, and the count of
    files its notes say were left out."""
    cells, left_out = [], 0
    for message in messages(out):
        for line in message:
            note = re.match(rb"Note, (\d+) files? (?:was|were) not included", line)
            if note:
                left_out += int(note.group(1))
                continue
            matched = list(_GRID_CELL.finditer(line))
            if matched and b"".join(m.group(0) for m in matched) == line:
                cells += [(m.group(1).decode(), int(m.group(2))) for m in matched]
    return cells, left_out


def check_listing(out, files_dir, find_pattern, limit):
    """The names and sizes of a listing against find: every file of at most `limit` bytes that
    find matches is listed with its size, in name order, and the rest are counted as left out."""
    if out is None:
        return ["no outbound file"]
    found = subprocess.run(["find", files_dir, "-maxdepth", "1", "-type", "f", "-iname",
                            find_pattern, "-printf", "%f %s\n"], capture_output=True, text=True,
                           check=True).stdout.split("\n")
    files = sorted((name.upper(), int(size)) for name, size in
                   (line.split(" ") for line in found if line))
    want = [(name, size) for name, size in files if size <= limit]
    cells, left_out = listing_grid(out)
    faults = []
    if cells != want:
        faults.append("the listing names %d files, find %d of at most %d bytes (first difference: "
                      "%s)" % (len(cells), len(want), limit,
                               next(((a, b) for a, b in zip(cells, want) if a != b), "at the end")))
    if left_out != len(files) - len(want):
        faults.append("the listing leaves out %d files, find finds %d over the limit" %
                      (left_out, len(files) - len(want)))
    return faults


# ---- the index search

_grepped = {}  # what grep found, by word and files: a batch asks for the same words again


def grep_lines(word, index_files, case_blind=True):
    """The lines of the index files that hold `word`, file by file (LC_ALL=C grep -F)."""
    key = (word, tuple(index_files), case_blind)
    if key not in _grepped:
        _grepped[key] = _grep(word, index_files, case_blind)
    return _grepped[key]


def _grep(word, index_files, case_blind):
    lines = {}
    for path in index_files:
        result = subprocess.run(["grep", "-F"] + (["-i"] if case_blind else []) + ["-h", word, path],
                                capture_output=True, env={"LC_ALL": "C", "PATH": os.environ["PATH"]})
        lines[os.path.basename(path).upper()] = [l for l in result.stdout.split(b"\r\n") if l]
    return lines


def index_reply_lines(message_list):
    """The index lines an index search reply lists, file by file, over all its parts."""
    listed, current = {}, None
    for message in message_list:
        for line in message:
            section = re.match(rb"In Index (\S+) +Description ?$", line)
            if section:
                current = section.group(1).decode()
                listed.setdefault(current, [])
            elif current and line and not line.startswith(b"Continued ") and line != b"/EX":
                listed[current].append(line)
            elif not line:
                current = None
    return listed


def check_index_search(out_messages, word, index_files):
    """An index search reply against grep: a word grep finds nowhere gets the notice that
    nothing matched; else every file's lines, in file order, are the first of grep's (the
    reply may stop at the requester's size limit)."""
    want = grep_lines(word, index_files)
    text = b"\r\n".join(b"\r\n".join(m) for m in out_messages)
    if not any(want.values()):
        if b"found nothing matching your search criteria of " + word.encode() not in text:
            return ["grep finds %s nowhere, the reply does not say so" % word]
        return []
    listed = index_reply_lines(out_messages)
    faults = []
    for name, lines in listed.items():
        if lines != want.get(name, [])[:len(lines)]:
            faults.append("the lines listed from %s for %s are not grep's" % (name, word))
    if not listed:
        faults.append("grep finds %s, the reply lists no index" % word)
    return faults


# ---- the mixed batches

def as_sent(source):
    """A text file as a file reply sends it: a line that names its continuation goes out with a
    blank after it."""
    if source is None:
        return None
    lines = source.split(b"\r\n")
    return b"\r\n".join(line + b" " if b"CONTINUED" in line.upper() else line for line in lines)


def check_mixed(out, files_dir, trailer_lines):
    """Every reply of a mixed batch that can be checked against its files: each file sent holds
    its file's bytes, each index search holds grep's lines."""
    faults = []
    all_messages = messages(out or b"")
    if not all_messages:
        return ["no replies"]
    index_files = sorted(os.path.join(files_dir, n) for n in os.listdir(files_dir)
                         if n.upper().endswith(".IDX"))
    sent = set()
    i = 0
    while i < len(all_messages):
        message = all_messages[i]
        subject = message[1] if len(message) > 1 else b""
        located = re.match(rb"Located > (\S+)$", subject)
        if located:
            name = located.group(1).decode()
            source = as_sent(read(os.path.join(files_dir, name)))
            body = b"\r\n".join(message[3:]) + b"\r\n"
            if source is None or not body.startswith(source):
                faults.append("the reply of %s does not hold the file" % name)
            sent.add(name)
        search = re.match(rb"Re: MSGXCH > INDEX (\S+)$", subject, re.IGNORECASE)
        if search:
            parts = [message]
            while i + 1 < len(all_messages) and re.match(rb"Carvell # \d+ > ",
                                                          all_messages[i + 1][1]):
                i += 1
                parts.append(all_messages[i])
            faults += check_index_search(parts, search.group(1).decode().upper(), index_files)
        i += 1
    if not sent:
        faults.append("no file was sent")
    return faults[:10]
