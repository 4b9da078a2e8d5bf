"""Starts a program on a new pseudo terminal of a given size, as a terminal window would."""
import fcntl
import os
import struct
import termios


def start_on_pty(cols, rows, argv):
    """Runs argv as the session leader of a new terminal; gives (pid, master descriptor)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.execvp(argv[0], argv)
    os.close(slave)
    return pid, master


def read_shown(master):
    """What the program showed next; empty once every holder of the terminal has gone."""
    try:
        return os.read(master, 1 << 16)
    except OSError:  # EIO: the terminal's other side is closed
        return b""
