#!/usr/bin/env python3
"""Writes the water TDDFT example checkpoint (water_td.fch) and the reduced file that vesmor must
make of it (water_td_new.fch). The example is a G16 C.01 style fchk of water, RB3LYP/STO-3G,
three states, with both density fields after "ETran state values"; the reduced file comes from a
deliberately naive filter here, so that it does not share code with the program.

Run from anywhere: python3 examples/make_example.py
"""

import math
import os
import random
import sys
from types import SimpleNamespace

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from fchk_fields import FieldWriter, write_tddft  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
NBF = 7
NSTATES = 3
BOHR_PER_ANGSTROM = 1.0 / 0.529177210903


def water_geometry():
    # Experimental water (r = 0.9572 A, angle 104.52 deg), centre of mass at the origin, in bohr.
    r = 0.9572 * BOHR_PER_ANGSTROM
    half = math.radians(104.52 / 2)
    y, z = r * math.sin(half), -r * math.cos(half)
    masses = [15.99491462, 1.00782504, 1.00782504]
    shift = (masses[1] * z + masses[2] * z) / sum(masses)
    return [0.0, 0.0, -shift, 0.0, y, z - shift, 0.0, -y, z - shift]


class Fchk(FieldWriter):
    def __init__(self, bulk):
        self.lines = []
        self.bulk = bulk  # the values of each large array, by name

    def line(self, text):
        self.lines.append(text)

    def bulk_array(self, name, count):
        values = self.bulk[name]
        assert len(values) == count
        self.real_array(name, values)

    def data(self):
        return "".join(line + "\n" for line in self.lines).encode("ascii")


def build():
    rng = random.Random(20240607)

    def noise(n, scale):
        return [rng.uniform(-scale, scale) for _ in range(n)]

    # Drawn in the order in which the file holds them.
    bulk = {"Alpha MO coefficients": noise(NBF * NBF, 1.0),
            "Total SCF Density": noise(NBF * (NBF + 1) // 2, 2.1)}
    state_values = []
    for energy in (-75.0741, -75.0118, -74.9762):
        state_values += [energy] + noise(15, 0.6)
    bulk["G to E trans densities"] = noise(NSTATES * 2 * NBF * NBF, 0.8)
    bulk["Excited state densities"] = noise(NSTATES * 2 * NBF * (NBF + 1) // 2, 1.1)

    coords = water_geometry()
    h_exp = [3.42525091, 0.62391373, 0.16885540]
    s_coef = [0.15432897, 0.53532814, 0.44463454]
    job = SimpleNamespace(
        title="Water TDDFT excited states", basis="STO-3G", nstates=NSTATES, electrons=10,
        nbf=NBF, atomic_numbers=[8, 1, 1], coordinates=coords,
        integer_weights=[16, 1, 1], real_weights=[15.99491462, 1.00782504, 1.00782504],
        nuclear_spins=[0, 1, 1], zeff=[-5.6, -1.0, -1.0], gfac=[0.0, 2.792846, 2.792846],
        shell_types=[0, -1, 0, 0], primitives_per_shell=[3, 3, 3, 3], shell_to_atom=[1, 1, 2, 3],
        exponents=[130.7093214, 23.80886605, 6.443608313, 5.033151319, 1.169596125, 0.38038896]
        + h_exp + h_exp,
        contractions=s_coef + [-0.09996722919, 0.3995128261, 0.7001154689] + s_coef + s_coef,
        p_contractions=[0.0] * 3 + [0.155916275, 0.6076837186, 0.3919573931] + [0.0] * 6,
        shell_coordinates=coords[0:3] + coords,
        virial_ratio=2.010384763921877, energy=-75.31246733212345,
        rms_density=3.913540176532165e-09,
        orbital_energies=[-18.8282, -0.8998, -0.4374, -0.2853, -0.1973, 0.3157, 0.4208],
        ci_records=False,
        mulliken_charges=[-0.330564, 0.165282, 0.165282], dipole=[0.0, 0.0, 0.6788347],
        quadrupole=[-1.6107, 1.2003, 0.4104, 0.0, 0.0, 0.0], state_values=state_values)
    f = Fchk(bulk)
    write_tddft(f, job)
    return f.data()


def reduce_naively(data):
    out = []
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    skip = 0
    for line in lines:
        if skip:
            skip -= 1
            continue
        if line.endswith(b"\r"):
            line = line[:-1]
        line = line[:200]
        if line[:23].ljust(23) in (b"Excited state densities", b"G to E trans densities "):
            count = int(line[49:200].split()[0])
            skip = max(0, -(-count // 5))
            continue
        out.append(line.rstrip(b" ") + b"\r\n")
    return b"".join(out)


def main():
    data = build()
    with open(os.path.join(HERE, "water_td.fch"), "wb") as f:
        f.write(data)
    with open(os.path.join(HERE, "water_td_new.fch"), "wb") as f:
        f.write(reduce_naively(data))


if __name__ == "__main__":
    main()
