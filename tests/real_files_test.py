#!/usr/bin/env python3
"""End-to-end checks of vesmor on real Gaussian fchk files and on the water example: the reduced
file must match an expectation computed here, a copy with both density fields inserted must
reduce to the same file plus the two count lines, and Open Babel must read the same molecule from
the original and the reduced file.

The real files are read from ../shared/data/real beside the repository, or from the folder that
VESMOR_REAL_DATA names. Without them only the example is checked, and the exit status is 77,
which CTest shows as skipped.

usage: real_files_test.py --program PATH [--launcher WINE] [--no-obabel]
"""

import argparse
import os
import random
import shutil
import subprocess
import sys

from harness import Runner

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REAL_DIR = (os.environ.get("VESMOR_REAL_DATA")
            or os.path.join(os.path.dirname(REPO), "shared", "data", "real"))
SKIPPED = 77
EXAMPLE = os.path.join(REPO, "examples", "water_td.fch")
EXAMPLE_REDUCED = os.path.join(REPO, "examples", "water_td_new.fch")
RUN_TIMEOUT = 300


def text_lines(data):
    """Lines as the reducer sees them: split at LF, one CR before the LF not part of the line."""
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    return [line[:-1] if line.endswith(b"\r") else line for line in lines]


def reduced_form(lines):
    return b"".join(line[:200].rstrip(b" ") + b"\r\n" for line in lines)


def field_index(lines, name):
    for i, line in enumerate(lines):
        if line[:40].rstrip(b" ") == name:
            return i
    return None


def header_count(line):
    return int(line[49:].split()[0])


def density_fields(nbf, nstates, rng):
    """The two density fields with their count fields, laid out as G16 C.01 formchk writes them.
    Returns (all lines, the count lines that a reduction keeps)."""

    def real_array(name, count):
        out = [b"%-40s   R   N=%12d" % (name, count)]
        values = ["%16.8E" % rng.uniform(-1.5, 1.5) for _ in range(count)]
        return out + ["".join(values[i:i + 5]).encode() for i in range(0, count, 5)]

    counts = [b"%-40s   I     %12d" % (name, nstates)
              for name in (b"Number of g2e trans dens", b"Number of ex state dens")]
    fields = ([counts[0]] + real_array(b"G to E trans densities", nstates * 2 * nbf * nbf)
              + [counts[1]] + real_array(b"Excited state densities", nstates * nbf * (nbf + 1)))
    return fields, counts


def with_density_fields(data, seed):
    """Returns (variant bytes, expected reduction of the variant)."""
    lines = text_lines(data)
    nbf = int(lines[field_index(lines, b"Number of basis functions")][49:])
    spin = field_index(lines, b"ETran spin")
    nstates = header_count(lines[spin]) if spin is not None else 2
    etran = field_index(lines, b"ETran state values")
    if etran is not None:
        at = etran + 1 + -(-header_count(lines[etran]) // 5)
    else:
        mulliken = field_index(lines, b"Mulliken Charges")
        at = mulliken if mulliken is not None else len(lines)
    fields, counts = density_fields(nbf, nstates, random.Random(seed))
    # Splice into the raw lines so the variant keeps the original's own line ends and blanks.
    raw = data.split(b"\n")
    if raw[-1] == b"":
        raw.pop()
    raw = [line + b"\n" for line in raw]
    variant = b"".join(raw[:at] + [line + b"\n" for line in fields] + raw[at:])
    return variant, reduced_form(lines[:at] + counts + lines[at:])


def first_difference(expected, actual):
    exp, act = expected.split(b"\n"), actual.split(b"\n")
    for i, (e, a) in enumerate(zip(exp, act)):
        if e != a:
            return "line %d: expected %r, got %r" % (i + 1, e[:90], a[:90])
    return "expected %d bytes, got %d" % (len(expected), len(actual))


def reduce(runner, source_data, name):
    """Runs the program on a copy named `name` in a fresh directory.
    Returns (problem or None, reduced bytes, reduced path)."""
    work = runner.make_directory(name)
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(source_data)
    runner.give(path)
    command = runner.command([name])
    try:
        run = subprocess.run(command, cwd=work, env=runner.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        return "no exit within %d s" % RUN_TIMEOUT, None, None
    except OSError as e:
        return "cannot start %s: %s" % (command[0], e.strerror), None, None
    stem = name[:name.rfind(".")] if name.rfind(".") > 0 else ""
    out_path = os.path.join(work, stem + "_new.fch")
    if run.returncode != 0:
        said = run.stderr.decode(errors="replace").strip().splitlines()[:3]
        return "exit status %d %s" % (run.returncode, said), None, None
    if not os.path.isfile(out_path):
        return "no output file %s" % os.path.basename(out_path), None, None
    with open(out_path, "rb") as f:
        return None, f.read(), out_path


def obabel_xyz(path):
    run = subprocess.run(["obabel", "-ifchk", path, "-oxyz"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
    return run.returncode, run.stdout.replace(b"\r\n", b"\n")


class Tally:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def case(self, name, problem):
        if problem is None:
            self.passed += 1
            print("PASS  " + name)
        else:
            self.failed += 1
            print("FAIL  %s: %s" % (name, problem))
        sys.stdout.flush()


def compare(problem, actual, expected):
    if problem is not None:
        return problem
    return None if actual == expected else first_difference(expected, actual)


def check_real_file(path, runner, tally, use_obabel):
    name = os.path.basename(path)
    with open(path, "rb") as f:
        data = f.read()

    problem, reduced, reduced_path = reduce(runner, data, name)
    expected = reduced_form(text_lines(data))
    tally.case(name + " (a) reduced copy", compare(problem, reduced, expected))

    variant, expected = with_density_fields(data, name)
    problem, actual, _ = reduce(runner, variant, name)
    tally.case(name + " (b) density fields inserted, then dropped",
               compare(problem, actual, expected))

    if not use_obabel:
        return
    case = name + " (c) Open Babel reads the same molecule"
    if reduced_path is None:
        tally.case(case, "no reduced file to read")
        return
    rc_in, xyz_in = obabel_xyz(path)
    rc_out, xyz_out = obabel_xyz(reduced_path)
    if rc_in != 0 or not xyz_in.strip():
        tally.case(case, "obabel read nothing from the original (status %d)" % rc_in)
    elif rc_out != 0 or xyz_out != xyz_in:
        tally.case(case, "status %d, %s" % (rc_out, first_difference(xyz_in, xyz_out)))
    else:
        tally.case(case, None)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--launcher", help="run the program through this, e.g. wine")
    parser.add_argument("--no-obabel", action="store_true", help="skip the Open Babel checks")
    args = parser.parse_args()

    program = os.path.abspath(args.program)
    if not os.path.isfile(program):
        print("FAIL  program not found: %s" % program)
        return 1
    tally = Tally()
    runner = Runner(program, args.launcher)
    try:
        with open(EXAMPLE, "rb") as f:
            problem, actual, _ = reduce(runner, f.read(), os.path.basename(EXAMPLE))
        with open(EXAMPLE_REDUCED, "rb") as f:
            tally.case("water_td.fch gives water_td_new.fch", compare(problem, actual, f.read()))

        real_files = sorted(
            os.path.join(REAL_DIR, n) for n in os.listdir(REAL_DIR) if n.endswith(".fchk")
        ) if os.path.isdir(REAL_DIR) else []
        if not real_files:
            print("real-file cases skipped: no *.fchk in %s (VESMOR_REAL_DATA names another "
                  "folder)" % os.path.normpath(REAL_DIR))
        use_obabel = not args.no_obabel
        if real_files and use_obabel and shutil.which("obabel") is None:
            tally.case("Open Babel checks", "obabel not on PATH (--no-obabel skips these checks)")
            use_obabel = False
        for path in real_files:
            check_real_file(path, runner, tally, use_obabel)
    finally:
        runner.close()
    print("%d passed, %d failed" % (tally.passed, tally.failed))
    if tally.failed:
        return 1
    return 0 if real_files else SKIPPED


if __name__ == "__main__":
    sys.exit(main())
