#!/usr/bin/env python3
"""Round trip through a real LinFBB (Debian package fbb, daemon xfbbd).

Lays out a throw-away BBS and a Kestrail working directory in a temporary directory, with
kestrail-fbb as FBB's per-message server MSGXCH, imports four requests into FBB (help, a file
with a continuation chain, an index search, help with an 80-character subject), lets FBB hand
each to kestrail-fbb, and checks through FBB itself that every reply arrived in its message base
with the exact subject and body: the listing over FBB's telnet port on 127.0.0.1, FBB's message
index and its message files.

Then users logged in over the telnet port write their requests on the BBS itself: one is
answered at its own BBS address although CARVELL.CFG holds LOCAL replies; kestrail-fbb is
killed (SIGKILL) while it writes a large reply; a request comes while another program holds
FBB's import lock; one comes while KESTRAIL.CFG is missing; the last one finds everything
mended. The spool answers the waiting requests before it, and FBB's message base must then hold
exactly one whole reply for every request. Then stops xfbbd by its process id.

    fbb_round_trip.py path/to/kestrail-fbb

Exit status 0 when the replies arrived, 1 when not, 77 (skipped) when xfbbd is not installed.
The temporary directory is kept when the test fails.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
DEADLINE_SECONDS = 90  # the whole run; it takes about 12 s
NOW = "2026-12-23 09:15:00"  # the clock of the batch, so the search reply's date is known
# FBB reads the TCP port of a telnet line in port.sys as a baud value, so it must be one.
PORT_CHOICES = (38400, 57600, 19200, 9600, 4800, 2400)


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


# Kestrail's working directory.
SETUP = crlf(["N0BBS", "N0SRV", "files/", "home/", "1500", "2000"])
INFORMATION = ["Welcome to the N0BBS file server.", "Send H for help, INDEX word to search."]
FILES = {
    "PART1.TXT": ["Antenna notes, part one.", "Cut the dipole to 10.2 m.",
                  "*** CONTINUED IN PART2.TXT ***"],
    "PART2.TXT": ["Antenna notes, part two.", "Feed it with 50 ohm coax."],
    "CATALOG.IDX": ["MODEM.ZIP     Terminal program for a 1200 baud modem",
                    "PACKET.TXT    Introduction to packet radio",
                    "BAYCOM.ZIP    Baycom modem driver and notes"],
}

# The requests, in FBB's import form: one personal message each to MSGXCH from N0CALL,
# whose home BBS is HOMEBB (at most 6 characters, or FBB drops the reply).
ROUTING = "R:261223/0900Z @:HOMEBB.#REG.ST.USA.NA #:{n} [Town] $:{bid}"
# FBB keeps 60 characters of the subject and moves characters 80 on into the first text line.
LONG_SUBJECT = "HELP " + "x" * 74 + "y"
REQUESTS = [("HELP", "7001_N0CALL"), ("PART1.TXT", "7002_N0CALL"), ("INDEX modem", "7003_N0CALL"),
            (LONG_SUBJECT, "7004_N0CALL")]

# What FBB must hold afterwards: the subject and the stored body of every reply, each from
# N0SRV to N0CALL@HOMEBB.#REG.ST.USA.NA.
TRAILER = ["", "Kestrail V2.13A", ""]
WANT = [
    ("RE: MSGXCH > Information", INFORMATION + TRAILER),
    ("Located > PART1.TXT",
     ["Here is the file you requested", "Antenna notes, part one.", "Cut the dipole to 10.2 m.",
      "*** CONTINUED IN PART2.TXT *** ", "Kestrail V2.13A"]),
    ("Located > PART2.TXT",
     ["This file is continued from PART1.TXT", "Antenna notes, part two.",
      "Feed it with 50 ohm coax.", "Kestrail V2.13A"]),
    ("Re: MSGXCH > INDEX MODEM",
     ["A search of the database indexes at N0BBS on 12-23-2026 at 09:15:00",
      "for { MODEM } found the following ", "",
      "In Index CATALOG.IDX             Description ",
      "MODEM.ZIP     Terminal program for a 1200 baud modem",
      "BAYCOM.ZIP    Baycom modem driver and notes", "", ""] + TRAILER),
    ("RE: MSGXCH > Information", INFORMATION + TRAILER),
]
REPLY_TO = "N0CALL@HOMEBB.#REG.ST.USA.NA"
REPLY_FROM = "N0SRV"

# The users on the BBS itself (telnet), in order: the request and what FBB must hold for it.
LOCAL_HOME = "N0BBS.#REG.ST.USA.NA"
BIG_NAME = "BIG.TXT"
BIG_LINE = "The quick brown fox jumps over the lazy dog, again and again and again."
BIG_LINES = 120000  # about 8.6 MB: the kill lands while the reply is written
LOCAL_USERS = [("N0CALL", "HELP"), ("K1KIL", BIG_NAME), ("K1LCK", "HELP"), ("K1CFG", "HELP"),
               ("K1NXT", "HELP")]


def big_file():
    return crlf([BIG_LINE] * BIG_LINES)


DIRMES_RECORD = 222  # FBB 7.0.11 (Debian amd64) dirmes.sys: 222-byte records after a header


def log(text):
    print(text, flush=True)


def find_xfbbd():
    for candidate in (shutil.which("xfbbd"), "/usr/sbin/xfbbd"):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


def fbb_library():
    """The folder of FBB's pg, filter and tool programs (/usr/lib/<arch>/fbb)."""
    out = subprocess.run(["dpkg", "-L", "fbb"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.endswith("/fbb/pg"):
            return os.path.dirname(line)
    raise RuntimeError("dpkg -L fbb names no pg folder")


def free_port():
    for port in PORT_CHOICES:
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port among %s on 127.0.0.1" % (PORT_CHOICES,))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


def lay_out(top, adapter, port):
    """A BBS under top (data, etc, fbb.conf) and Kestrail's working directory top/kestrail."""
    lib = fbb_library()
    data, etc, work = top + "/data", top + "/etc", top + "/kestrail"
    shutil.copytree("/etc/ax25/fbb", etc)
    for sample in ("port.sys.sample",):
        if os.path.exists(etc + "/" + sample):
            os.remove(etc + "/" + sample)
    for kind in ("mail", "binmail"):
        for n in range(10):
            os.makedirs("%s/%s/mail%d" % (data, kind, n))
    for sub in ("oldmail", "log", "sat", "wp", "fbbdos/yapp", "docs"):
        os.makedirs(data + "/" + sub)

    write(work + "/KESTRAIL.CFG", SETUP)
    # The rules a sysop might keep: users on this BBS get their replies whole; LOCAL replies
    # (to a bare callsign) are held. A user on the BBS itself must never be taken for LOCAL.
    write(work + "/CARVELL.CFG", crlf(["N0BBS. 99999999", "LOCAL 300 HOLD"]))
    write(work + "/files/" + BIG_NAME, big_file())
    write(work + "/home/KESTRAIL.REP", crlf(INFORMATION))
    for name, lines in FILES.items():
        write(work + "/files/" + name, crlf(lines))
    # FBB runs "cd <sdir> ; ./kestrail-fbb <data>/l_servNN.in": the server directory is
    # Kestrail's working directory.
    os.symlink(adapter, work + "/kestrail-fbb")

    write(top + "/fbb.conf", "\n".join([
        "version = FBB7.0.11",
        "callsign = N0BBS.#REG.ST.USA.NA",
        "ssid = 0",
        "qraloc = FN42AA",
        "city = Testville",
        "name = Tester",
        "sysop = N0SYS",
        "data = " + data,
        "config = " + etc,
        "messages = " + data + "/mail",
        "compressed = " + data + "/binmail",
        "fbbdos = *,*,%s/fbbdos,*,*,*,*,*" % data,
        "yapp = " + data + "/fbbdos/yapp",
        "docs = " + data + "/docs",
        "pg = " + lib + "/pg",
        "fdir = " + lib + "/filter",
        "tdir = " + lib + "/tool",
        "sdir = " + work,
        "import = " + data + "/mail/mail.in",
        "logs = OK",
        "test = NO",
        "askinfo = NO",
        "localtime = 0",
        "warning = 239",  # no "unknown route" messages to the sysop
        "server = MSGXCH kestrail-fbb Kestrail request server",
        ""]))
    # One telnet line on 127.0.0.1 with 4 channels; TNC 0 is the file-forward port.
    write(etc + "/port.sys", "\n".join([
        "#Ports TNCs", " 1     1",
        "#Com Interface Adress (Hex)  Baud", " 1   9         127.0.0.1     %d" % port,
        "#TNC NbCh Com MultCh Pacln Maxfr NbFwd MxBloc M/P-Fwd Mode  Freq",
        "  0   0    0   0      0     0     0     0      00/01   ----  File-fwd.",
        "  1   4    1   0      250   2     1     10     00/60   TU    Telnet", ""]))
    with open(etc + "/passwd.sys", "a") as f:
        f.write("#\n# loopback telnet logins need no password\n127.0.0.1 +\n")
    write(etc + "/forward.sys", "# no forward partners\n")
    return data, work


def requests_file():
    out = []
    for n, (subject, bid) in enumerate(REQUESTS, 1):
        out += ["SP MSGXCH < N0CALL $" + bid, subject, ROUTING.format(n=n, bid=bid), "",
                "please answer", "/EX"]
    return crlf(out)


def dirmes(path):
    """FBB's message index: (number, type, status, to, from, bid, subject) per message."""
    def text(b):
        return b.split(b"\0")[0].decode("latin-1")
    try:
        d = open(path, "rb").read()
    except OSError:
        return []
    out = []
    for i in range(1, len(d) // DIRMES_RECORD):
        r = d[i * DIRMES_RECORD:(i + 1) * DIRMES_RECORD]
        to = text(r[81:88]) + ("@" + text(r[33:74]) if r[33] else "")
        out.append((int.from_bytes(r[2:10], "little"), chr(r[0]), chr(r[1]), to,
                    text(r[74:81]), text(r[88:101]), text(r[101:162])))
    return out


def message_file(data, number):
    return "%s/mail/mail%d/m_%06d.mes" % (data, number % 10, number)


def replies_in(index):
    return [m for m in index if m[4] == REPLY_FROM]


def telnet_listing(port, call, command):
    """Logs in over FBB's telnet port (loopback needs no password), gives one command and
    returns what it printed up to the next prompt, lines without CR."""
    prompt = b"(H for help) >"
    out = b""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        def read_until(text, since):
            nonlocal out
            end = time.time() + 10
            while text not in out[since:]:
                if time.time() > end:
                    raise RuntimeError("FBB's telnet port sent no %r:\n%s"
                                       % (text, out.decode("latin-1")))
                chunk = s.recv(4096)
                if not chunk:
                    raise RuntimeError("FBB closed the telnet connection")
                out += chunk
        read_until(b"Callsign", 0)
        s.sendall((call + "\r\n").encode())
        read_until(prompt, 0)
        mark = len(out)
        s.sendall((command + "\r").encode())
        read_until(prompt, mark)
        s.sendall(b"B\r")
    return out[mark:].decode("latin-1").replace("\r", "\n").split("\n")


def telnet_message(port, call, subject, text):
    """Logs in over FBB's telnet port as `call` and writes a personal message to MSGXCH on the
    BBS itself; returns once FBB is back at its prompt (after the server has run)."""
    prompt = b"(H for help) >"
    out = b""
    with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
        def send_after(text_wanted, line):
            nonlocal out
            end = time.time() + 60
            while text_wanted not in out:
                if time.time() > end:
                    raise RuntimeError("FBB's telnet port sent no %r:\n%s"
                                       % (text_wanted, out.decode("latin-1")))
                chunk = s.recv(4096)
                if not chunk:
                    raise RuntimeError("FBB closed the telnet connection")
                out += chunk
            out = b""
            s.sendall((line + "\r").encode("latin-1"))
        send_after(b"Callsign", call)
        send_after(prompt, "SP MSGXCH")
        send_after(b"Enter the title", subject)
        send_after(b"Enter the text", text)
        s.sendall(b"/EX\r")
        send_after(prompt, "B")


def adapter_lines(top):
    try:
        with open(top + "/xfbbd.log", encoding="latin-1") as f:
            return [line.rstrip("\n") for line in f if line.startswith("kestrail-fbb:")]
    except OSError:
        return []


def wait_for_line(top, text, started):
    while not any(text in line for line in adapter_lines(top)):
        if time.time() - started > DEADLINE_SECONDS:
            raise RuntimeError("kestrail-fbb never said %r; it said:\n%s"
                               % (text, "\n".join(adapter_lines(top))))
        time.sleep(0.05)


def stopped(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("T", "t")
    except OSError:
        return False


def kill_mid_reply(work, started):
    """Kills (SIGKILL) kestrail-fbb while it writes its reply; the size MSGXCH.OUT had then.

    For this one request FBB's server program is a wrapper (as docs/fbb.md shows one) that
    writes its process id and stops itself before it execs kestrail-fbb; the test then lets it
    run in slices of a fraction of a millisecond until the reply is partly written."""
    pid_file = work + "/../kill.pid"
    while not os.path.exists(pid_file) or not open(pid_file).read().strip():
        if time.time() - started > DEADLINE_SECONDS:
            raise RuntimeError("FBB never ran the server for the large reply")
        time.sleep(0.01)
    pid = int(open(pid_file).read())
    outbound = work + "/MSGXCH.OUT"
    whole = len(big_file())
    while time.time() - started < DEADLINE_SECONDS:
        while not stopped(pid):
            if not os.path.exists("/proc/%d" % pid):
                raise RuntimeError("kestrail-fbb ended before it could be killed")
            time.sleep(0.0002)
        try:
            size = os.stat(outbound).st_size
        except OSError:
            size = 0
        if 0 < size < whole:
            os.kill(pid, signal.SIGKILL)
            os.kill(pid, signal.SIGCONT)
            return size
        if size >= whole:
            raise RuntimeError("kestrail-fbb wrote its reply before it could be killed")
        os.kill(pid, signal.SIGCONT)
        time.sleep(0.0002)
        os.kill(pid, signal.SIGSTOP)
    raise RuntimeError("kestrail-fbb was not killed in time")


def local_users(top, data, work, port, started, failures):
    """The requests written on the BBS itself, with a kill, a held lock and a missing
    KESTRAIL.CFG on the way; the spool answers them all in the end."""
    import threading
    calls = [call for call, _ in LOCAL_USERS]
    requests = dict(LOCAL_USERS)
    telnet_message(port, "N0CALL", requests["N0CALL"], "from the BBS itself")
    wait_for_line(top, "request N0CALL $ answered", started)

    program = work + "/kestrail-fbb"
    adapter = os.readlink(program)
    os.remove(program)
    write(program, "#!/bin/sh\necho $$ > ../kill.pid\nkill -STOP $$\nexec %s \"$@\"\n" % adapter)
    os.chmod(program, 0o755)
    worker = threading.Thread(target=telnet_message,
                              args=(port, "K1KIL", requests["K1KIL"], "a big one"))
    worker.start()
    try:
        size = kill_mid_reply(work, started)
    finally:
        os.remove(program)
        os.symlink(adapter, program)
    worker.join(60)
    log("killed kestrail-fbb with %d of %d bytes of its reply written" % (size, len(big_file())))

    lock = data + "/mail/mail.lck"
    write(lock, b"")  # as another program would hold it
    telnet_message(port, "K1LCK", requests["K1LCK"], "while the lock is held")
    wait_for_line(top, "request K1LCK $ not answered", started)
    os.remove(lock)

    os.rename(work + "/KESTRAIL.CFG", work + "/KESTRAIL.SAV")
    telnet_message(port, "K1CFG", requests["K1CFG"], "while the set-up is missing")
    wait_for_line(top, "request K1CFG $ not answered", started)
    os.rename(work + "/KESTRAIL.SAV", work + "/KESTRAIL.CFG")

    telnet_message(port, "K1NXT", requests["K1NXT"], "everything mended")
    wait_for_line(top, "request K1NXT $ answered", started)

    def local_replies():
        return [m for m in replies_in(dirmes(data + "/dirmes.sys")) if "HOMEBB" not in m[3]]
    while len(local_replies()) < len(calls) and time.time() - started < DEADLINE_SECONDS:
        time.sleep(0.2)
    time.sleep(1)  # anything imported twice would come now
    replies = local_replies()
    for call in calls:
        mine = [m for m in replies if m[3].split("@")[0] == call]
        if len(mine) != 1:
            failures.append("FBB holds %d replies to %s, want exactly 1: %r" % (len(mine), call, mine))
            continue
        number, kind, _, to, _, _, subject = mine[0]
        if to not in (call, call + "@" + LOCAL_HOME):
            failures.append("the reply to %s went to %s, want %s at this BBS" % (call, to, call))
        stored = open(message_file(data, number), "rb").read()
        if requests[call] == BIG_NAME:
            if stored.count(crlf([BIG_LINE])) != BIG_LINES or not stored.endswith(b"V2.13A\r\n"):
                failures.append("the large reply to %s is not whole (%d bytes)" % (call, len(stored)))
        elif stored != crlf(INFORMATION + TRAILER):
            failures.append("message %d to %s: %r" % (number, call, stored[:200]))
    for name in ("300.OUT", "MSGXCH.OLD"):
        if os.path.exists(work + "/" + name):
            failures.append("the working directory holds %s: %r"
                            % (name, open(work + "/" + name, "rb").read()[:300]))


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def check(data, port, failures):
    index = replies_in(dirmes(data + "/dirmes.sys"))
    if [m[6] for m in index] != [w[0] for w in WANT]:
        failures.append("FBB's index holds the replies %r, want %r"
                        % ([m[6] for m in index], [w[0] for w in WANT]))
        return
    for (number, kind, status, to, frm, bid, subject), (_, body) in zip(index, WANT):
        if (kind, to) != ("P", REPLY_TO):
            failures.append("message %d: type %s to %s, want P to %s" % (number, kind, to, REPLY_TO))
        path = message_file(data, number)
        try:
            stored = open(path, "rb").read()
        except OSError as e:
            failures.append("message %d (%s): %s" % (number, subject, e))
            continue
        if stored != crlf(body):
            failures.append("message %d (%s): body\n  %r\nwant\n  %r"
                            % (number, subject, stored, crlf(body)))
    # The addressee's own listing through FBB: number, flags, size, to@route, from, date,
    # subject.
    listing = telnet_listing(port, "N0CALL", "LL 20")
    listed = {}
    for line in listing:
        fields = line.split(None, 6)
        if len(fields) == 7 and fields[0].isdigit():
            listed[int(fields[0])] = (fields[3], fields[4], fields[6])
    for number, *_, subject in index:
        want = ("N0CALL@HOMEBB", REPLY_FROM, subject)
        if listed.get(number) != want:
            failures.append("FBB lists message %d as %r, want %r" % (number, listed.get(number), want))
    if any(f.startswith("FBB lists") for f in failures):
        failures.append("FBB's listing:\n" + "\n".join(line for line in listing if line.strip()))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 1
    adapter = os.path.abspath(sys.argv[1])
    xfbbd = find_xfbbd()
    if xfbbd is None:
        log("SKIPPED: xfbbd is not installed (Debian package fbb: apt-get install fbb; "
            ".ci/run installs it)")
        return SKIP

    started = time.time()
    top = tempfile.mkdtemp(prefix="kestrail-fbb-")
    env = dict(os.environ)
    env["FBBCONF"] = top + "/fbb.conf"
    env["PATH"] = os.path.dirname(xfbbd) + ":" + env.get("PATH", "/usr/bin:/bin")
    env["KESTRAIL_TEST_NOW"] = NOW
    env["KESTRAIL_MUX_DIR"] = top + "/no-callsign-service"
    failures = []
    proc = None
    try:
        port = free_port()
        data, work = lay_out(top, adapter, port)
        # First start: xfbbd asks "(Y/N) ?" for every data file it creates; -i: init only.
        init = subprocess.run([xfbbd, "-i", "-n"], cwd=data, env=env, input=b"Y\n" * 2000,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
        if init.returncode != 2:
            raise RuntimeError("xfbbd -i ended with %d:\n%s"
                               % (init.returncode, init.stdout[-2000:].decode("latin-1")))
        # Present at start, the requests are imported at once.
        write(data + "/mail/mail.tmp", requests_file())
        os.rename(data + "/mail/mail.tmp", data + "/mail/mail.in")

        with open(top + "/xfbbd.log", "wb") as out:
            proc = subprocess.Popen([xfbbd, "-v", "-n"], cwd=data, env=env,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        log("xfbbd pid %d, telnet on 127.0.0.1:%d, in %s" % (proc.pid, port, top))
        while len(replies_in(dirmes(data + "/dirmes.sys"))) < len(WANT):
            if proc.poll() is not None:
                raise RuntimeError("xfbbd ended with %d" % proc.returncode)
            if time.time() - started > DEADLINE_SECONDS:
                failures.append("after %d s FBB holds %d of %d replies"
                                % (DEADLINE_SECONDS, len(replies_in(dirmes(data + "/dirmes.sys"))),
                                   len(WANT)))
                break
            time.sleep(0.2)
        log("waited %.1f s for the replies" % (time.time() - started))
        while not failures and not all(os.path.exists(message_file(data, m[0]))
                                       for m in replies_in(dirmes(data + "/dirmes.sys"))):
            if time.time() - started > DEADLINE_SECONDS:
                failures.append("FBB's index names message files that are not there")
            time.sleep(0.1)
        if not failures:
            check(data, port, failures)
        if not failures:
            local_users(top, data, work, port, started, failures)
        for name in sorted(os.listdir(work)):
            if name not in ("KESTRAIL.CFG", "CARVELL.CFG", "KESTRAIL.LOG", "kestrail-fbb", "files",
                            "home"):
                failures.append("the working directory holds %s after the run" % name)
    except Exception as e:  # noqa: BLE001 - every failure ends in the report below
        failures.append("%s: %s" % (type(e).__name__, e))
    finally:
        if proc is not None:
            stop(proc)

    if os.path.exists(top + "/xfbbd.log"):
        adapter_lines = [line for line in open(top + "/xfbbd.log", encoding="latin-1")
                         if line.startswith("kestrail-fbb:")]
        log("".join(adapter_lines).rstrip())
    if failures:
        log("FAILED (files kept in %s):\n%s" % (top, "\n".join(failures)))
        return 1
    shutil.rmtree(top, ignore_errors=True)
    log("passed in %.1f s" % (time.time() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
