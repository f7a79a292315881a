#!/usr/bin/env python3
"""Writes a large synthetic Gaussian 16 C.01 TDDFT formatted checkpoint of C60 for the benchmark:
the usual header, basis, orbital and density records, the ETran records, and after them the two
excited-state density fields with their count fields. Sizes: quick (STO-3G, 300 basis functions,
45 states, about 200 MB) and c60 (6-31G*, 900 basis functions, 50 states, about 1.9 GB, reducing
to about 38 MB). --only-density writes just the two density fields and a few lines around them.
--small-fields writes density fields of one data line each instead, about 20 MB of them (quick)
or 100 MB (c60), and --long-line puts a line of 100 MiB before them.

Bulk data cycles through a fixed pool of formatted lines so that gigabytes come out at disk speed.

usage: make_fchk.py --size quick|c60 [--only-density | --small-fields [--long-line]] OUTPUT
"""

import argparse
import itertools
import math
import os
import random
import sys
from types import SimpleNamespace

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from fchk_fields import FieldWriter, write_densities, write_tddft  # noqa: E402

SIZES = {
    # basis name, states, shells per carbon as (type, primitive exponents); the basis size follows.
    "quick": ("STO-3G", 45, [(0, [71.616837, 13.045096, 3.5305122]),
                             (-1, [2.9412494, 0.6834831, 0.2222899])]),
    "c60": ("6-31G(d)", 50, [(0, [3047.52488, 457.369518, 103.948685, 29.2101553, 9.28666296,
                                  3.16392696]),
                             (-1, [7.86827235, 1.88128854, 0.544249258]),
                             (-1, [0.168714478]),
                             (2, [0.8])]),
}
FUNCTIONS_PER_SHELL = {0: 1, -1: 4, 2: 6}  # 6-31G* uses Cartesian d shells
SMALL_FIELD_BYTES = {"quick": 20 * 10**6, "c60": 100 * 10**6}
LONG_LINE_BYTES = 100 * 2**20
POOL_LINES = 4000
CHUNK_LINES = 10000
LINE_BYTES = 81  # five E16.8 values and LF
BOHR_PER_ANGSTROM = 1.0 / 0.529177210903


def c60_coordinates():
    # Truncated icosahedron: even permutations of (0, +-1, +-3p), (+-1, +-(2+p), +-2p),
    # (+-p, +-2, +-(2p+1)), edge 2; scaled to a mean C-C bond of 1.43 A.
    p = (1 + math.sqrt(5)) / 2
    atoms = []
    for base in ((0, 1, 3 * p), (1, 2 + p, 2 * p), (p, 2, 2 * p + 1)):
        for shift in range(3):
            cyclic = base[shift:] + base[:shift]
            atoms += itertools.product(*[(c, -c) if c else (c,) for c in cyclic])
    assert len(atoms) == 60
    scale = 1.43 / 2 * BOHR_PER_ANGSTROM
    return [c * scale for atom in atoms for c in atom]


class Writer(FieldWriter):
    def __init__(self, out, rng):
        self.out = out
        pool = "".join(
            "".join("%16.8E" % (rng.gauss(0.0, 1.0) * 10.0 ** rng.randint(-7, 0))
                    for _ in range(5)) + "\n"
            for _ in range(POOL_LINES)).encode("ascii")
        assert len(pool) == POOL_LINES * LINE_BYTES
        self.pool = memoryview(pool * (2 + CHUNK_LINES // POOL_LINES))
        self.offset = 0

    def line(self, text):
        self.out.write(text.encode("ascii") + b"\n")

    def bulk_array(self, name, count):
        self.line("%-40s   R   N=%12d" % (name, count))
        lines = count // 5
        while lines:
            n = min(lines, CHUNK_LINES)
            start = self.offset * LINE_BYTES
            self.out.write(self.pool[start:start + n * LINE_BYTES])
            self.offset = (self.offset + n) % POOL_LINES
            lines -= n
        if count % 5:
            start = self.offset * LINE_BYTES
            self.out.write(bytes(self.pool[start:start + 16 * (count % 5)]) + b"\n")
            self.offset = (self.offset + 1) % POOL_LINES


def write_full(w, rng, basis, nstates, shells_per_atom):
    natoms = 60
    nbf = natoms * sum(FUNCTIONS_PER_SHELL[t] for t, _ in shells_per_atom)
    nprims = natoms * sum(len(e) for _, e in shells_per_atom)
    coords = c60_coordinates()

    def carbons(value):
        return [value] * natoms

    # Drawn in the order in which the file holds them.
    contractions = [rng.uniform(0.0, 0.7) for _ in range(nprims)]
    p_contractions = [rng.uniform(0.0, 0.7) for _ in range(nprims)]
    orbital_energies = sorted(rng.uniform(-10.2, -0.2) if i < 180 else rng.uniform(-0.12, 5.0)
                              for i in range(nbf))
    mulliken = [rng.uniform(-1e-4, 1e-4) for _ in range(natoms)]
    dipole = [rng.uniform(-1e-5, 1e-5) for _ in range(3)]
    quadrupole = [rng.uniform(-1e-3, 1e-3) for _ in range(6)]
    state_values = []
    for state in range(nstates):
        state_values += [-2286.174 + 0.08 + 0.004 * state] + [rng.uniform(-0.5, 0.5)
                                                              for _ in range(15)]
    write_tddft(w, SimpleNamespace(
        title="C60 TDDFT excited states", basis=basis, nstates=nstates, electrons=360, nbf=nbf,
        atomic_numbers=carbons(6), coordinates=coords, integer_weights=carbons(12),
        real_weights=carbons(12.0), nuclear_spins=carbons(0), zeff=carbons(-3.6),
        gfac=carbons(0.0),
        shell_types=[t for _ in range(natoms) for t, _ in shells_per_atom],
        primitives_per_shell=[len(e) for _ in range(natoms) for _, e in shells_per_atom],
        shell_to_atom=[a + 1 for a in range(natoms) for _ in shells_per_atom],
        exponents=[x for _, e in shells_per_atom for x in e] * natoms,
        contractions=contractions, p_contractions=p_contractions,
        shell_coordinates=[c for a in range(natoms) for _ in shells_per_atom
                           for c in coords[3 * a:][:3]],
        virial_ratio=2.009873365021498, energy=-2286.174397829573,
        rms_density=2.174036185326148e-09, orbital_energies=orbital_energies, ci_records=True,
        mulliken_charges=mulliken, dipole=dipole, quadrupole=quadrupole,
        state_values=state_values))
    return nbf


def write_only_density(w, basis, nstates, shells_per_atom):
    nbf = 60 * sum(FUNCTIONS_PER_SHELL[t] for t, _ in shells_per_atom)
    w.line("%-72s" % "C60 TDDFT excited states")
    w.line("%-10s%-60s%-20s" % ("SP", "RB3LYP TD-FC", basis))
    w.int_scalar("Number of atoms", 60)
    w.int_scalar("Number of basis functions", nbf)
    write_densities(w, nbf, nstates)
    w.text_array("Gaussian Version", "ES64L-G16RevC.01")


def write_small_fields(w, size, long_line):
    # Each field a header and one data line, so that the fields, not their lines, are many.
    if long_line:
        values = bytes(w.pool[:POOL_LINES * LINE_BYTES]).replace(b"\n", b"")
        w.out.write((values * (LONG_LINE_BYTES // len(values) + 1))[:LONG_LINE_BYTES] + b"\n")
    w.line("%-72s" % "TDDFT excited states, small density fields")
    block = []
    for i in range(1000):
        name = ("G to E trans densities", "Excited state densities")[i % 2]
        block.append(("%-40s   R   N=%12d\n" % (name, 5)).encode("ascii"))
        block.append(bytes(w.pool[i * LINE_BYTES:(i + 1) * LINE_BYTES]))
    block = b"".join(block)
    for _ in range(SMALL_FIELD_BYTES[size] // len(block)):
        w.out.write(block)
    w.text_array("Gaussian Version", "ES64L-G16RevC.01")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", choices=sorted(SIZES), required=True)
    parser.add_argument("--only-density", action="store_true")
    parser.add_argument("--small-fields", action="store_true")
    parser.add_argument("--long-line", action="store_true")
    parser.add_argument("output")
    args = parser.parse_args()
    basis, nstates, shells = SIZES[args.size]
    rng = random.Random(60)
    with open(args.output, "wb") as out:
        w = Writer(out, rng)
        if args.small_fields:
            write_small_fields(w, args.size, args.long_line)
        elif args.only_density:
            write_only_density(w, basis, nstates, shells)
        else:
            write_full(w, rng, basis, nstates, shells)


if __name__ == "__main__":
    main()
