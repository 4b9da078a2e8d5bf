#!/usr/bin/env python3
"""Runs one program on a new pseudo terminal (200x50) the way a terminal window would, reads
everything it shows as fast as it comes, and prints "seconds bytes status" when it ends."""
import fcntl
import os
import struct
import sys
import termios
import time


def main(argv):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.execvp(argv[0], argv)
    os.close(slave)
    shown = 0
    while True:
        try:
            data = os.read(master, 1 << 16)
        except OSError:  # EIO: every holder of the terminal has gone
            break
        if not data:
            break
        shown += len(data)
    _, status = os.waitpid(pid, 0)
    print(f"{time.monotonic() - start:.3f} {shown} {os.waitstatus_to_exitcode(status)}")


if __name__ == "__main__":
    main(sys.argv[1:])
