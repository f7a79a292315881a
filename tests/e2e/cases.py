"""The end-to-end cases: one table, run against the native program and the Windows build.

A case names its files, arguments and standard input, and what must come out: the exit
status, standard output and standard error as exact bytes (after a failure, standard error
as a whole diagnostic()), and the files left behind. `feeds` runs a case once per way of
giving standard input (a regular file, a pipe). `only` keeps a case to one build. {dir}
stands for the case's directory as the program names it, {sep} for its path separator.
On Linux the Windows device names are ordinary files; the system's own devices have their
paths.
"""
import errno
import os
import pty
import re
import select
import signal
import subprocess
import time

CRLF = b"\r\n"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

BANNER = (
    b" vesmor: Reducing size of fch/fchk file produced by TDDFT task of Gaussian"
    b" (since G16 C.01)\r\n"
    b" Written by the vesmor authors, vesmor@users.noreply.invalid, 2026-12-25\r\n"
    b" Described in the README of the vesmor sources\r\n"
    b" \r\n"
    b" The following two fields will be removed from fch/fchk file:\r\n"
    b" Excited state densities\r\n"
    b" G to E trans densities\r\n")
PROCESSING = b" Processing...\r\n"
FINISHED = b" Finished!\r\n"
ASK_INPUT = b" \r\n Input path of loaded fch/fchk file, e.g. D:\\ruvu.fch\r\n"
RETRY = b" Cannot find the file, input again!\r\n"
ASK_OUTPUT = b" Input path of new fch/fchk file, e.g. D:\\vora.fch\r\n"
ASK_EXIT = b" Press ENTER button to exit\r\n"
LISTING_HEADER = (b"Image              PC                Routine            Line        "
                  b"Source             \r\n")


def argument_run(input_name, output_name, finished=True):
    return (BANNER + CRLF + b" Input file: " + input_name + CRLF + b" Output file: " +
            output_name + CRLF + PROCESSING + (FINISHED if finished else b""))


def interactive_run(retries=0, finished=True, waits=True):
    return (BANNER + ASK_INPUT + RETRY * retries + ASK_OUTPUT + PROCESSING +
            (FINISHED + (ASK_EXIT if waits else b"") if finished else b""))


def diagnostic(number, text, system=None):
    """What standard error must hold after a failure: the system message line where one is
    due, the failure line, then the call-stack listing and nothing else. `system` is the
    POSIX message text (strerror), or True where only the line's presence is fixed; under
    wine only the line's presence and shape are checked, the text being wine's own."""
    return {"number": number, "text": text, "system": system}


# A row names its module by file name alone, so no separator may stand in that column.
LISTING_ROW = rb"[^/\\\r\n]{17}  [0-9A-F]{16}  Unknown {15}Unknown  Unknown\r\n"


def diagnostic_pattern(wanted, os_name, fill=lambda text: text):
    """The whole of standard error for a diagnostic(), as a pattern; `fill` puts the case's
    directory into the failure text."""
    system = wanted["system"]
    pattern = rb"\A"
    if system is not None:
        if os_name == "windows":
            # The system's text ends with its own CR LF, so the line ends CR CR LF.
            pattern += rb"vesmor: [^\r\n]+\r\r\n"
        elif system is True:
            pattern += rb"vesmor: [^\r\n]+\r\n"
        else:
            pattern += re.escape(b"vesmor: " + system + CRLF)
    severity = b"error" if wanted["number"] == 200 else b"severe"
    line = b"vesmor: %s (%d): %s" % (severity, wanted["number"], fill(wanted["text"]))
    return pattern + re.escape(line + CRLF + LISTING_HEADER) + rb"(?:" + LISTING_ROW + rb")+\Z"


def header(name, count):
    """A field header line in the column layout of a formatted checkpoint file."""
    return b"%-40s   R   N=%12s" % (name, count)


def data(*values):
    return b"".join(b"%16.8E" % v for v in values)


# The worked example of the copy loop: a scalar line with trailing blanks, an excited-state
# field of 7 values, an empty transition field, another array with trailing blanks, blanks.
SCALAR = b"%-40s   I     %12d" % (b"Number of atoms", 3)
OTHER_HEADER = header(b"Dipole Moment", b"3")
OTHER_DATA = data(0.1, -0.2, 0.3)
WORKED = [
    SCALAR + b"  ",
    header(b"Excited state densities", b"7"),
    data(1, 2, 3, 4, 5),
    data(6, 7),
    header(b"G to E trans densities", b"0"),
    OTHER_HEADER + b"   ",
    OTHER_DATA + b"  ",
    b" " * 10,
]
WORKED_OUT = SCALAR + CRLF + OTHER_HEADER + CRLF + OTHER_DATA + CRLF + CRLF


def lf(lines):
    return b"".join(line + b"\n" for line in lines)


def crlf(lines):
    return b"".join(line + CRLF for line in lines)


def example(name):
    with open(os.path.join(ROOT, "examples", name), "rb") as f:
        return f.read()


# The POSIX system's message when the file is held by another opener.
BUSY = b"Device or resource busy"
END_OF_CONSOLE_INPUT = diagnostic(24, b"end-of-file during read, unit -4, file CONIN$")

# A current directory of more than 256 characters, and a full path of more than 260.
LONG_DIR = "/".join(["d" * 60] * 4)
LONG_NAME = "/".join(["e" * 60] * 2) + "/" + "f" * 60 + ".fch"

CASES = [
    # --- argument mode: console transcript, output naming, files -------------------------
    {"name": "argument_run_transcript_and_output",
     "files": {"a.fch": lf(WORKED)}, "args": ["a.fch"],
     "expect": {"status": 0, "stdout": argument_run(b"a.fch", b"a_new.fch"), "stderr": b"",
                "files": {"a_new.fch": WORKED_OUT, "a.fch": lf(WORKED)}}},
    {"name": "argument_without_dot_gives_new_fch",
     "files": {"data": lf(WORKED)}, "args": ["data"],
     "expect": {"status": 0, "stdout": argument_run(b"data", b"_new.fch"),
                "files": {"_new.fch": WORKED_OUT}}},
    {"name": "argument_with_leading_blank_kept_in_echo",
     "files": {"a.fch": lf(WORKED)}, "args": [" a.fch"],
     "expect": {"status": 0, "stdout": argument_run(b" a.fch", b" a_new.fch"),
                "files": {"a_new.fch": WORKED_OUT}}},
    {"name": "empty_input_gives_empty_output",
     "files": {"e.fch": b""}, "args": ["e.fch"],
     "expect": {"status": 0, "stdout": argument_run(b"e.fch", b"e_new.fch"),
                "files": {"e_new.fch": b""}}},
    {"name": "existing_longer_output_is_emptied",
     "files": {"a.fch": lf(WORKED), "a_new.fch": b"x" * 100000}, "args": ["a.fch"],
     "expect": {"status": 0, "files": {"a_new.fch": WORKED_OUT}}},
    {"name": "missing_input_fails_29_and_leaves_output_alone",
     "files": {"m_new.fch": b"keep me\n"}, "args": ["m.fch"],
     "expect": {"status": 29, "stdout": argument_run(b"m.fch", b"m_new.fch", finished=False),
                "diagnostic": diagnostic(29, b"file not found, unit 10, file {dir}{sep}m.fch"),
                "files": {"m_new.fch": b"keep me\n"}}},
    {"name": "missing_input_creates_no_output",
     "args": ["m.fch"],
     "expect": {"status": 29, "files": {"m_new.fch": None}}},
    {"name": "relative_name_shown_as_full_path",
     "dirs": ["sub"], "args": ["sub/../gone.fch"],
     "expect": {"status": 29,
                "diagnostic": diagnostic(29, b"file not found, unit 10, file {dir}{sep}gone.fch")}},
    {"name": "input_directory_fails_9",
     "dirs": ["d.fch"], "args": ["d.fch"],
     "expect": {"status": 9,
                "diagnostic": diagnostic(
                    9, b"permission to access file denied, unit 10, file {dir}{sep}d.fch")}},
    {"name": "unreadable_input_fails_9",
     "files": {"u.fch": lf(WORKED)}, "modes": {"u.fch": 0o000}, "args": ["u.fch"],
     "expect": {"status": 9,
                "diagnostic": diagnostic(
                    9, b"permission to access file denied, unit 10, file {dir}{sep}u.fch"),
                "files": {"u_new.fch": None}}},
    {"name": "read_only_input_is_read",
     "files": {"r.fch": lf(WORKED)}, "modes": {"r.fch": 0o444}, "args": ["r.fch"],
     "expect": {"status": 0, "files": {"r_new.fch": WORKED_OUT, "r.fch": lf(WORKED)}}},
    {"name": "read_only_output_fails_38_and_keeps_content",
     "files": {"a.fch": lf(WORKED), "a_new.fch": b"old\n"}, "modes": {"a_new.fch": 0o444},
     "args": ["a.fch"],
     "expect": {"status": 38,
                "diagnostic": diagnostic(38, b"error during write, unit 11, file {dir}{sep}a_new.fch"),
                "files": {"a_new.fch": b"old\n", "a.fch": lf(WORKED)}}},
    {"name": "output_symlink_to_input_fails_38_input_kept",
     "files": {"in.fch": lf(WORKED)}, "links": {"in_new.fch": ("symlink", "in.fch")},
     "args": ["in.fch"],
     "expect": {"status": 38,
                "diagnostic": diagnostic(
                    38, b"error during write, unit 11, file {dir}{sep}in_new.fch",
                    system=BUSY),
                "files": {"in.fch": lf(WORKED)}}},
    {"name": "output_hard_link_to_input_fails_38_input_kept",
     "files": {"in.fch": lf(WORKED)}, "links": {"in_new.fch": ("hardlink", "in.fch")},
     "args": ["in.fch"],
     "expect": {"status": 38,
                "diagnostic": diagnostic(
                    38, b"error during write, unit 11, file {dir}{sep}in_new.fch",
                    system=BUSY),
                "files": {"in.fch": lf(WORKED)}}},
    {"name": "standard_output_closed_run_completes",
     "files": {"a.fch": lf(WORKED)}, "args": ["a.fch"], "stdout_closed": True,
     "expect": {"status": 0, "stdout": b"", "files": {"a_new.fch": WORKED_OUT, "a.fch": lf(WORKED)}}},
    {"name": "path_longer_than_260_works_without_warning",
     "files": {LONG_DIR + "/" + LONG_NAME: lf(WORKED)}, "cwd": LONG_DIR, "args": [LONG_NAME],
     # On Windows, too, no warning is due: wine's full-path call gives nothing for names this
     # long, so the relative name is opened as it stands.
     "expect": {"status": 0, "stderr": b"",
                "files": {LONG_DIR + "/" + LONG_NAME[:-4] + "_new.fch": WORKED_OUT}}},
    {"name": "read_only_output_fails_38_for_the_starting_user", "only": "posix",
     "as_starting_user": True,
     "files": {"a.fch": lf(WORKED), "a_new.fch": b"old\n"}, "modes": {"a_new.fch": 0o444},
     "args": ["a.fch"],
     "expect": {"status": 38,
                "diagnostic": diagnostic(38, b"error during write, unit 11, file {dir}{sep}a_new.fch"),
                "files": {"a_new.fch": b"old\n", "a.fch": lf(WORKED)}}},

    # --- the copy loop -----------------------------------------------------------------
    {"name": "input_ends_inside_data_lines_fails_24",
     "files": {"a.fch": lf(WORKED[:3])}, "args": ["a.fch"],
     "expect": {"status": 24, "stdout": argument_run(b"a.fch", b"a_new.fch", finished=False),
                "diagnostic": diagnostic(24, b"end-of-file during read, unit 10, file {dir}{sep}a.fch"),
                "files": {"a_new.fch": SCALAR + CRLF}}},
    {"name": "back_to_back_density_fields_both_dropped",
     "files": {"a.fch": lf([b"first", header(b"G to E trans densities", b"6"), data(1, 2, 3, 4, 5),
                            data(6), header(b"Excited state densities", b"2"), data(1, 2),
                            b"last"])},
     "args": ["a.fch"],
     "expect": {"status": 0, "files": {"a_new.fch": crlf([b"first", b"last"])}}},
    {"name": "header_inside_data_lines_is_data",
     "files": {"a.fch": lf([header(b"Excited state densities", b"10"), data(1, 2, 3, 4, 5),
                            header(b"G to E trans densities", b"5"), b"kept"])},
     "args": ["a.fch"],
     "expect": {"status": 0, "files": {"a_new.fch": crlf([b"kept"])}}},
    {"name": "ctrl_z_line_ends_copy_silently",
     "files": {"a.fch": lf([b"one", b"\x1a", b"two"])}, "args": ["a.fch"],
     "expect": {"status": 0, "stdout": argument_run(b"a.fch", b"a_new.fch"),
                "files": {"a_new.fch": crlf([b"one"])}}},
    {"name": "ctrl_z_line_inside_data_lines_fails_24",
     "files": {"a.fch": lf([b"one", header(b"Excited state densities", b"10"), data(1),
                            b"\x1a\r\r", b"two"])},
     "args": ["a.fch"],
     "expect": {"status": 24,
                "diagnostic": diagnostic(24, b"end-of-file during read, unit 10, file {dir}{sep}a.fch"),
                "files": {"a_new.fch": crlf([b"one"])}}},
    {"name": "long_lines_cut_to_200",
     "files": {"a.fch": lf([b"x" * 250, b"y" * 199 + b" " + b"z" * 50, b"w" * 200])},
     "args": ["a.fch"],
     "expect": {"status": 0, "files": {"a_new.fch": crlf([b"x" * 200, b"y" * 199, b"w" * 200])}}},
    {"name": "crlf_input_and_no_final_line_end",
     "files": {"a.fch": b"one\r\ntwo\r\nt\rhree\nfour"}, "args": ["a.fch"],
     "expect": {"status": 0, "files": {"a_new.fch": crlf([b"one", b"two", b"t\rhree", b"four"])}}},
    {"name": "null_count_reuses_previous_count",
     "files": {"a.fch": lf([header(b"Excited state densities", b"6"), data(1, 2, 3, 4, 5), data(6),
                            b"%-40s   R   N=%12s" % (b"G to E trans densities", b","),
                            b"data 1", b"data 2", b"kept"])},
     "args": ["a.fch"],
     "expect": {"status": 0, "files": {"a_new.fch": crlf([b"kept"])}}},
    {"name": "first_null_count_drops_header_only",
     "files": {"a.fch": lf([b"%-40s   R   N=%12s" % (b"Excited state densities", b"/"), b"kept"])},
     "args": ["a.fch"],
     "expect": {"status": 0, "files": {"a_new.fch": crlf([b"kept"])}}},
    {"name": "count_with_letters_fails_59",
     "files": {"a.fch": lf([b"one", header(b"Excited state densities", b"abc"), b"two"])},
     "args": ["a.fch"],
     "expect": {"status": 59,
                "diagnostic": diagnostic(
                    59, b"list-directed I/O syntax error, unit -5, file Internal List-Directed Read"),
                "files": {"a_new.fch": crlf([b"one"])}}},
    {"name": "blank_count_fails_24",
     "files": {"a.fch": lf([b"Excited state densities"])}, "args": ["a.fch"],
     "expect": {"status": 24,
                "diagnostic": diagnostic(
                    24, b"end-of-file during read, unit -5, file Internal List-Directed Read")}},
    {"name": "bundled_example_reduced_exactly",
     "files": {"water_td.fch": example("water_td.fch")}, "args": ["water_td.fch"],
     "expect": {"status": 0, "files": {"water_td_new.fch": example("water_td_new.fch")}}},

    # --- interactive mode ----------------------------------------------------------------
    {"name": "interactive_full_transcript", "feeds": ["file", "pipe"],
     "files": {"in.fch": lf(WORKED)}, "stdin": b"in.fch\nout.fch\n\n",
     "expect": {"status": 0, "stdout": interactive_run(), "stderr": b"",
                "files": {"out.fch": WORKED_OUT}}},
    {"name": "interactive_empty_quoted_argument", "feeds": ["file"],
     "files": {"in.fch": lf(WORKED)}, "args": ["", "ignored.fch"],
     "stdin": b"in.fch\nout.fch\n\n",
     "expect": {"status": 0, "stdout": interactive_run(), "files": {"out.fch": WORKED_OUT}}},
    {"name": "interactive_blank_argument", "feeds": ["file"],
     "files": {"in.fch": lf(WORKED)}, "args": ["   "], "stdin": b"in.fch\nout.fch\n\n",
     "expect": {"status": 0, "stdout": interactive_run()}},
    {"name": "interactive_one_rejected_answer", "feeds": ["file", "pipe"],
     "files": {"in.fch": lf(WORKED)}, "stdin": b"nothere.fch\nin.fch\nout.fch\n\n",
     "expect": {"status": 0, "stdout": interactive_run(retries=1),
                "files": {"out.fch": WORKED_OUT}}},
    {"name": "interactive_rejects_blank_quoted_and_directory", "feeds": ["file", "pipe"],
     "files": {"in.fch": lf(WORKED)}, "dirs": ["sub"],
     "stdin": b"   \n\"in.fch\"\nsub\nin.fch\nout.fch\n\n",
     "expect": {"status": 0, "stdout": interactive_run(retries=3),
                "files": {"out.fch": WORKED_OUT}}},
    {"name": "interactive_blanks_around_answers", "feeds": ["file", "pipe"],
     "files": {"in.fch": lf(WORKED)}, "stdin": b"   in.fch  \n  out.fch   \r\n\n",
     "expect": {"status": 0, "stdout": interactive_run(), "files": {"out.fch": WORKED_OUT}}},
    {"name": "interactive_nul_input_gives_empty_output", "feeds": ["file"], "only": "windows",
     "stdin": b"NUL\nout.fch\n\n",
     "expect": {"status": 0, "stdout": interactive_run(), "files": {"out.fch": b""}}},
    {"name": "interactive_blank_output_fails_29", "feeds": ["file", "pipe"],
     "files": {"in.fch": lf(WORKED)}, "stdin": b"in.fch\n   \n",
     "expect": {"status": 29, "stdout": interactive_run(finished=False),
                "diagnostic": diagnostic(29, b"file not found, unit 11, file ")}},
    {"name": "interactive_output_is_input_fails_38", "feeds": ["file"],
     "files": {"in.fch": lf(WORKED)}, "stdin": b"in.fch\n./in.fch\n",
     "expect": {"status": 38, "stdout": interactive_run(finished=False),
                "diagnostic": diagnostic(
                    38, b"error during write, unit 11, file {dir}{sep}in.fch", system=BUSY),
                "files": {"in.fch": lf(WORKED)}}},
    {"name": "interactive_con_output_goes_to_standard_output", "feeds": ["file"],
     "only": "windows",
     "files": {"in.fch": lf(WORKED)}, "stdin": b"in.fch\nCON\n\n",
     "expect": {"status": 0,
                "stdout": BANNER + ASK_INPUT + ASK_OUTPUT + PROCESSING + WORKED_OUT + FINISHED +
                ASK_EXIT}},
    {"name": "interactive_end_of_input_at_input_prompt", "feeds": ["file", "pipe"],
     "stdin": b"",
     "expect": {"status": 24, "stdout": BANNER + ASK_INPUT,
                "diagnostic": END_OF_CONSOLE_INPUT}},
    {"name": "interactive_ctrl_z_at_input_prompt", "feeds": ["file"],
     "stdin": b"\x1a\r\nin.fch\n",
     "expect": {"status": 24, "stdout": BANNER + ASK_INPUT,
                "diagnostic": END_OF_CONSOLE_INPUT}},
    {"name": "interactive_only_answer_rejected_then_end", "feeds": ["file"],
     "stdin": b"nothere.fch\n",
     "expect": {"status": 24, "stdout": BANNER + ASK_INPUT + RETRY,
                "diagnostic": END_OF_CONSOLE_INPUT}},
    {"name": "interactive_end_of_input_at_output_prompt", "feeds": ["file", "pipe"],
     "files": {"in.fch": lf(WORKED)}, "stdin": b"in.fch\n",
     "expect": {"status": 24, "stdout": BANNER + ASK_INPUT + ASK_OUTPUT,
                "diagnostic": END_OF_CONSOLE_INPUT,
                "files": {"out.fch": None}}},
    {"name": "interactive_end_of_input_at_final_wait", "feeds": ["file", "pipe"],
     "files": {"in.fch": lf(WORKED)}, "stdin": b"in.fch\nout.fch",
     "expect": {"status": 24, "stdout": interactive_run(),
                "diagnostic": END_OF_CONSOLE_INPUT,
                "files": {"out.fch": WORKED_OUT}}},
    {"name": "interactive_answer_over_200_characters_is_one_answer", "feeds": ["file", "pipe"],
     "files": {"in.fch": lf(WORKED)}, "stdin": b"x" * 250 + b"\nin.fch\nout.fch\n\n",
     "expect": {"status": 0, "stdout": interactive_run(retries=1),
                "files": {"out.fch": WORKED_OUT}}},
    {"name": "interactive_standard_input_not_consumed_beyond_last_line", "feeds": ["file"],
     "files": {"in.fch": lf(WORKED)}, "stdin": b"in.fch\nout.fch\n\nREST 1\nREST 2\n",
     "then_cat": True,
     "expect": {"status": 0, "files": {".rest": b"REST 1\nREST 2\n", "out.fch": WORKED_OUT}}},
    {"name": "interactive_pipe_not_consumed_beyond_last_line", "feeds": ["pipe"],
     "files": {"in.fch": lf(WORKED)}, "stdin": b"in.fch\nout.fch\n\nREST\n",
     "then_cat": True,
     "expect": {"status": 0, "files": {".rest": b"REST\n"}}},

    # --- names on Linux: paths only -------------------------------------------------------
    {"name": "interactive_dev_null_input_gives_empty_output", "feeds": ["file"], "only": "posix",
     "stdin": b"/dev/null\nout.fch\n\n",
     "expect": {"status": 0, "stdout": interactive_run(), "files": {"out.fch": b""}}},
    {"name": "interactive_dev_null_output", "feeds": ["file"], "only": "posix",
     "files": {"in.fch": lf(WORKED)}, "stdin": b"in.fch\n/dev/null\n\n",
     "expect": {"status": 0, "stdout": interactive_run(), "stderr": b""}},
    {"name": "interactive_dev_stdout_output_goes_to_standard_output", "feeds": ["file"],
     "only": "posix", "files": {"in.fch": lf(WORKED)}, "stdin": b"in.fch\n/dev/stdout\n\n",
     "expect": {"status": 0,
                "stdout": BANNER + ASK_INPUT + ASK_OUTPUT + PROCESSING + WORKED_OUT + FINISHED +
                ASK_EXIT}},
    {"name": "dev_stdin_input", "feeds": ["file", "pipe"], "only": "posix",
     "args": ["/dev/stdin"], "stdin": lf(WORKED),
     "expect": {"status": 0, "stdout": argument_run(b"/dev/stdin", b"_new.fch"),
                "files": {"_new.fch": WORKED_OUT}}},
    {"name": "interactive_dev_stderr_output", "feeds": ["file"], "only": "posix",
     "files": {"in.fch": lf(WORKED)}, "stdin": b"in.fch\n/dev/stderr\n\n",
     "expect": {"status": 0, "stdout": interactive_run(), "stderr": WORKED_OUT}},
    {"name": "interactive_windows_device_names_are_files", "feeds": ["file", "pipe"],
     "only": "posix", "files": {"con.fchk": lf(WORKED), "CONIN$": lf([b"unread"])},
     "stdin": b"con.fchk\naux.fch\n\n",
     "expect": {"status": 0, "stdout": interactive_run(),
                "files": {"aux.fch": WORKED_OUT, "COM1": None, "CONIN$": lf([b"unread"])}}},
    {"name": "interactive_conin_names_a_file", "feeds": ["file"], "only": "posix",
     "files": {"CONIN$": lf(WORKED)}, "stdin": b"CONIN$\nnul.fch\n\n",
     "expect": {"status": 0, "stdout": interactive_run(), "files": {"nul.fch": WORKED_OUT}}},
] + [
    {"name": "windows_device_name_is_a_file_" + name.replace("$", ""), "only": "posix",
     "files": {name: lf(WORKED)}, "args": [name],
     "expect": {"status": 0, "stdout": argument_run(name.encode(), output.encode()),
                "stderr": b"", "files": {output: WORKED_OUT, "COM1": None}}}
    for name, output in [("nul.fch", "nul_new.fch"), ("aux.fch", "aux_new.fch"),
                         ("com1.fch", "com1_new.fch"), ("con.fchk", "con_new.fch"),
                         ("CONIN$", "_new.fch")]
] + [
    # --- refusals on Linux, with the system's message where there is one ------------------
    {"name": "file_as_a_directory_fails_29", "only": "posix",
     "files": {"a.fch": lf(WORKED)}, "args": ["a.fch/b.fch"],
     "expect": {"status": 29,
                "diagnostic": diagnostic(29, b"file not found, unit 10, file {dir}/a.fch/b.fch")}},
    {"name": "file_with_a_final_slash_fails_29", "only": "posix",
     "files": {"a.fch": lf(WORKED)}, "args": ["a.fch/"],
     "expect": {"status": 29,
                "diagnostic": diagnostic(29, b"file not found, unit 10, file {dir}/a.fch/"),
                "files": {"a_new.fch": None}}},
    {"name": "symbolic_link_loop_fails_30", "only": "posix",
     "links": {"loop.fch": ("symlink", "loop.fch")}, "args": ["loop.fch"],
     "expect": {"status": 30,
                "diagnostic": diagnostic(30, b"open failure, unit 10, file {dir}/loop.fch",
                                         system=b"Too many levels of symbolic links")}},
    # The link's target has a name longer than any the file system takes.
    {"name": "name_too_long_for_the_system_fails_30", "only": "posix",
     "links": {"long.fch": ("symlink", "n" * 300)}, "args": ["long.fch"],
     "expect": {"status": 30,
                "diagnostic": diagnostic(30, b"open failure, unit 10, file {dir}/long.fch",
                                         system=b"File name too long")}},
    {"name": "standard_input_closed_at_prompt_fails_39", "only": "posix", "stdin_closed": True,
     "expect": {"status": 39, "stdout": BANNER + ASK_INPUT,
                "diagnostic": diagnostic(39, b"error during read, unit -4, file CONIN$",
                                         system=b"Bad file descriptor")}},

    # --- diagnostics ---------------------------------------------------------------------
    {"name": "write_error_shows_system_message_first", "only": "posix", "feeds": ["file"],
     "files": {"in.fch": lf(WORKED)}, "stdin": b"in.fch\n/dev/full\n",
     "expect": {"status": 38,
                "diagnostic": diagnostic(38, b"error during write, unit 11, file /dev/full",
                                         system=b"No space left on device")}},
    {"name": "standard_output_without_reader_fails_38",
     "files": {"a.fch": lf(WORKED)}, "args": ["a.fch"], "stdout_broken": True,
     "expect": {"status": 38,
                "diagnostic": diagnostic(38, b"error during write, unit -1, file CONOUT$",
                                         system=b"Broken pipe"),
                "files": {"a_new.fch": None}}},
    {"name": "standard_error_closed_keeps_status",
     "args": ["m.fch"], "stderr_closed": True,
     "expect": {"status": 29}},
    # Both files are open when the output is refused: a diagnostic must not find its way
    # into the input through the closed descriptor.
    {"name": "standard_error_closed_failure_after_both_opens_leaves_input",
     "files": {"a.fch": lf(WORKED)}, "dirs": ["a_new.fch"], "args": ["a.fch"],
     "stderr_closed": True,
     "expect": {"status": 9, "stdout": argument_run(b"a.fch", b"a_new.fch", finished=False),
                "files": {"a.fch": lf(WORKED)}}},
]


def expanded():
    """The cases, one per feed of standard input where a case names several."""
    for case in CASES:
        feeds = case.get("feeds")
        if not feeds:
            yield case
            continue
        for feed in feeds:
            variant = dict(case, feed=feed, name=case["name"] + "_" + feed)
            variant.setdefault("stdin", b"")
            yield variant


# --- cases that act while the program runs -----------------------------------------
# These drive the program while it runs, so each is a function of the runner rather than a
# row of data; they still report problems the same way.

def wait_for(predicate, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return False


def file_holds(path, data):
    def check():
        try:
            with open(path, "rb") as f:
                return f.read() == data
        except OSError:
            return False
    return check


def interrupted_copy(signal_number, status, word):
    """The program copies from a FIFO that the test feeds; the signal comes once the lines
    fed so far are in the output file."""
    def run(runner):
        directory = runner.make_directory("signal")
        fifo = os.path.join(directory, "in.fch")
        os.mkfifo(fifo)
        runner.give(fifo)
        out = open(os.path.join(directory, ".stdout"), "wb")
        err_path = os.path.join(directory, ".stderr")
        err = open(err_path, "wb")
        process = subprocess.Popen(runner.command(["in.fch"]), cwd=directory, env=runner.env,
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        problems = []
        with open(fifo, "wb", buffering=0) as writer:
            writer.write(b"line 1\nline 2  \n")
            output = os.path.join(directory, "in_new.fch")
            if not wait_for(file_holds(output, b"line 1\r\nline 2\r\n")):
                problems.append("the lines fed never reached the output file")
            process.send_signal(signal_number)
            got = process.wait(timeout=20)
        out.close()
        err.close()
        with open(err_path, "rb") as f:
            stderr = f.read()
        if status is None:
            if got != -signal_number:
                problems.append(f"expected the signal to end the process, got status {got}")
            if stderr:
                problems.append(f"expected no diagnostic, got {stderr!r}")
            return problems
        if got != status:
            problems.append(f"status: expected {status}, got {got}")
        wanted = diagnostic(200, b"program aborting due to " + word + b" event")
        if not re.fullmatch(diagnostic_pattern(wanted, runner.os), stderr):
            problems.append(f"stderr: {stderr!r}")
        with open(os.path.join(directory, "in_new.fch"), "rb") as f:
            if f.read() != b"line 1\r\nline 2\r\n":
                problems.append("the output file lost lines written before the event")
        return problems
    return run


def fifo_input(runner):
    """An input that is a FIFO ends when its writer closes it."""
    directory = runner.make_directory("fifo")
    fifo = os.path.join(directory, "in.fch")
    os.mkfifo(fifo)
    runner.give(fifo)
    with open(os.path.join(directory, ".stdout"), "wb") as out:
        process = subprocess.Popen(runner.command(["in.fch"]), cwd=directory, env=runner.env,
                                   stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.DEVNULL)
        with open(fifo, "wb") as writer:
            writer.write(lf(WORKED))
        try:
            got = process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            return ["the program did not see the end of the FIFO"]
    problems = [] if got == 0 else [f"status: expected 0, got {got}"]
    with open(os.path.join(directory, "in_new.fch"), "rb") as f:
        if f.read() != WORKED_OUT:
            problems.append("the output is not the reduced input")
    return problems


def at_input_prompt(act, status, wanted):
    """Starts an interactive run on a standard-input pipe, does `act(process)` once the input
    prompt is on standard output, and checks the status and the diagnostic()."""
    def run(runner):
        directory = runner.make_directory("prompt")
        out_path = os.path.join(directory, ".stdout")
        err_path = os.path.join(directory, ".stderr")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            process = subprocess.Popen(runner.command([]), cwd=directory, env=runner.env,
                                       stdin=subprocess.PIPE, stdout=out, stderr=err)
            shown = wait_for(file_holds(out_path, BANNER + ASK_INPUT), 60)
            act(process)
            got = process.wait(timeout=60)
            if not process.stdin.closed:
                process.stdin.close()
        problems = [] if shown else ["the input prompt never appeared"]
        if got != status:
            problems.append(f"status: expected {status}, got {got}")
        with open(err_path, "rb") as f:
            stderr = f.read()
        if not re.fullmatch(diagnostic_pattern(wanted, runner.os), stderr):
            problems.append(f"stderr: {stderr!r}")
        return problems
    return run


def terminal_directory(runner):
    """A case directory holding in.fch, the worked example, for a dialogue at a terminal."""
    directory = runner.make_directory("terminal")
    with open(os.path.join(directory, "in.fch"), "wb") as f:
        f.write(lf(WORKED))
    runner.give(os.path.join(directory, "in.fch"))
    return directory


class Screen:
    """What the program has written to a pseudo-terminal, taken in as it comes."""

    def __init__(self, controller):
        self.controller = controller
        self.data = bytearray()

    def shows(self, text):
        """A predicate for wait_for: true once `text` has appeared."""
        def check():
            ready, _, _ = select.select([self.controller], [], [], 0.05)
            if ready:
                try:
                    self.data.extend(os.read(self.controller, 65536))
                except OSError:  # the terminal has hung up
                    pass
            return text in self.data
        return check

    def __str__(self):
        return repr(bytes(self.data))


def terminal_dialogue(end_key):
    """A run on a pseudo-terminal: each prompt must be on screen before the program reads,
    so the test answers only after it has seen the prompt."""
    def run(runner):
        directory = terminal_directory(runner)
        controller, terminal = pty.openpty()
        process = subprocess.Popen(runner.command([]), cwd=directory, env=runner.env,
                                   stdin=terminal, stdout=terminal, stderr=terminal,
                                   start_new_session=True)
        os.close(terminal)
        screen = Screen(controller)
        shows = screen.shows

        problems = []
        steps = [(b"Input path of loaded", b"in.fch\n"), (b"Input path of new", b"out.fch\n"),
                 (b"Press ENTER button to exit", b"\n")]
        if end_key:
            steps = [(b"Input path of loaded", end_key)]
        for prompt, answer in steps:
            if not wait_for(shows(prompt)):
                problems.append(f"never saw {prompt!r} on the terminal: {screen}")
                break
            os.write(controller, answer)
        try:
            got = process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            got = process.wait()
        wait_for(shows(b"\x00never"), 0.3)  # drain what is left on the screen
        os.close(controller)
        wanted = 24 if end_key else 0
        if got != wanted:
            problems.append(f"status: expected {wanted}, got {got}; screen {screen}")
        if end_key and b"end-of-file during read, unit -4, file CONIN$" not in screen.data:
            problems.append(f"no failure 24 on the terminal: {screen}")
        if not end_key and not os.path.exists(os.path.join(directory, "out.fch")):
            problems.append("no output file")
        return problems
    return run


def open_fifo_writer(path, seconds=20):
    """Opens a FIFO for writing once a reader has it open, without waiting forever."""
    deadline = time.time() + seconds
    while True:
        try:
            fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as error:
            if error.errno != errno.ENXIO or time.time() > deadline:
                raise
            time.sleep(0.02)
            continue
        os.set_blocking(fd, True)
        return fd


def read_fifo(fd, count=None, seconds=20):
    """Reads a FIFO opened for reading without blocking: `count` bytes at least, or to the end
    after its writer has come and gone."""
    data = bytearray()
    deadline = time.time() + seconds
    while count is None or len(data) < count:
        left = deadline - time.time()
        if left <= 0:
            raise TimeoutError(f"the FIFO gave {len(data)} bytes and then nothing")
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        data.extend(chunk)
    return bytes(data)


def finish(process, seconds=20):
    """The exit status, or None after killing a process that did not end in time."""
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


def start(runner, directory, args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL):
    return subprocess.Popen(runner.command(args), cwd=directory, env=runner.env, stdin=stdin,
                            stdout=stdout, stderr=subprocess.DEVNULL)


def make_fifo(runner, directory, name):
    path = os.path.join(directory, name)
    os.mkfifo(path)
    runner.give(path)
    return path


def make_file(runner, directory, name, data):
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        f.write(data)
    runner.give(path)
    return path


def refused_by_the_first_run(runner, directory, args, output):
    """Runs a second program while the first holds `output`: it must fail 38, after the
    system's message for a lock that another holds."""
    second = subprocess.run(runner.command(args), cwd=directory, env=runner.env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    wanted = diagnostic(38, b"error during write, unit 11, file " +
                        runner.full(directory, output).encode(),
                        system=b"Resource temporarily unavailable")
    problems = []
    if second.returncode != 38:
        problems.append(f"second run: expected status 38, got {second.returncode}")
    if not re.fullmatch(diagnostic_pattern(wanted, runner.os), second.stderr):
        problems.append(f"second run: stderr is not {wanted!r}: {second.stderr!r}")
    return problems


def while_the_first_run_writes(second):
    """The first run reads a FIFO that the test holds open, so that it is certainly still
    writing a_new.fch while `second(runner, directory)` runs a second program beside it."""
    def run(runner):
        directory = runner.make_directory("two-runs")
        fifo = make_fifo(runner, directory, "a.fch")
        output = os.path.join(directory, "a_new.fch")
        first = start(runner, directory, ["a.fch"])
        problems = []
        writer = open_fifo_writer(fifo)
        try:
            os.write(writer, lf(WORKED[:1]))
            if not wait_for(file_holds(output, SCALAR + CRLF)):
                problems.append("the first line never reached the first run's output")
            problems += second(runner, directory)
            if not file_holds(output, SCALAR + CRLF)():
                problems.append("the second run changed the first run's output")
            os.write(writer, lf(WORKED[1:]))
        finally:
            os.close(writer)
        status = finish(first)
        if status != 0:
            problems.append(f"first run: expected status 0, got {status}")
        if not file_holds(output, WORKED_OUT)():
            problems.append("the first run's output is not its reduced input")
        return problems
    return run


def same_output(runner, directory):
    """A second run on a.fchk, whose output has the same name."""
    make_file(runner, directory, "a.fchk", lf([b"the other input"]))
    return refused_by_the_first_run(runner, directory, ["a.fchk"], "a_new.fch")


def reads_the_output(runner, directory):
    """A second run whose input is the file that the first is writing: it reads what is
    there so far."""
    second = subprocess.run(runner.command(["a_new.fch"]), cwd=directory, env=runner.env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    problems = [] if second.returncode == 0 else [
        f"second run: expected status 0, got {second.returncode}: {second.stderr!r}"]
    if not file_holds(os.path.join(directory, "a_new_new.fch"), SCALAR + CRLF)():
        problems.append("the second run did not reduce what the first had written")
    return problems


# An input whose reduced form is far more than a FIFO holds, so that a run writing it to a
# FIFO that nobody reads is certainly still running.
BIG = lf(WORKED) * 10000
BIG_OUT = WORKED_OUT * 10000


def output_is_the_first_runs_input(runner):
    """The first run writes to a FIFO that the test stops reading, so that it still holds its
    input b_new.fch when a second run, on b.fch, would write that file."""
    directory = runner.make_directory("output-is-input")
    make_file(runner, directory, "b_new.fch", BIG)
    make_file(runner, directory, "b.fch", lf(WORKED))
    fifo = make_fifo(runner, directory, "out.fch")
    answers = open(make_file(runner, directory, ".stdin", b"b_new.fch\nout.fch\n\n"), "rb")
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    first = start(runner, directory, [], stdin=answers)
    problems = []
    try:
        got = read_fifo(reader, 1)
        problems += refused_by_the_first_run(runner, directory, ["b.fch"], "b_new.fch")
        got += read_fifo(reader)
    finally:
        os.close(reader)
        answers.close()
    status = finish(first)
    if status != 0:
        problems.append(f"first run: expected status 0, got {status}")
    if got != BIG_OUT:
        problems.append(f"the FIFO gave {len(got)} bytes, not the {len(BIG_OUT)} of the reduced input")
    if not file_holds(os.path.join(directory, "b_new.fch"), BIG)():
        problems.append("the first run's input changed")
    return problems


def fifo_output(leaves):
    """The output a_new.fch is a FIFO. Its reader opens it once the run has started, then
    reads to the end, or (`leaves`) goes after the first bytes."""
    def run(runner):
        directory = runner.make_directory("fifo-output")
        make_file(runner, directory, "a.fch", BIG if leaves else lf(WORKED))
        fifo = make_fifo(runner, directory, "a_new.fch")
        out_path = os.path.join(directory, ".stdout")
        err_path = os.path.join(directory, ".stderr")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            process = subprocess.Popen(runner.command(["a.fch"]), cwd=directory, env=runner.env,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            problems = []
            if not wait_for(file_holds(out_path, argument_run(b"a.fch", b"a_new.fch", False))):
                problems.append("the run never came to the opening of its output")
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            try:
                got = read_fifo(reader, 1 if leaves else None)
            finally:
                os.close(reader)
            status = finish(process)
        with open(err_path, "rb") as f:
            stderr = f.read()
        wanted_status = 38 if leaves else 0
        if status != wanted_status:
            problems.append(f"status: expected {wanted_status}, got {status}")
        if leaves:
            wanted = diagnostic(38, b"error during write, unit 11, file " +
                                runner.full(directory, "a_new.fch").encode(),
                                system=b"Broken pipe")
            if not re.fullmatch(diagnostic_pattern(wanted, runner.os), stderr):
                problems.append(f"stderr is not {wanted!r}: {stderr!r}")
        elif got != WORKED_OUT or stderr:
            problems.append(f"the reader got {got!r}, stderr {stderr!r}")
        return problems
    return run


CASES += [
    # The writer of the pipe closes it while the prompt waits.
    {"name": "pipe_closed_while_prompt_waits_fails_24",
     "custom": at_input_prompt(lambda process: process.stdin.close(), 24,
                               END_OF_CONSOLE_INPUT)},
    {"name": "fifo_input_ends_with_its_writer", "only": "posix", "custom": fifo_input},
    {"name": "fifo_output_waits_for_its_reader", "only": "posix", "custom": fifo_output(False)},
    {"name": "fifo_output_reader_leaving_fails_38", "only": "posix",
     "custom": fifo_output(True)},
    {"name": "second_run_on_the_same_output_fails_38", "only": "posix",
     "custom": while_the_first_run_writes(same_output)},
    {"name": "second_run_reads_the_output_the_first_is_writing", "only": "posix",
     "custom": while_the_first_run_writes(reads_the_output)},
    {"name": "second_run_writing_the_first_runs_input_fails_38", "only": "posix",
     "custom": output_is_the_first_runs_input},
    {"name": "sigint_during_copy_ends_130", "only": "posix",
     "custom": interrupted_copy(signal.SIGINT, 130, b"control-C")},
    {"name": "sigquit_during_copy_ends_1", "only": "posix",
     "custom": interrupted_copy(signal.SIGQUIT, 1, b"control-BREAK")},
    {"name": "sighup_during_copy_ends_2", "only": "posix",
     "custom": interrupted_copy(signal.SIGHUP, 2, b"window-CLOSE")},
    {"name": "sigterm_is_not_taken", "only": "posix",
     "custom": interrupted_copy(signal.SIGTERM, None, b"")},
    {"name": "sigint_at_prompt_ends_130", "only": "posix",
     "custom": at_input_prompt(lambda process: process.send_signal(signal.SIGINT), 130,
                               diagnostic(200, b"program aborting due to control-C event"))},
    {"name": "terminal_prompts_before_reads_and_enter_ends", "only": "posix",
     "custom": terminal_dialogue(None)},
    {"name": "terminal_end_of_input_key_fails_24", "only": "posix",
     "custom": terminal_dialogue(b"\x04")},
]
