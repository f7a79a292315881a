#!/usr/bin/env python3
"""Runs the end-to-end cases of cases.py against a built vesmor program.

Each case runs in a temporary directory of its own, with a scrubbed environment; standard
output and standard error go to files and are compared as bytes. With --launcher (wine),
the Windows build is run and the cases marked posix are left out. Started as root, the
program runs as the user nobody, so that permission bits mean what they mean for a user,
except in the cases marked as_starting_user.

Prints a diff for each failing case and ends with one line: N passed, N failed.
"""
import argparse
import difflib
import os
import re
import signal
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import cases  # noqa: E402
from harness import Runner  # noqa: E402  (other scripts take it from here too)


def make_parents(runner, directory, name):
    parts = name.split("/")[:-1]
    for i in range(1, len(parts) + 1):
        path = os.path.join(directory, *parts[:i])
        if not os.path.isdir(path):
            os.mkdir(path)
            runner.give(path)


def lay_out(runner, directory, case):
    for name in case.get("dirs", []):
        os.makedirs(os.path.join(directory, name), exist_ok=True)
        runner.give(os.path.join(directory, name))
    for name, data in case.get("files", {}).items():
        path = os.path.join(directory, name)
        make_parents(runner, directory, name)
        with open(path, "wb") as f:
            f.write(data)
        runner.give(path)
    for name, (kind, target) in case.get("links", {}).items():
        path = os.path.join(directory, name)
        if kind == "symlink":
            os.symlink(target, path)
        else:
            os.link(os.path.join(directory, target), path)
        runner.give(path)
    for name, mode in case.get("modes", {}).items():
        os.chmod(os.path.join(directory, name), mode)


def substitute(runner, directory, value):
    """Fills {dir} and {sep} in expected texts."""
    sep = b"\\" if runner.os == "windows" else b"/"
    return value.replace(b"{dir}", runner.full(directory).encode()).replace(b"{sep}", sep)


def run_case(runner, case):
    directory = runner.make_directory(case["name"])
    lay_out(runner, directory, case)
    args = [a.replace("{dir}", runner.full(directory)) for a in case.get("args", [])]
    out_path = os.path.join(directory, ".stdout")
    err_path = os.path.join(directory, ".stderr")
    stdin = case.get("stdin")
    feed = case.get("feed", "file")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        stdin_file = None
        if stdin is not None and feed == "file":
            stdin_path = os.path.join(directory, ".stdin")
            with open(stdin_path, "wb") as f:
                f.write(stdin)
            stdin_file = open(stdin_path, "rb")
        kwargs = dict(cwd=os.path.join(directory, case.get("cwd", "")), env=runner.env,
                      stdout=out, stderr=err)
        if case.get("stdout_closed"):
            kwargs["stdout"] = None
        broken = None
        if case.get("stdout_broken"):
            # A pipe whose reader is gone before the program writes its first line.
            reader, broken = os.pipe()
            os.close(reader)
            kwargs["stdout"] = broken
        if case.get("stderr_closed"):
            kwargs["stderr"] = None
        command = runner.command(args, case.get("as_starting_user", False))
        if case.get("then_cat"):
            # A second process on the same standard input reads what the program left.
            command = ["sh", "-c", '"$@"; status=$?; cat > .rest; exit $status', "sh"] + command
        if case.get("stdout_closed"):
            command = ["sh", "-c", 'exec "$@" >&-', "sh"] + command
        if case.get("stderr_closed"):
            command = ["sh", "-c", 'exec "$@" 2>&-', "sh"] + command
        if case.get("stdin_closed"):
            command = ["sh", "-c", 'exec "$@" <&-', "sh"] + command
        if feed == "pipe":
            process = subprocess.Popen(command, stdin=subprocess.PIPE, **kwargs)
            try:
                process.stdin.write(stdin or b"")
                process.stdin.close()
            except BrokenPipeError:
                pass
            status = process.wait(timeout=120)
        else:
            status = subprocess.run(command, stdin=stdin_file or subprocess.DEVNULL,
                                    timeout=120, **kwargs).returncode
        if stdin_file:
            stdin_file.close()
        if broken is not None:
            os.close(broken)
    with open(out_path, "rb") as f:
        stdout = f.read()
    with open(err_path, "rb") as f:
        stderr = f.read()
    return directory, status, stdout, stderr


EXPECTATIONS = {"status", "stdout", "stderr", "diagnostic", "files"}


def check(runner, case, directory, status, stdout, stderr):
    problems = []
    expect = dict(case["expect"], **case.get("expect_on", {}).get(runner.os, {}))
    unknown = set(expect) - EXPECTATIONS
    if unknown:
        return [f"unknown expectations: {sorted(unknown)}"]

    def compare(what, wanted, got):
        if wanted == got:
            return
        diff = difflib.unified_diff(
            repr_lines(wanted), repr_lines(got), "expected " + what, "actual " + what,
            lineterm="")
        problems.append("\n".join(diff))

    if stderr.replace(b"\r\n", b"").count(b"\n"):
        problems.append(f"a line of standard error does not end with CR LF: {stderr!r}")
    if "status" in expect and status != expect["status"]:
        problems.append(f"status: expected {expect['status']}, got {status}")
    if "stdout" in expect:
        compare("stdout", substitute(runner, directory, expect["stdout"]), stdout)
    if "stderr" in expect:
        compare("stderr", substitute(runner, directory, expect["stderr"]), stderr)
    if "diagnostic" in expect:
        wanted = expect["diagnostic"]
        pattern = cases.diagnostic_pattern(
            wanted, runner.os, lambda text: substitute(runner, directory, text))
        if not re.fullmatch(pattern, stderr):
            problems.append(f"stderr is not the diagnostic {wanted!r}:\n{stderr!r}")
    for name, wanted in expect.get("files", {}).items():
        path = os.path.join(directory, name)
        if wanted is None:
            if os.path.lexists(path):
                problems.append(f"{name} should not exist")
            continue
        if not os.path.exists(path):
            problems.append(f"{name} is missing")
            continue
        with open(path, "rb") as f:
            compare(name, wanted, f.read())
    return problems


def repr_lines(data):
    return [repr(line) for line in data.splitlines(keepends=True)] or ["(empty)"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--launcher")
    parser.add_argument("--only", help="run the cases whose name contains this text")
    options = parser.parse_args()

    runner = Runner(options.program, options.launcher)
    passed = failed = 0
    try:
        for case in cases.expanded():
            if case.get("only") not in (None, runner.os):
                continue
            if options.only and options.only not in case["name"]:
                continue
            try:
                if "custom" in case:
                    problems = case["custom"](runner)
                else:
                    problems = check(runner, case, *run_case(runner, case))
            except Exception as error:  # a case that cannot even run is a failed case
                problems = [f"{type(error).__name__}: {error}"]
            if problems:
                failed += 1
                print(f"FAIL {case['name']}")
                for problem in problems:
                    print("  " + problem.replace("\n", "\n  "))
            else:
                passed += 1
                print(f"ok   {case['name']}")
    finally:
        runner.close()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
