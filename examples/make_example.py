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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from fchk_fields import FieldWriter  # noqa: E402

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
    def __init__(self):
        self.lines = []

    def line(self, text):
        self.lines.append(text)

    def data(self):
        return "".join(line + "\n" for line in self.lines).encode("ascii")


def build():
    rng = random.Random(20240607)

    def noise(n, scale):
        return [rng.uniform(-scale, scale) for _ in range(n)]

    coords = water_geometry()
    f = Fchk()
    f.line("%-72s" % "Water TDDFT excited states")
    f.line("%-10s%-60s%-20s" % ("SP", "RB3LYP TD-FC", "STO-3G"))
    f.int_scalar("Number of atoms", 3)
    f.int_array("Info1-9", [12, 12, 0, 0, 0, 110, 1, 101, 1])
    f.text_array("Full Title", "Water TDDFT excited states")
    f.text_array("Route", "#P TD(NStates=3) B3LYP/STO-3G Density=All")
    f.int_scalar("Charge", 0)
    f.int_scalar("Multiplicity", 1)
    f.int_scalar("Number of electrons", 10)
    f.int_scalar("Number of alpha electrons", 5)
    f.int_scalar("Number of beta electrons", 5)
    f.int_scalar("Number of basis functions", NBF)
    f.int_scalar("Number of independent functions", NBF)
    f.int_scalar("Number of point charges in /Mol/", 0)
    f.int_scalar("Number of translation vectors", 0)
    f.int_array("Atomic numbers", [8, 1, 1])
    f.real_array("Nuclear charges", [8.0, 1.0, 1.0])
    f.real_array("Current cartesian coordinates", coords)
    f.int_scalar("Number of symbols in /Mol/", 0)
    f.int_scalar("Force Field", 0)
    f.text_array("Atom Types", " " * 36)
    f.int_array("Int Atom Types", [0, 0, 0])
    f.real_array("MM charges", [0.0, 0.0, 0.0])
    f.int_array("Integer atomic weights", [16, 1, 1])
    f.real_array("Real atomic weights", [15.99491462, 1.00782504, 1.00782504])
    f.int_array("Atom fragment info", [0, 0, 0])
    f.int_array("Atom residue num", [0, 0, 0])
    f.int_array("Nuclear spins", [0, 1, 1])
    f.real_array("Nuclear ZEff", [-5.6, -1.0, -1.0])
    f.real_array("Nuclear ZNuc", [8.0, 1.0, 1.0])
    f.real_array("Nuclear QMom", [0.0, 0.0, 0.0])
    f.real_array("Nuclear GFac", [0.0, 2.792846, 2.792846])
    f.int_array("MicOpt", [-1, -1, -1])
    f.int_scalar("Number of residues", 0)
    f.int_scalar("Number of secondary structures", 0)
    f.int_scalar("Number of contracted shells", 4)
    f.int_scalar("Number of primitive shells", 12)
    f.int_scalar("Pure/Cartesian d shells", 0)
    f.int_scalar("Pure/Cartesian f shells", 0)
    f.int_scalar("Highest angular momentum", 1)
    f.int_scalar("Largest degree of contraction", 3)
    f.int_array("Shell types", [0, -1, 0, 0])
    f.int_array("Number of primitives per shell", [3, 3, 3, 3])
    f.int_array("Shell to atom map", [1, 1, 2, 3])
    h_exp = [3.42525091, 0.62391373, 0.16885540]
    s_coef = [0.15432897, 0.53532814, 0.44463454]
    f.real_array("Primitive exponents",
                 [130.7093214, 23.80886605, 6.443608313, 5.033151319, 1.169596125, 0.38038896]
                 + h_exp + h_exp)
    f.real_array("Contraction coefficients",
                 s_coef + [-0.09996722919, 0.3995128261, 0.7001154689] + s_coef + s_coef)
    f.real_array("P(S=P) Contraction coefficients",
                 [0.0] * 3 + [0.155916275, 0.6076837186, 0.3919573931] + [0.0] * 6)
    f.real_array("Coordinates of each shell", coords[0:3] + coords)
    f.real_scalar("Virial Ratio", 2.010384763921877)
    f.real_scalar("SCF Energy", -75.31246733212345)
    f.real_scalar("Total Energy", -75.31246733212345)
    f.real_scalar("RMS Density", 3.913540176532165e-09)
    f.int_scalar("Job Status", 1)
    f.int_scalar("Nuclear derivative order", 0)
    f.real_array("External E-field", [0.0] * 35)
    f.int_scalar("IOpCl", 0)
    f.int_scalar("IROHF", 0)
    f.real_array("Alpha Orbital Energies",
                 [-18.8282, -0.8998, -0.4374, -0.2853, -0.1973, 0.3157, 0.4208])
    f.real_array("Alpha MO coefficients", noise(NBF * NBF, 1.0))
    f.real_array("Total SCF Density", noise(NBF * (NBF + 1) // 2, 2.1))
    f.real_array("Mulliken Charges", [-0.330564, 0.165282, 0.165282])
    f.real_array("Dipole Moment", [0.0, 0.0, 0.6788347])
    f.real_array("Quadrupole Moment", [-1.6107, 1.2003, 0.4104, 0.0, 0.0, 0.0])
    f.int_scalar("ETran NETS", 20)
    f.int_scalar("ETran NETV", 16 * NSTATES)
    f.int_array("ETran scalars", [NSTATES, 16, 1, NSTATES, 1] + [0] * 15)
    f.int_array("ETran spin", [0] * NSTATES)
    f.int_array("ETran sym", [0] * NSTATES)
    state_values = []
    for energy in (-75.0741, -75.0118, -74.9762):
        state_values += [energy] + noise(15, 0.6)
    f.real_array("ETran state values", state_values)
    f.int_scalar("Number of g2e trans dens", NSTATES)
    f.real_array("G to E trans densities", noise(NSTATES * 2 * NBF * NBF, 0.8))
    f.int_scalar("Number of ex state dens", NSTATES)
    f.real_array("Excited state densities", noise(NSTATES * 2 * NBF * (NBF + 1) // 2, 1.1))
    f.int_scalar("ClPar MaxAn", 200)
    f.int_scalar("ClPar NIntPar", 4)
    f.int_scalar("ClPar NRealPar", 16)
    f.int_scalar("ClPar NBits", 30)
    f.int_scalar("ClPar LenBitVec", 1)
    f.text_array("Gaussian Version", "ES64L-G16RevC.01")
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
