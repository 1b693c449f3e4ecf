#!/usr/bin/env python3
"""Independent reference draws for tests/studies/monte_carlo_test.cpp.

Draws the Monte Carlo inputs as tambro-report does, from the definitions
alone: std::seed_seq::generate and std::mt19937_64 as the C++ standard
defines them ([rand.util.seedseq], [rand.eng.mers]), the generator of a block
seeded from the seed's and the block's 32-bit halves, and each draw one
64-bit output turned into its value by the inverse of the distribution's
CDF. The normal quantile is that of statistics.NormalDist (Wichura's
algorithm AS241), not the one of the program.

For each case it prints a line "case SEED BLOCK DIST...", then the draws of
chosen runs of the block as "RUN V1 V2 ..." (RUN counted within the block,
the values as doubles, before the case stores them as floats): the first
runs, and the runs holding the least and the greatest draw of each input.

Run: python3 tests/studies/draws_reference.py
"""

import math
import re
import statistics

MASK32 = (1 << 32) - 1
MASK64 = (1 << 64) - 1
BLOCK = 4096


def seed_seq_generate(v, n):
    """std::seed_seq{v...}.generate() of n 32-bit values."""
    s = len(v)
    b = [0x8B8B8B8B] * n
    t = 11 if n >= 623 else 7 if n >= 68 else 5 if n >= 39 else 3 if n >= 7 else (n - 1) // 2
    p = (n - t) // 2
    q = p + t
    m = max(s + 1, n)

    def mix(x):
        return x ^ (x >> 27)

    for k in range(m):
        r1 = 1664525 * mix(b[k % n] ^ b[(k + p) % n] ^ b[(k - 1) % n]) & MASK32
        if k == 0:
            r2 = r1 + s
        elif k <= s:
            r2 = r1 + k % n + v[k - 1]
        else:
            r2 = r1 + k % n
        r2 &= MASK32
        b[(k + p) % n] = (b[(k + p) % n] + r1) & MASK32
        b[(k + q) % n] = (b[(k + q) % n] + r2) & MASK32
        b[k % n] = r2
    for k in range(m, m + n):
        r3 = 1566083941 * mix((b[k % n] + b[(k + p) % n] + b[(k - 1) % n]) & MASK32) & MASK32
        r4 = (r3 - k % n) & MASK32
        b[(k + p) % n] ^= r3
        b[(k + q) % n] ^= r4
        b[k % n] = r4
    return b


class MT19937_64:
    """std::mt19937_64: w 64, n 312, m 156, r 31 and the standard's constants."""

    N, M, R = 312, 156, 31
    A = 0xB5026F5AA96619E9
    U, D = 29, 0x5555555555555555
    S, B = 17, 0x71D67FFFEDA60000
    T, C = 37, 0xFFF7EEE000000000
    L = 43
    LOWER = (1 << R) - 1
    UPPER = MASK64 ^ LOWER

    def __init__(self, state):
        self.x = list(state)
        self.i = self.N

    @classmethod
    def from_value(cls, value):
        x = [value & MASK64]
        for i in range(1, cls.N):
            x.append((6364136223846793005 * (x[-1] ^ (x[-1] >> 62)) + i) & MASK64)
        return cls(x)

    @classmethod
    def from_seed_seq(cls, v):
        a = seed_seq_generate(v, 2 * cls.N)
        x = [a[2 * i] | (a[2 * i + 1] << 32) for i in range(cls.N)]
        # A state of zeros but for the lower bits of its first word is not
        # allowed: its first word becomes 2^63.
        if (x[0] & cls.UPPER) == 0 and all(w == 0 for w in x[1:]):
            x[0] = 1 << 63
        return cls(x)

    def __call__(self):
        if self.i >= self.N:
            x = self.x
            for k in range(self.N):
                y = (x[k] & self.UPPER) | (x[(k + 1) % self.N] & self.LOWER)
                x[k] = x[(k + self.M) % self.N] ^ (y >> 1) ^ (self.A if y & 1 else 0)
            self.i = 0
        z = self.x[self.i]
        self.i += 1
        z ^= (z >> self.U) & self.D
        z ^= (z << self.S) & self.B
        z ^= (z << self.T) & self.C
        z ^= z >> self.L
        return z & MASK64


def block_generator(seed, block):
    return MT19937_64.from_seed_seq(
        [seed & MASK32, seed >> 32 & MASK32, block & MASK32, block >> 32 & MASK32]
    )


def uniform_of(bits):
    """U = k 2^-53 in [0, 1), k the top 53 bits."""
    return (bits >> 11) * 2.0**-53


def standard_normal_of(bits):
    """The standard normal quantile of U = (k + 1/2) 2^-53, from its nearer tail."""
    k = bits >> 11
    upper = k >= 1 << 52
    j = (1 << 53) - 1 - k if upper else k
    tail = (2 * j + 1) * 2.0**-54  # min(U, 1 - U), exact
    z = statistics.NormalDist().inv_cdf(tail)
    return -z if upper else z


def drawer(text):
    name, args = re.fullmatch(r"(\w+)\((.*)\)", text).groups()
    p = [float(a) for a in args.split(",")]
    if name == "uniform":
        lo, span = p[0], p[1] - p[0]
        return lambda bits: lo + span * uniform_of(bits)
    if name == "triangular":
        lo, mode, hi = p
        span = hi - lo
        share = (mode - lo) / span
        below = span * (mode - lo)
        above = span * (hi - mode)

        def triangular(bits):
            u = uniform_of(bits)
            if u < share:
                return lo + math.sqrt(u * below)
            return hi - math.sqrt((1 - u) * above)

        return triangular
    if name == "normal":
        return lambda bits: p[0] + p[1] * standard_normal_of(bits)
    if name == "lognormal":
        return lambda bits: math.exp(p[0] + p[1] * standard_normal_of(bits))
    raise ValueError(text)


CASES = [
    (1, 0, ["normal(58,2.5)", "uniform(53,63)", "triangular(35,40,50)", "lognormal(3,0.5)"]),
    (7, 1, ["triangular(35,35,50)", "triangular(35,50,50)", "normal(0,1)"]),
    (2**64 - 1, 2, ["lognormal(0,1)", "uniform(-1,1)", "normal(-3,0.25)"]),
]
FIRST_RUNS = 6


def main():
    # The standard's check of the generator: the 10000th output of a
    # default-constructed std::mt19937_64.
    g = MT19937_64.from_value(5489)
    for _ in range(9999):
        g()
    assert g() == 9981545732273789042

    for seed, block, dists in CASES:
        g = block_generator(seed, block)
        drawers = [drawer(d) for d in dists]
        runs = [[d(g()) for d in drawers] for _ in range(BLOCK)]
        chosen = set(range(FIRST_RUNS))
        for j in range(len(dists)):
            column = [r[j] for r in runs]
            chosen.add(column.index(min(column)))
            chosen.add(column.index(max(column)))
        print("case", seed, block, *dists)
        for i in sorted(chosen):
            print(i, *(repr(v) for v in runs[i]))


if __name__ == "__main__":
    main()
