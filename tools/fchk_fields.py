"""Field lines of a formatted checkpoint file in its own column layout: the name in columns
1 to 40, the type letter in column 44, "N=" in columns 48 and 49 and the count right-aligned
to column 61; integers six to a line, reals five to a line in E16.8, text in 12-character
words five to a line. A subclass says where a line goes by defining `line(text)`, and what the
large arrays hold by defining `bulk_array(name, count)`. `write_tddft` lays out a whole TDDFT
checkpoint."""


class FieldWriter:
    def line(self, text):
        raise NotImplementedError

    def int_scalar(self, name, value):
        self.line("%-40s   I     %12d" % (name, value))

    def real_scalar(self, name, value):
        self.line("%-40s   R     %22.15E" % (name, value))

    def int_array(self, name, values):
        self.line("%-40s   I   N=%12d" % (name, len(values)))
        for i in range(0, len(values), 6):
            self.line("".join("%12d" % v for v in values[i:i + 6]))

    def real_array(self, name, values):
        self.line("%-40s   R   N=%12d" % (name, len(values)))
        for i in range(0, len(values), 5):
            self.line("".join("%16.8E" % v for v in values[i:i + 5]))

    def text_array(self, name, text):
        # Text is stored in 12-character words, the last one blank-padded.
        words = [text[i:i + 12].ljust(12) for i in range(0, len(text), 12)]
        self.line("%-40s   C   N=%12d" % (name, len(words)))
        for i in range(0, len(words), 5):
            self.line("".join(words[i:i + 5]))

    def bulk_array(self, name, count):
        """A large real array (orbitals, densities): the subclass chooses its values."""
        raise NotImplementedError


def write_densities(w, nbf, nstates):
    """The two excited-state density fields, each after its count field."""
    w.int_scalar("Number of g2e trans dens", nstates)
    w.bulk_array("G to E trans densities", nstates * 2 * nbf * nbf)
    w.int_scalar("Number of ex state dens", nstates)
    w.bulk_array("Excited state densities", nstates * 2 * nbf * (nbf + 1) // 2)


def write_tddft(w, job):
    """The records of a G16 C.01 closed-shell TDDFT checkpoint with Density=All, in formchk's
    order: header, molecule, basis, energies, orbitals and densities, the ETran records, the
    two density fields and the trailer. `job` holds the values that differ between molecules;
    with `job.ci_records` the orthonormal basis and the CI density are written too."""
    natoms = len(job.atomic_numbers)
    nbf = job.nbf
    charges = [float(z) for z in job.atomic_numbers]
    w.line("%-72s" % job.title)
    w.line("%-10s%-60s%-20s" % ("SP", "RB3LYP TD-FC", job.basis))
    w.int_scalar("Number of atoms", natoms)
    w.int_array("Info1-9", [12, 12, 0, 0, 0, 110, 1, 101, 1])
    w.text_array("Full Title", job.title)
    w.text_array("Route", "#P TD(NStates=%d) B3LYP/%s Density=All" % (job.nstates, job.basis))
    w.int_scalar("Charge", 0)
    w.int_scalar("Multiplicity", 1)
    w.int_scalar("Number of electrons", job.electrons)
    w.int_scalar("Number of alpha electrons", job.electrons // 2)
    w.int_scalar("Number of beta electrons", job.electrons // 2)
    w.int_scalar("Number of basis functions", nbf)
    w.int_scalar("Number of independent functions", nbf)
    w.int_scalar("Number of point charges in /Mol/", 0)
    w.int_scalar("Number of translation vectors", 0)
    w.int_array("Atomic numbers", job.atomic_numbers)
    w.real_array("Nuclear charges", charges)
    w.real_array("Current cartesian coordinates", job.coordinates)
    w.int_scalar("Number of symbols in /Mol/", 0)
    w.int_scalar("Force Field", 0)
    w.text_array("Atom Types", " " * 12 * natoms)
    w.int_array("Int Atom Types", [0] * natoms)
    w.real_array("MM charges", [0.0] * natoms)
    w.int_array("Integer atomic weights", job.integer_weights)
    w.real_array("Real atomic weights", job.real_weights)
    w.int_array("Atom fragment info", [0] * natoms)
    w.int_array("Atom residue num", [0] * natoms)
    w.int_array("Nuclear spins", job.nuclear_spins)
    w.real_array("Nuclear ZEff", job.zeff)
    w.real_array("Nuclear ZNuc", charges)
    w.real_array("Nuclear QMom", [0.0] * natoms)
    w.real_array("Nuclear GFac", job.gfac)
    w.int_array("MicOpt", [-1] * natoms)
    w.int_scalar("Number of residues", 0)
    w.int_scalar("Number of secondary structures", 0)
    w.int_scalar("Number of contracted shells", len(job.shell_types))
    w.int_scalar("Number of primitive shells", sum(job.primitives_per_shell))
    w.int_scalar("Pure/Cartesian d shells", 1 if 2 in job.shell_types else 0)
    w.int_scalar("Pure/Cartesian f shells", 0)
    w.int_scalar("Highest angular momentum", max(abs(t) for t in job.shell_types))
    w.int_scalar("Largest degree of contraction", max(job.primitives_per_shell))
    w.int_array("Shell types", job.shell_types)
    w.int_array("Number of primitives per shell", job.primitives_per_shell)
    w.int_array("Shell to atom map", job.shell_to_atom)
    w.real_array("Primitive exponents", job.exponents)
    w.real_array("Contraction coefficients", job.contractions)
    w.real_array("P(S=P) Contraction coefficients", job.p_contractions)
    w.real_array("Coordinates of each shell", job.shell_coordinates)
    w.real_scalar("Virial Ratio", job.virial_ratio)
    w.real_scalar("SCF Energy", job.energy)
    w.real_scalar("Total Energy", job.energy)
    w.real_scalar("RMS Density", job.rms_density)
    w.int_scalar("Job Status", 1)
    w.int_scalar("Nuclear derivative order", 0)
    w.real_array("External E-field", [0.0] * 35)
    w.int_scalar("IOpCl", 0)
    w.int_scalar("IROHF", 0)
    w.real_array("Alpha Orbital Energies", job.orbital_energies)
    w.bulk_array("Alpha MO coefficients", nbf * nbf)
    if job.ci_records:
        w.bulk_array("Orthonormal basis", nbf * nbf)
    w.bulk_array("Total SCF Density", nbf * (nbf + 1) // 2)
    if job.ci_records:
        w.bulk_array("Total CI Density", nbf * (nbf + 1) // 2)
    w.real_array("Mulliken Charges", job.mulliken_charges)
    w.real_array("Dipole Moment", job.dipole)
    w.real_array("Quadrupole Moment", job.quadrupole)
    w.int_scalar("ETran NETS", 20)
    w.int_scalar("ETran NETV", 16 * job.nstates)
    w.int_array("ETran scalars", [job.nstates, 16, 1, job.nstates, 1] + [0] * 15)
    w.int_array("ETran spin", [0] * job.nstates)
    w.int_array("ETran sym", [0] * job.nstates)
    w.real_array("ETran state values", job.state_values)
    write_densities(w, nbf, job.nstates)
    w.int_scalar("ClPar MaxAn", 200)
    w.int_scalar("ClPar NIntPar", 4)
    w.int_scalar("ClPar NRealPar", 16)
    w.int_scalar("ClPar NBits", 30)
    w.int_scalar("ClPar LenBitVec", 1)
    w.text_array("Gaussian Version", "ES64L-G16RevC.01")
