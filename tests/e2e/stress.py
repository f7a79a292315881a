#!/usr/bin/env python3
"""Interrupts at random moments around the end of a run, many times over (POSIX builds).

Each run copies a short input from a FIFO; the signal comes at a random moment around the
writer's close, so that it meets the end of the copy, the closing of the files and the
finish. Whatever the moment, a run must tell one story: either the event's line on standard
error and the event's status, with only whole lines written before it, or status 0 with an
empty standard error, " Finished!" and the whole output. Then a pseudo-terminal hangs up at
each of the three prompts, which must end the run as the closing of the window does, and
Ctrl-C comes at the wait for Enter, which must end it as Ctrl-C does.

Prints each run that tells another story and ends with one line: N runs, N failed.
"""
import argparse
import fcntl
import os
import pty
import random
import signal
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402
from run_cases import Runner  # noqa: E402

EVENTS = [  # signal, event word, status, runs
    (signal.SIGINT, b"control-C", 130, 300),
    (signal.SIGQUIT, b"control-BREAK", 1, 50),
    (signal.SIGHUP, b"window-CLOSE", 2, 50),
]
ENDS = {signal_number: (word, status) for signal_number, word, status, _ in EVENTS}
HANG_UPS_PER_PROMPT = 10  # and as many runs of Ctrl-C at the wait for Enter

EXPECTED_STDOUT = cases.argument_run(b"in.fch", b"in_new.fch")
PROMPTS = [b"Input path of loaded", b"Input path of new", b"Press ENTER button to exit"]
ANSWERS = [b"in.fch\n", b"out.fch\n"]


def event_line(word):
    return b"vesmor: error (200): program aborting due to " + word + b" event\r\n"


def whole_lines_of(data, whole):
    return whole.startswith(data) and (not data or data.endswith(cases.CRLF))


def read_or_empty(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def pause(seconds):
    """Waits this long, exactly enough for fractions of a millisecond, which sleep is not:
    it sleeps for all but the last millisecond and spins through that."""
    end = time.perf_counter() + seconds
    if seconds > 0.002:
        time.sleep(seconds - 0.001)
    while time.perf_counter() < end:
        pass


def story(status, stdout, stderr, output, word, event_status):
    """What is wrong with one run's outcome; nothing when it tells one story."""
    if status == event_status:
        problems = []
        if not stderr.startswith(event_line(word) + cases.LISTING_HEADER):
            problems.append(f"status {status} without the event's diagnostic")
        if not whole_lines_of(stdout, EXPECTED_STDOUT):
            problems.append("standard output is not whole lines of the run's")
        if not whole_lines_of(output, cases.WORKED_OUT):
            problems.append("the output file is not whole lines of the reduced input")
        return problems
    if status == 0:
        problems = []
        if stderr:
            problems.append("status 0 with a diagnostic")
        if stdout != EXPECTED_STDOUT:
            problems.append("status 0 without the whole of standard output")
        if output != cases.WORKED_OUT:
            problems.append("status 0 without the whole output file")
        return problems
    return [f"status {status}"]


def interrupted_end(runner, signal_number, word, event_status, offset):
    """One run from a FIFO; the signal comes `offset` seconds after the writer's close
    (before it when negative; never for None). Gives the problems, and the seconds from the
    close to the end of the process."""
    directory = runner.make_directory("stress")
    fifo = os.path.join(directory, "in.fch")
    os.mkfifo(fifo)
    runner.give(fifo)
    out_path = os.path.join(directory, ".stdout")
    err_path = os.path.join(directory, ".stderr")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        process = subprocess.Popen(runner.command(["in.fch"]), cwd=directory, env=runner.env,
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        # Opening the FIFO waits for the program to open it, after it takes the events.
        with open(fifo, "wb", buffering=0) as writer:
            writer.write(cases.lf(cases.WORKED))
            if offset is not None and offset < 0:
                pause(-offset)
                process.send_signal(signal_number)
        closed = time.perf_counter()
        if offset is not None and offset >= 0:
            pause(offset)
            process.send_signal(signal_number)
        try:
            status = process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            return ["the run did not end"], 0
        took = time.perf_counter() - closed
    stdout = read_or_empty(out_path)
    stderr = read_or_empty(err_path)
    output = read_or_empty(os.path.join(directory, "in_new.fch"))
    problems = story(status, stdout, stderr, output, word, event_status)
    if problems:
        problems.append(f"stdout {stdout[-60:]!r}, stderr {stderr[:100]!r}")
    return problems, took


def take_terminal():
    """In the child, after it became a session leader: the pseudo-terminal on standard input
    becomes its controlling terminal, so that the hang-up raises SIGHUP in it."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def interrupt_at(runner, prompt, signal_number=None):
    """An interactive run on a pseudo-terminal that hangs up while prompt number `prompt`
    waits for its answer, or that is sent `signal_number` there."""
    directory = cases.terminal_directory(runner)
    err_path = os.path.join(directory, ".stderr")
    controller, terminal = pty.openpty()
    screen = cases.Screen(controller)

    with open(err_path, "wb") as err:
        process = subprocess.Popen(runner.command([]), cwd=directory, env=runner.env,
                                   stdin=terminal, stdout=terminal, stderr=err,
                                   start_new_session=True, preexec_fn=take_terminal)
    os.close(terminal)
    problems = []
    for i in range(prompt + 1):
        if not cases.wait_for(screen.shows(PROMPTS[i])):
            problems.append(f"never saw {PROMPTS[i]!r}: {screen}")
            break
        if i < prompt:
            os.write(controller, ANSWERS[i])
    if signal_number is None:
        os.close(controller)
    else:
        process.send_signal(signal_number)
    word, wanted = ENDS[signal_number or signal.SIGHUP]
    try:
        status = process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        status = process.wait()
    if signal_number is not None:
        os.close(controller)
    stderr = read_or_empty(err_path)
    if status != wanted:
        problems.append(f"status: expected {wanted}, got {status}")
    if not stderr.startswith(event_line(word)):
        problems.append(f"stderr: {stderr[:200]!r}")
    if prompt == 2 and read_or_empty(os.path.join(directory, "out.fch")) != cases.WORKED_OUT:
        problems.append("the output file is not the reduced input")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--seed", type=int, help="the seed of the moments, for a rerun")
    options = parser.parse_args()
    seed = options.seed if options.seed is not None else random.randrange(1 << 32)
    moments = random.Random(seed)

    runner = Runner(options.program, None)
    runs = failed = 0
    started = time.monotonic()

    def report(name, problems):
        nonlocal runs, failed
        runs += 1
        if problems:
            failed += 1
            print("FAIL " + name)
            for problem in problems:
                print("  " + problem)

    try:
        # How long the program takes from the writer's close to its end on this machine and
        # build, teardown included: the signals are spread from just before the close over
        # the first half of that, where the copy ends, the files close and the run finishes.
        times = []
        for _ in range(5):
            problems, took = interrupted_end(runner, None, b"", None, None)
            report("uninterrupted run", problems)
            times.append(took)
        finish = sorted(times)[len(times) // 2]
        for signal_number, word, status, count in EVENTS:
            for _ in range(count):
                offset = moments.uniform(-0.0005, finish / 2)
                problems, _ = interrupted_end(runner, signal_number, word, status, offset)
                report(f"{signal.Signals(signal_number).name} at {offset * 1e3:+.3f} ms",
                       problems)
        for prompt in range(len(PROMPTS)):
            for _ in range(HANG_UPS_PER_PROMPT):
                report(f"hang-up at {PROMPTS[prompt]!r}", interrupt_at(runner, prompt))
        # Ctrl-C at the last wait, after " Finished!": the event still ends the run.
        for _ in range(HANG_UPS_PER_PROMPT):
            report("SIGINT at the wait for Enter", interrupt_at(runner, 2, signal.SIGINT))
    finally:
        runner.close()
    print(f"{runs} runs, {failed} failed (seed {seed}, a finish of {finish * 1e3:.2f} ms, "
          f"{time.monotonic() - started:.1f} s)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
