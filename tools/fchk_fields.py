"""Field lines of a formatted checkpoint file in its own column layout: the name in columns
1 to 40, the type letter in column 44, "N=" in columns 48 and 49 and the count right-aligned
to column 61; integers six to a line, reals five to a line in E16.8, text in 12-character
words five to a line. A subclass says where a line goes by defining `line(text)`."""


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
