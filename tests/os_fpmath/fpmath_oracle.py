#!/usr/bin/env python3
"""Measures the math module's error against mpmath.

    fpmath_oracle.py RESULTS

RESULTS has one line per call: the function name, its argument(s) and its result, each as
the hexadecimal bits of the IEEE value (16 digits for double, 8 for float). Prints one line
per function, "max NAME COUNT ULPS INPUTS", the largest error in units in the last place of
the exact value, and "over NAME INPUTS RESULT ULPS" for every call more than 1 ulp off.
"""
import struct
import sys

from mpmath import mp, mpf, frexp

mp.prec = 192

FUNCTIONS = {
    "sin": mp.sin, "cos": mp.cos, "tan": mp.tan, "asin": mp.asin, "acos": mp.acos,
    "atan": mp.atan, "atan2": mp.atan2,
}


def value(text, single):
    if single:
        return struct.unpack(">f", bytes.fromhex(text))[0]
    return struct.unpack(">d", bytes.fromhex(text))[0]


def ulp_error(result, exact, single):
    precision, min_exponent = (24, -126) if single else (53, -1022)
    if exact == 0:
        return 0.0 if result == 0 else float("inf")
    _, e = frexp(exact)  # |exact| = m 2^e, 1/2 <= m < 1
    ulp = mpf(2) ** (max(e - 1, min_exponent) - precision + 1)
    return float(abs(mpf(result) - exact) / ulp)


def main():
    worst = {}
    over = []
    with open(sys.argv[1]) as f:
        for line in f:
            fields = line.split()
            if not fields:
                continue
            name = fields[0]
            single = name.endswith("f") and name[:-1] in FUNCTIONS
            base = name[:-1] if single else name
            args = [value(t, single) for t in fields[1:-1]]
            result = value(fields[-1], single)
            exact = FUNCTIONS[base](*[mpf(a) for a in args])
            err = ulp_error(result, exact, single)
            count, max_err, max_args = worst.get(name, (0, -1.0, ""))
            if err > max_err:
                max_err, max_args = err, " ".join(fields[1:-1])
            worst[name] = (count + 1, max_err, max_args)
            if err > 1.0:
                over.append("over %s %s %s %.3f" % (name, " ".join(fields[1:-1]), fields[-1], err))
    for name, (count, max_err, max_args) in sorted(worst.items()):
        print("max %s %d %.4f %s" % (name, count, max_err, max_args))
    for line in over:
        print(line)


if __name__ == "__main__":
    main()
