#!/usr/bin/env python3
"""Runs one full-screen program on a new pseudo terminal of a given size, as a terminal window
would, for a while; then types its quit key and prints what it cost:
"cpu-seconds steady-bytes steady-seconds status", where the steady figures count the bytes it
showed after the warm-up and cpu-seconds is its own user + system time over the whole run.

    pty_sampler.py COLS ROWS WARMUP SECONDS QUIT-KEY -- PROGRAM ARGS...
"""
import os
import select
import sys
import time

from pty_spawn import read_shown, start_on_pty


def main(argv):
    cols, rows, warmup, seconds, quit_key = int(argv[0]), int(argv[1]), float(argv[2]), float(argv[3]), argv[4]
    command = argv[6:] if argv[5] == "--" else argv[5:]
    pid, master = start_on_pty(cols, rows, command)
    start = time.monotonic()
    steady_from, quit_at = start + warmup, start + warmup + seconds
    steady_bytes, quit_sent = 0, False
    while True:
        now = time.monotonic()
        if not quit_sent and now >= quit_at:
            os.write(master, quit_key.encode())
            quit_sent = True
        timeout = max(0.0, quit_at - now) if not quit_sent else 5.0
        ready, _, _ = select.select([master], [], [], timeout)
        if not ready:
            if quit_sent:
                break
            continue
        data = read_shown(master)
        if not data:
            break
        if steady_from <= time.monotonic() < quit_at:
            steady_bytes += len(data)
    _, status, usage = os.wait4(pid, 0)
    cpu = usage.ru_utime + usage.ru_stime
    print(f"{cpu:.3f} {steady_bytes} {seconds:.1f} {os.waitstatus_to_exitcode(status)}")


if __name__ == "__main__":
    main(sys.argv[1:])
