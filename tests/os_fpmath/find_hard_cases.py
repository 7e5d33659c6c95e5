#!/usr/bin/env python3
"""Writes the double of each binade that lies closest to a multiple of pi/16, the hardest
inputs of the argument reduction of sin, cos and tan, nearest first (run by hand):

    python3 tests/os_fpmath/find_hard_cases.py > tests/os_fpmath/hard_cases.inc

For the binade [2^e, 2^(e+1)) the doubles are m 2^(e-52), and m 2^(e-52) 16/pi is nearest
an integer for m among the continued-fraction denominators of 2^(e-52) 16/pi modulo 1, the
semiconvergents between them and their small multiples.
"""
import struct
import sys

from mpmath import mp, mpf, floor, pi, nint

mp.prec = 1400


def candidates(alpha, lo, hi):
    """Integers m in [lo, hi) with m alpha near an integer: the continued-fraction
    denominators of alpha modulo 1 (and the semiconvergents between them) and their small
    multiples that fall in the range."""
    found = set()
    x = alpha - floor(alpha)
    q_prev, q = 0, 1
    while q < hi and x != 0:
        x = 1 / x
        t = int(floor(x))
        x -= t
        # The semiconvergents q_prev + s q, s = 1 .. t, end at the next denominator, and the
        # larger s the nearer an integer: those just above lo and the last ones below hi.
        first_s = max(1, (lo - q_prev) // q - 2)
        last_s = min(t, (hi - 1 - q_prev) // q)
        steps = set(range(first_s, min(t, first_s + 6) + 1)) | set(range(max(1, last_s - 5), last_s + 1))
        for s in sorted(steps):
            d = q_prev + s * q
            if d >= hi:
                break
            first = max(1, -(-lo // d))
            for k in range(first, min(first + 4, (hi - 1) // d + 1)):
                found.add(k * d)
        q_prev, q = q, t * q + q_prev
    return found


def main():
    per_binade = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    rows = []
    for e in range(-1, 1024):
        alpha = mpf(2) ** (e - 52) * 16 / pi
        best = []
        for m in candidates(alpha, 1 << 52, 1 << 53):
            v = m * alpha
            best.append((abs(v - nint(v)), m))
        best.sort()
        for dist, m in best[:per_binade]:
            x = float(mpf(m) * mpf(2) ** (e - 52))
            rows.append((float(dist), x))
    rows.sort()
    print("// Written by find_hard_cases.py: the bits of the double, then how near x 16/pi comes to an")
    print("// integer and x itself.")
    for dist, x in rows:
        print("0x%016xull,  // %.3e %r" % (struct.unpack(">Q", struct.pack(">d", x))[0], dist, x))


if __name__ == "__main__":
    main()
