#!/usr/bin/env python3
"""Independent reference values for tests/psychro/moist_air_test.cpp.

Works the moist-air formulas in Python: each formula in double precision from
single-precision inputs and constants, rounded to single precision once, when
its result is stored. Four constants stay double: 11286.6489, 1075.8965,
1354673.214 and 0.9125275587. Prints the expected values as C++ table rows
(nine significant digits, which name a float exactly).

Run: python3 tests/psychro/moist_air_reference.py
"""

import math
import struct


class Fault(Exception):
    pass


def f32(x):
    """Round a double to single precision, as every store does."""
    if math.isnan(x):
        raise Fault("Overflow")
    try:
        r = struct.unpack("f", struct.pack("f", x))[0]
    except OverflowError:  # struct refuses finite values beyond the float range
        raise Fault("Overflow")
    if math.isinf(r):
        raise Fault("Overflow")
    return r


def ln(x):
    if not x > 0:
        raise Fault("Illegal function call")
    return math.log(x)


def div(n, d):
    if d == 0:
        raise Fault("Division by zero")
    return n / d


# Stored constants.
RANKINE = f32(459.69)
FREEZE = f32(32)
PERCENT = f32(100)
P_TOTAL = f32(14.7)


# Constants replaced by a wrong precision (decimal -> value used), to find test
# points where the precision of a constant shows in the results. Empty for
# the reference values themselves.
OVERRIDE = {}


def c(x):
    """A float32 constant of the formulas."""
    return OVERRIDE.get(x, f32(x))


def d(x):
    """A double constant of the formulas."""
    return OVERRIDE.get(x, x)


def saturation_pressure(t):
    if t < RANKINE + FREEZE:
        # The logarithm first: it is what rejects t <= 0.
        lt = ln(t)
        return f32(math.exp(c(23.3924) - div(d(11286.6489), t) - c(0.46057) * lt))
    a, b, cc, dc = c(-27405.5), c(54.1896), c(-0.045137), c(2.15321e-05)
    e, ff, g = c(-4.62027e-09), c(2.41613), c(0.00121547)
    num = (((e * t + dc) * t + cc) * t + b) * t + a
    den = (ff - g * t) * t
    return f32(c(3206.18) * math.exp(div(num, den)))


def cubic(pv, c3, c2, c1, c0):
    if pv <= 0:
        return 0.0
    return f32(((c(c3) * pv + c(c2)) * pv + c(c1)) * pv + c(c0))


def power_log(pv, k, n, m, k0):
    return f32(c(k) * math.pow(pv, c(n)) + c(m) * ln(pv) + c(k0))


def dew_point(pv):
    if pv <= c(0.001):
        return cubic(pv, 29597313024, -143724448, 164989.77, -101.6218)
    if pv <= c(0.0886):
        return cubic(pv, 307340.7, -49801.49, 2859.281, -37.8949)
    if pv <= c(14.696):
        return power_log(pv, 92.29778, 0.2226883, 12.88743, 9.415002)
    return power_log(pv, 44.11702, 0.2949225, 21.77737, 55.98703)


def latent_heat(t):
    if t < RANKINE:
        t = RANKINE
    if t < RANKINE + FREEZE:
        return f32(c(1220.844) - c(0.05077) * (t - RANKINE))
    if t < RANKINE + 150:
        return f32(d(1075.8965) - (c(0.56983) * (t - RANKINE) - c(18.23456)))
    x = d(1354673.214) - d(0.9125275587) * t * t
    # A negative radicand (above about 1218.4 R) is outside the square root's
    # domain, as a logarithm of 0 is outside the logarithm's.
    if not x >= 0:
        raise Fault("Illegal function call")
    return f32(math.sqrt(x))


def state(tdb, rh, p_total=None):
    """The state at `p_total` psia, a float; the built-in 14.7 when None."""
    tdb, rh = f32(tdb), f32(rh)
    tabs = f32(tdb + RANKINE)
    psat = saturation_pressure(tabs)
    pv = f32(div(rh * psat, PERCENT))
    tdp = dew_point(pv)
    if tdp < 0:
        tdp = 0.0
    hfg = latent_heat(tabs)
    divisor = (c(14.7) if p_total is None else p_total) - pv
    if divisor < 0:
        raise Fault("Overflow")
    w = f32(div(c(0.62194) * pv, divisor))
    if tdp <= FREEZE:
        h = (c(0.2405) * tdb - w * (c(143.35) + c(0.485) * (FREEZE - tdp)) + w * hfg
             + c(0.448) * w * (tdb - tdp))
    else:
        h = c(0.2405) * tdb + w * (tdp - FREEZE) + w * hfg + c(0.448) * w * (tdb - tdp)
    return dict(Tdb=tdb, RHpct=rh, Tdp=tdp, W=w, Enthalpy=f32(h), Psat=psat, Hfg=hfg, Pv=pv)


def lit(x):
    """A C++ float literal of x: nine significant digits name a float exactly."""
    t = "%.9g" % x
    if not any(ch in t for ch in ".e"):
        t += ".0"
    return t + "f"


def next_up(x):
    """The next float above a positive float x."""
    return struct.unpack("f", struct.pack("I", struct.unpack("I", struct.pack("f", x))[0] + 1))[0]


def next_down(x):
    """The next float below a positive float x."""
    return struct.unpack("f", struct.pack("I", struct.unpack("I", struct.pack("f", x))[0] - 1))[0]


def fault_of(fn, *args):
    try:
        fn(*args)
    except Fault as e:
        return str(e)
    return None


# Points where a constant evaluated at the wrong precision changes a stored
# result (each found by a scan of whole degrees F and tens of percent, with
# OVERRIDE set to the wrong value; check_precision_points confirms them).
PRECISION_POINTS = [
    (-1, 30, {0.2405: 0.2405, 0.485: 0.485, 0.62194: 0.62194, 143.35: 143.35}),
    (115, 40, {0.448: 0.448}),
    (54, 20, {14.7: 14.7}),
]


def check_precision_points():
    for tdb, rh, wrong in PRECISION_POINTS:
        right = state(tdb, rh)
        for dec, val in wrong.items():
            OVERRIDE[dec] = val
            assert state(tdb, rh) != right, (tdb, rh, dec)
            OVERRIDE.clear()


def dew_point_32_cases(tdb):
    """At `tdb`, the relative humidity whose dew point is exactly 32 F, and the
    next one up, whose dew point is just above."""
    tdb = f32(tdb)
    psat = saturation_pressure(rankine(tdb))
    # The dew point reaches 32 F in the first power-log row, just above 0.0886.
    pv = next_up(c(0.0886))
    while dew_point(pv) < 32:
        pv = next_up(pv)
    assert dew_point(pv) == 32.0
    while dew_point(next_up(pv)) == 32.0:  # the largest such Pv
        pv = next_up(pv)
    rh = f32(pv * PERCENT / psat)
    while f32(rh * psat / PERCENT) < pv:
        rh = next_up(rh)
    while f32(rh * psat / PERCENT) > pv:
        rh = next_down(rh)
    while state(tdb, next_up(rh))["Tdp"] == 32.0:
        rh = next_up(rh)
    assert state(tdb, rh)["Tdp"] == 32.0 and state(tdb, next_up(rh))["Tdp"] > 32.0
    return [(tdb, rh), (tdb, next_up(rh))]


def rankine(tdb):
    return f32(f32(tdb) + RANKINE)


def main():
    check_precision_points()
    print("SaturationPressure: {T (R), Psat}")
    for tdb in (0, 31.99, 32, 100, 212):
        t = rankine(tdb)
        print("    {%s, %s},  // %g F" % (lit(t), lit(saturation_pressure(t)), tdb))

    print("DewPointFromPv: {Pv, Tdp}")
    pts = [-1.0, 0.0, 0.0005, c(0.001), next_up(c(0.001)), 0.05, c(0.0886), next_up(c(0.0886)),
           1.0, c(14.696), next_up(c(14.696)), 20.0]
    for pv in pts:
        pv = f32(pv)
        print("    {%s, %s}," % (lit(pv), lit(dew_point(pv))))

    print("LatentHeat: {T (R), Hfg}")
    for tdb in (-100, 0, 20, 31.99, 32, 100, 149.99, 150, 200):
        t = rankine(tdb)
        print("    {%s, %s},  // %g F" % (lit(t), lit(latent_heat(t)), tdb))
    print("LatentHeat(1300 R): %s" % fault_of(latent_heat, f32(1300)))
    # The last float with a real square root, and the first without one.
    t = f32(math.sqrt(1354673.214 / 0.9125275587))
    while fault_of(latent_heat, t) is None:
        t = next_up(t)
    while fault_of(latent_heat, t) is not None:
        t = next_down(t)
    print("LatentHeat: {T (R), Hfg} at the edge of the square root")
    print("    {%s, %s}," % (lit(t), lit(latent_heat(t))))
    print("    {%s, %s}," % (lit(next_up(t)), fault_of(latent_heat, next_up(t))))

    print("StateFromDryBulbRH: {Tdb, RHpct, Tdp, W, Enthalpy, Psat, Hfg, Pv}")
    cases = [(68, 60), (104, 100), (131, 100), (149, 100), (50, 0), (-10, 50), (70, 20),
             (32, 100), (149.99, 50), (150, 50), (-20, 100)]
    cases += [(tdb, rh) for tdb, rh, _ in PRECISION_POINTS]
    cases += dew_point_32_cases(40.0)
    for tdb, rh in cases:
        s = state(tdb, rh)
        print("    {%s}," % ", ".join(
            lit(s[k]) for k in ("Tdb", "RHpct", "Tdp", "W", "Enthalpy", "Psat", "Hfg", "Pv")))

    # At another total pressure only W, and the enthalpy through it, change.
    # 12.2 psia is about 84 kPa (some 1600 m up), 10 psia about 69 kPa.
    print("StateFromDryBulbRH at another pressure: {P, Tdb, RHpct, Tdp, W, Enthalpy, Psat, Hfg, Pv}")
    for p, tdb, rh in [(12.2, 68, 60), (12.2, 131, 100), (12.2, -10, 50), (10, 149, 100),
                       (20, 104, 100)]:
        s = state(tdb, rh, f32(p))
        assert s["W"] != state(tdb, rh)["W"]
        print("    {%s, %s}," % (lit(f32(p)), ", ".join(
            lit(s[k]) for k in ("Tdb", "RHpct", "Tdp", "W", "Enthalpy", "Psat", "Hfg", "Pv"))))
    # Saturated air whose vapour pressure reaches the total pressure: exactly
    # (100 % makes Pv equal to Psat), and one float of pressure less.
    psat = saturation_pressure(rankine(200))
    print("Faults at a pressure of Psat at 200 F (%s psia) and one float below" % lit(psat))
    for p in (psat, next_down(psat)):
        print("    P %s Tdb 200 RH 100: %s" % (lit(p), fault_of(state, 200, 100, p)))

    print("Faults")
    for tdb, rh in [(-459.69, 50), (-500, 50), (212.5, 100), (800, 0), (760, 100)]:
        print("    Tdb %s RH %s: %s" % (lit(tdb), lit(rh), fault_of(state, tdb, rh)))
    print("    Psat at 800 F: %s" % lit(saturation_pressure(rankine(800))))

    # The relative humidity at 213 F that makes Pv exactly 14.7 (a W divisor
    # of exactly 0), and the floats on either side of it.
    tdb = 213.0
    psat = saturation_pressure(rankine(tdb))
    print("    Psat at 213 F: %s" % lit(psat))
    rh = f32(P_TOTAL * PERCENT / psat)
    for _ in range(64):
        pv = f32(rh * psat / PERCENT)
        if pv == P_TOTAL:
            break
        rh = next_up(rh) if pv < P_TOTAL else next_down(rh)
    for r in (next_down(rh), rh, next_up(rh)):
        print("    Tdb %s RH %s: Pv %s, %s" % (lit(tdb), lit(r), lit(f32(r * psat / PERCENT)),
                                             fault_of(state, tdb, r) or
                                             "W %s" % lit(state(tdb, r)["W"])))


if __name__ == "__main__":
    main()
