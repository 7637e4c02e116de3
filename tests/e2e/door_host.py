#!/usr/bin/env python3
"""A stand-in host that starts the door the ways Linux BBS hosts do.

Usage: door_host.py MODE CALLER_PORT STDERR_FILE [REWRITE...] -- COMMAND...

It connects to the test's caller on 127.0.0.1:CALLER_PORT and hands that
connection to the door:

  pty     the door runs on a new pty, its session's controlling terminal,
          left cooked with echo on (as hosts leave it), 80 x 25; the host
          copies bytes between the pty and the caller. The caller's end
          closes the pty (the door gets SIGHUP and EIO).
  fd3     the connection is the door's descriptor 3; standard input and
          output are /dev/null.
  stdio   the connection is the door's standard input and output.
  none    the host does not connect; the door reaches the caller itself.
            Standard input and output are /dev/null.

In pty mode the host's copy loop changes the bytes as a host does, by each
REWRITE given:

  lf-crlf     every LF the door writes reaches the caller as CR LF
              (ENiGMA, WWIV's STDIO)
  wwiv-input  each IAC from the caller is dropped with the two bytes after
              it, and so is CTRL-C (WWIV's STDIO)

Standard error of the door goes to STDERR_FILE. Lines on this program's
standard output: "pid N" once the door runs, "pty-before LFLAG" and
"pty-after LFLAG" (the pty's local modes before the door and after it), then
"exit CODE". A line "close" on its standard input closes the host's side of
the pty at once.
"""

import fcntl
import os
import select
import socket
import struct
import sys
import termios


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class WwivInput:
    """Each IAC and the two bytes after it dropped, CTRL-C dropped."""

    def __init__(self):
        self.skip = 0

    def feed(self, data):
        out = bytearray()
        for b in data:
            if self.skip:
                self.skip -= 1
            elif b == 255:
                self.skip = 2
            elif b != 3:
                out.append(b)
        return bytes(out)


def main():
    mode, port, stderr_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    dashes = sys.argv.index("--")
    rewrites = set(sys.argv[4:dashes])
    unknown = rewrites - {"lf-crlf", "wwiv-input"}
    if unknown:
        sys.exit("door_host.py: unknown rewrite %s" % ", ".join(sorted(unknown)))
    command = sys.argv[dashes + 1:]
    to_caller = (lambda d: d.replace(b"\n", b"\r\n")) if "lf-crlf" in rewrites else (lambda d: d)
    to_door = WwivInput().feed if "wwiv-input" in rewrites else (lambda d: d)
    caller = socket.create_connection(("127.0.0.1", port)) if mode != "none" else None
    err = os.open(stderr_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)

    master = slave = -1
    if mode == "pty":
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        say("pty-before %d" % termios.tcgetattr(slave)[3])

    pid = os.fork()
    if pid == 0:
        try:
            if mode == "pty":
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                os.dup2(slave, 0)
                os.dup2(slave, 1)
            elif mode in ("fd3", "none"):
                null = os.open("/dev/null", os.O_RDWR)
                os.dup2(null, 0)
                os.dup2(null, 1)
                if caller is not None:
                    os.dup2(caller.fileno(), 3)
                    os.set_inheritable(3, True)
            else:
                os.dup2(caller.fileno(), 0)
                os.dup2(caller.fileno(), 1)
            os.dup2(err, 2)
            keep = {0, 1, 2, 3} if mode == "fd3" else {0, 1, 2}
            for fd in range(3, 256):
                if fd not in keep:
                    try:
                        os.close(fd)
                    except OSError:
                        pass
            os.execvp(command[0], command)
        finally:
            os._exit(127)

    say("pid %d" % pid)
    os.close(err)
    if mode != "pty":
        if caller is not None:
            caller.close()
        _, status = os.waitpid(pid, 0)
        say("exit %d" % os.waitstatus_to_exitcode(status))
        return

    # The host's copy loop: caller to pty, pty to caller, until the door is
    # gone. A pty whose door has closed it reads EIO.
    watched = [master, caller, sys.stdin]
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        ready, _, _ = select.select([w for w in watched if w is not None and w != -1], [], [], 0.05)
        for r in ready:
            if r is master:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    data = b""
                if data:
                    caller.sendall(to_caller(data))
                else:
                    watched[0] = -1
            elif r is caller:
                data = caller.recv(4096)
                if data and master != -1:
                    os.write(master, to_door(data))
                elif not data:
                    # The caller hung up: the host lets the pty go.
                    watched[1] = None
                    if master != -1:
                        os.close(master)
                        master = watched[0] = -1
            else:
                line = sys.stdin.readline()
                if not line:
                    watched[2] = None
                elif line.strip() == "close" and master != -1:
                    os.close(master)
                    master = watched[0] = -1
    # The door's last bytes still in the pty.
    if master != -1:
        fcntl.fcntl(master, fcntl.F_SETFL, os.O_NONBLOCK)
        try:
            while True:
                data = os.read(master, 4096)
                if not data:
                    break
                caller.sendall(to_caller(data))
        except OSError:
            pass
    # A pty whose host side is closed has no modes left to read: -1.
    try:
        say("pty-after %d" % termios.tcgetattr(slave)[3])
    except termios.error:
        say("pty-after -1")
    say("exit %d" % os.waitstatus_to_exitcode(status))
    caller.close()


if __name__ == "__main__":
    main()
