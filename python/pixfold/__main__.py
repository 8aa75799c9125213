"""python -m pixfold IN OUT: the pixfold command itself.

The installed program replaces this process, with the same arguments, so
the bytes, the console lines and the exit status are the command's own.
Windows has no exec: there the program runs as a child that inherits the
console and the standard handles, and its status is returned.
"""

import os
import signal
import sys

from . import executable


def main():
    try:
        program = executable()
    except FileNotFoundError as error:
        print(f"pixfold: {error}", file=sys.stderr)
        return 1
    argv = [program] + sys.argv[1:]
    if os.name == "nt":
        import subprocess

        with subprocess.Popen(argv) as child:
            while True:
                try:
                    return child.wait()
                except KeyboardInterrupt:
                    # Ctrl+C reaches the child too; its status says what it did.
                    continue
    # Python ignores SIGPIPE and SIGXFSZ, and an ignored signal stays ignored
    # across exec: the command must die of them as it does when run directly.
    for name in ("SIGPIPE", "SIGXFSZ"):
        if hasattr(signal, name):
            signal.signal(getattr(signal, name), signal.SIG_DFL)
    os.execv(program, argv)


if __name__ == "__main__":
    sys.exit(main())
