"""Running a program on a pseudo-terminal of its own, as a user would type at it: the age tests'
passphrases reach age's and qerith-cli's prompts this way, never through a pipe."""
import os
import pty
import select
import time


def on_terminal(argv, cwd, env, answers):
    """Runs a program on a terminal of its own, answering each prompt that ends in ':'."""
    pid, terminal = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execvpe(argv[0], argv, env)
    seen = b""
    everything = b""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        ready, _, _ = select.select([terminal], [], [], 1)
        if not ready:
            continue
        try:
            chunk = os.read(terminal, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        everything += chunk
        if answers and seen.rstrip().endswith(b":"):
            os.write(terminal, answers.pop(0).encode() + b"\n")
            seen = b""
    _, status = os.waitpid(pid, 0)
    os.close(terminal)
    return os.waitstatus_to_exitcode(status), everything
