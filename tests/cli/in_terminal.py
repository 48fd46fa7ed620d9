#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal, as if typed in a terminal window, and sends it a signal
once its output shows a given text (the signal a closed terminal or a Ctrl+\\ would send).

Usage: in_terminal.py SIGNAL TEXT PROGRAM [ARG...]
Prints everything the program wrote to the terminal (standard output and standard error, as the
terminal showed them: line ends as CR LF) and exits with the program's status, or 128 + the
signal's number when a signal ended it.
"""
import os
import pty
import signal
import sys


def main():
    number, wanted, program = int(sys.argv[1]), sys.argv[2].encode(), sys.argv[3:]
    pid, terminal = pty.fork()
    if pid == 0:
        os.execv(program[0], program)
    shown = b""
    sent = False
    while True:
        try:
            data = os.read(terminal, 65536)
        except OSError:  # EIO: the program and every holder of the terminal have closed it
            break
        if not data:
            break
        shown += data
        if not sent and wanted in shown:
            os.kill(pid, number)
            sent = True
    _, status = os.waitpid(pid, 0)
    sys.stdout.buffer.write(shown)
    if os.WIFSIGNALED(status):
        sys.exit(128 + os.WTERMSIG(status))
    sys.exit(os.WEXITSTATUS(status))


if __name__ == "__main__":
    main()
