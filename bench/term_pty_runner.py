#!/usr/bin/env python3
"""Runs one program on a new pseudo terminal (200x50) the way a terminal window would, reads
everything it shows as fast as it comes, and prints "seconds bytes status" when it ends."""
import os
import sys
import time

from pty_spawn import read_shown, start_on_pty


def main(argv):
    start = time.monotonic()
    pid, master = start_on_pty(200, 50, argv)
    shown = 0
    while True:
        data = read_shown(master)
        if not data:
            break
        shown += len(data)
    _, status = os.waitpid(pid, 0)
    print(f"{time.monotonic() - start:.3f} {shown} {os.waitstatus_to_exitcode(status)}")


if __name__ == "__main__":
    main(sys.argv[1:])
