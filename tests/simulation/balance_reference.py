#!/usr/bin/env python3
"""Reference calculation of the digester balance, independent of the C++ engine.

Reads a defaults file (the 32 input values in the file's order), runs the
moist-air engine, the oxidation stoichiometry and the compartment balance, and
prints every reported value as one fixture line:

    air K R COLUMN VALUE      AirTable, K = 1..3, R = 1..9
    solid K R COLUMN VALUE    SolidTable, K = 1..3, R = 1..15
    load K VALUE              net cooling load of compartment K
    result K FIELD VALUE      the per-compartment results

Arithmetic follows the engine's rounding points: every stored quantity is a
single-precision float, every formula is evaluated in double from its float
inputs and rounded once when stored, and constants are single precision except
the four double ones of the moist-air correlations. VALUE is the stored float
printed with 9 significant digits, which gives it back exactly.

A study may change the model: --heat-organics KJ_PER_KG replaces the heat
released per kg of organic matter oxidised, --heat-o2 KJ_PER_KG_O2 makes the
heat of each compartment its O2 consumed times the value, and --pressure KPA
replaces the total pressure of 14.7 psia.

Usage: balance_reference.py [--heat-organics H | --heat-o2 H] [--pressure KPA]
                            DEFAULTS_FILE > EXPECTED.txt
"""

import argparse
import math
import struct
import sys


class ArithmeticFault(Exception):
    """A division by zero, a logarithm of a value <= 0 or a square root of a
    negative value, or a result that is NaN or does not fit a float: the run
    stops with this message."""


def f32(x):
    """x rounded to single precision, as a store does."""
    x = float(x)
    if math.isnan(x) or math.isinf(x):
        raise ArithmeticFault("Overflow")
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        raise ArithmeticFault("Overflow") from None


def div(n, d):
    if d == 0:
        raise ArithmeticFault("Division by zero")
    return n / d


def ln(x):
    if not x > 0:
        raise ArithmeticFault("Illegal function call")
    return math.log(x)


def exp(x):
    try:
        return math.exp(x)
    except OverflowError:
        raise ArithmeticFault("Overflow") from None


def sqrt(x):
    if not x >= 0:
        raise ArithmeticFault("Illegal function call")
    return math.sqrt(x)


# Constants are the float32 values of their decimals, except these four.
D_ICE_B = 11286.6489
D_LATENT_A = 1075.8965
D_SQRT_A = 1354673.214
D_SQRT_B = 0.9125275587

F = f32  # a float constant, written where it is used

# ---------------------------------------------------------------------------
# Moist-air engine (English units, 14.7 psia unless a study sets it)
# ---------------------------------------------------------------------------

RANKINE = F(459.69)
FREEZING = 32.0
PERCENT = F(100)
P_TOTAL = F(14.7)
# kPa in one psia: a pound-force (0.45359237 kg at 9.80665 m/s^2) on a
# square inch (0.0254 m squared), in Pa, over 1000.
KPA_PER_PSIA = 0.45359237 * 9.80665 / 0.0254 ** 2 / 1000
MM_RATIO = F(0.62194)
CP_DRY = F(0.2405)


def saturation_pressure(t):
    """psia over ice below the freezing point, over water from it on; t in R."""
    if t < RANKINE + FREEZING:
        return f32(exp(F(23.3924) - div(D_ICE_B, t) - F(0.46057) * ln(t)))
    a, b, c = F(-27405.5), F(54.1896), F(-0.045137)
    dc, e, ff, g = F(2.15321e-05), F(-4.62027e-09), F(2.41613), F(0.00121547)
    n = (((e * t + dc) * t + c) * t + b) * t + a
    d = (ff - g * t) * t
    return f32(F(3206.18) * exp(div(n, d)))


def dew_point_from_pv(pv):
    """Dew point, degrees F, of a vapour pressure in psia."""

    def cubic(c3, c2, c1, c0):
        if pv <= 0:
            return 0.0
        return f32(((F(c3) * pv + F(c2)) * pv + F(c1)) * pv + F(c0))

    def power_log(k, n, m, k0):
        return f32(F(k) * math.pow(pv, F(n)) + F(m) * ln(pv) + F(k0))

    if pv <= F(0.001):
        return cubic(29597313024.0, -143724448.0, 164989.77, -101.6218)
    if pv <= F(0.0886):
        return cubic(307340.7, -49801.49, 2859.281, -37.8949)
    if pv <= F(14.696):
        return power_log(92.29778, 0.2226883, 12.88743, 9.415002)
    return power_log(44.11702, 0.2949225, 21.77737, 55.98703)


def latent_heat(t):
    """BTU/lb at t degrees R: of sublimation below freezing, of vaporisation above."""
    if t < RANKINE:
        t = RANKINE
    if t < RANKINE + FREEZING:
        return f32(F(1220.844) - F(0.05077) * (t - RANKINE))
    if t < RANKINE + 150:
        return f32(D_LATENT_A - (F(0.56983) * (t - RANKINE) - F(18.23456)))
    return f32(sqrt(D_SQRT_A - D_SQRT_B * t * t))


class MoistAir:
    """The state of one moist-air stream, from Tdb (F) and RHpct (percent)."""

    def __init__(self, tdb, rhpct, p_total):
        self.Tdb = tdb
        self.RHpct = rhpct
        tabs = f32(tdb + RANKINE)
        self.Psat = saturation_pressure(tabs)
        self.Pv = f32(self.RHpct * self.Psat / PERCENT)
        self.Tdp = dew_point_from_pv(self.Pv)
        if self.Tdp < 0:
            self.Tdp = 0.0
        self.Hfg = latent_heat(tabs)
        divisor = p_total - self.Pv
        if divisor < 0:
            raise ArithmeticFault("Overflow")  # saturated at about 212 F and above
        self.W = f32(div(MM_RATIO * self.Pv, divisor))
        w, tdp = self.W, self.Tdp
        if tdp <= FREEZING:
            h = (CP_DRY * tdb - w * (F(143.35) + F(0.485) * (FREEZING - tdp)) + w * self.Hfg +
                 F(0.448) * w * (tdb - tdp))
        else:
            h = CP_DRY * tdb + w * (tdp - FREEZING) + w * self.Hfg + F(0.448) * w * (tdb - tdp)
        self.Enthalpy = f32(h)


def air_state(temp_c, rh, p_total):
    """The engine called as the balance calls it: (W, h in kJ per kg of dry air)."""
    tdb = f32(temp_c * 9 / 5 + 32)
    rhpct = f32(rh * 100)
    state = MoistAir(tdb, rhpct, p_total)
    return state.W, f32(state.Enthalpy * F(2.326))


# ---------------------------------------------------------------------------
# Oxidation stoichiometry
# ---------------------------------------------------------------------------

ORG_PCT = {"C": F(50), "H": F(6.6), "O": F(41.16), "N": F(1)}


def compute_stoichiometry(model):
    n_c = f32(ORG_PCT["C"] / F(12.01115))
    n_h = f32(ORG_PCT["H"] / F(1.00797))
    n_o = f32(ORG_PCT["O"] / F(15.9994))
    n_n = f32(ORG_PCT["N"] / F(14.0067))
    f = f32(div(1, n_n))
    a = f32(math.floor(n_c * f + 0.5))
    b = f32(math.floor(n_h * f + 0.5))
    c = f32(math.floor(n_o * f + 0.5))
    y = f32((b - 3) / 2)
    x = f32(y / 2 - c / 2 + a)
    m = f32(12 * a + b + 16 * c + 14)
    s = {"AtomsC": a, "AtomsH": b, "AtomsO": c, "Co2Moles": a, "WaterMoles": y,
         "O2Moles": x, "MolarMass": m}
    s["Co2PerKg"] = f32(div(a * 44, m))
    s["O2PerKg"] = f32(div(x * 32, m))
    s["WaterPerKg"] = f32(div(y * 18, m))
    s["Nh3PerKg"] = f32(div(17, m))
    s["CarbonPerKg"] = f32(div(12 * a, m))
    s["HydrogenPerKg"] = f32(div(b, m))
    s["OxygenPerKg"] = f32(div(16 * c, m))
    s["NitrogenPerKg"] = f32(div(14, m))
    if model.heat_o2 is not None:  # the heat of the O2 one kg uses
        s["ReactionHeatPerKg"] = f32(model.heat_o2 * s["O2PerKg"])
    elif model.heat_organics is not None:
        s["ReactionHeatPerKg"] = model.heat_organics
    else:
        s["ReactionHeatPerKg"] = f32(div((F(395.253) * a + F(286.391) * y) * 1000 + F(45638), m))
    return s


REACTION_FIELDS = [
    ("O2Consumed", "O2PerKg"),
    ("WaterProduced", "WaterPerKg"),
    ("Nh3Produced", "Nh3PerKg"),
    ("CarbonLost", "CarbonPerKg"),
    ("HydrogenLost", "HydrogenPerKg"),
    ("OxygenLost", "OxygenPerKg"),
    ("NitrogenLost", "NitrogenPerKg"),
]


def apply_reaction(res, stoich):
    res["OrganicsDecomposed"] = f32(div(res["Co2Produced"], stoich["Co2PerKg"]))
    for field, per_kg in REACTION_FIELDS:
        res[field] = f32(res["OrganicsDecomposed"] * stoich[per_kg])


# ---------------------------------------------------------------------------
# Compartment balance
# ---------------------------------------------------------------------------

SUPPLY, IN, OUT = 1, 2, 3
COLUMNS = [(SUPPLY, "SUPPLY"), (IN, "IN"), (OUT, "OUT")]
GASES = ["O2", "N2", "Ar", "CO2", "H2"]  # AirTable rows 4 to 8
DRY_AIR_MASS_FRACTION = [F(0.23187494), F(0.7546896), F(0.01297975), F(0.00044876797),
                         F(0.0000069593557)]
FRESH_AIR_MOLE_FRACTION = {"O2": F(0.2099), "N2": F(0.7803), "Ar": F(0.0094),
                           "CO2": F(0.0003), "H2": F(0.0001)}
RESULT_FIELDS = [
    "AirEnthalpyIn", "AirEnthalpyOut", "Co2Produced", "OrganicsDecomposed", "O2Consumed",
    "WaterProduced", "Nh3Produced", "CarbonLost", "HydrogenLost", "OxygenLost",
    "NitrogenLost", "SolidHeatChange", "CoolingLoad",
]


class Model:
    """The settings of a study, each stored as a float; None is the built-in model."""

    def __init__(self, heat_organics=None, heat_o2=None, pressure_kpa=None):
        if heat_organics is not None and heat_o2 is not None:
            raise ValueError("one heat only")
        self.heat_organics = None if heat_organics is None else f32(heat_organics)
        self.heat_o2 = None if heat_o2 is None else f32(heat_o2)
        self.p_total = P_TOTAL if pressure_kpa is None else f32(f32(pressure_kpa) / KPA_PER_PSIA)


class Case:
    def __init__(self, values, model=None):
        if len(values) < 32:
            raise ValueError("a defaults file holds 32 values, found %d" % len(values))
        v = [f32(x) for x in values[:32]]
        self.air = [[[0.0] * 4 for _ in range(10)] for _ in range(4)]
        self.solid = [[[0.0] * 4 for _ in range(16)] for _ in range(4)]
        self.air[3][1][SUPPLY], self.air[3][2][SUPPLY], self.air[3][3][SUPPLY] = v[0:3]
        self.feed = [0.0] + v[3:17] + [0.0]
        rows = [v[17 + 3 * i:20 + 3 * i] for i in range(5)]
        # The file keeps the compartment rows in the order A, C, D, E, B.
        self.inside_temp = [0.0] + rows[0]
        self.air_bypass = [0.0] + rows[1]
        self.water_added = [0.0] + rows[2]
        self.water_temp = [0.0] + rows[3]
        self.co2_content = [0.0] + rows[4]
        self.mole_fraction = {g: [0.0] * 5 for g in GASES}
        for g in GASES:
            self.mole_fraction[g][4] = FRESH_AIR_MOLE_FRACTION[g]
        self.molar_mass = [0.0] * 5
        self.results = [None] + [{f: 0.0 for f in RESULT_FIELDS} for _ in range(3)]
        self.model = model or Model()


def air_balance(case, stoich, k):
    air = case.air[k]
    res = case.results[k]
    # B1: the supply
    if k == 3:
        w, _ = air_state(air[2][SUPPLY], air[3][SUPPLY], case.model.p_total)
        inlet_dry_air = f32(div(air[1][SUPPLY], 1 + w))
        for i, frac in enumerate(DRY_AIR_MASS_FRACTION):
            air[4 + i][SUPPLY] = f32(inlet_dry_air * frac)
        air[9][SUPPLY] = f32(inlet_dry_air * w)
    else:
        for r in range(1, 10):
            air[r][SUPPLY] = case.air[k + 1][r][OUT]
    # B2: the part of the supply that passes through the waste
    bypass = case.air_bypass[k]
    air[1][IN] = f32(air[1][SUPPLY] - bypass)
    air[2][IN] = air[2][SUPPLY]
    air[3][IN] = air[3][SUPPLY]
    for r in range(4, 9):
        air[r][IN] = f32(air[r][SUPPLY] - div(air[r][SUPPLY] * bypass, air[1][SUPPLY]))
    w_in, h_in = air_state(air[2][IN], air[3][IN], case.model.p_total)
    dry_air_flow = f32(air[4][IN] + air[5][IN] + air[6][IN] + air[7][IN] + air[8][IN])
    res["AirEnthalpyIn"] = f32(dry_air_flow * h_in)
    air[9][IN] = f32(dry_air_flow * w_in)
    # B3: the leaving air is saturated at the inside temperature
    air[2][OUT] = case.inside_temp[k]
    air[3][OUT] = 1.0
    for r in (5, 6, 8):
        air[r][OUT] = air[r][IN]
    w_out, h_out = air_state(air[2][OUT], air[3][OUT], case.model.p_total)
    res["AirEnthalpyOut"] = f32(dry_air_flow * h_out)
    # B4: the CO2 formed to reach the set CO2 content
    x = {g: case.mole_fraction[g][k + 1] for g in GASES}
    p = case.co2_content[k]
    case.molar_mass[k + 1] = f32(32 * x["O2"] + F(28.016) * x["N2"] + F(39.944) * x["Ar"] +
                                 F(44.003) * x["CO2"] + F(2.016) * x["H2"])
    n_co2 = f32(div((x["O2"] + x["N2"] + x["Ar"] + F(1.0732758) * x["CO2"] + x["H2"]) * p / 100,
                    1 - p * F(-0.073275805) / 100))
    n_o2 = f32(x["O2"] - (n_co2 - x["CO2"]) * F(62.25) / F(58))
    n = {"O2": n_o2, "N2": x["N2"], "Ar": x["Ar"], "CO2": n_co2, "H2": x["H2"]}
    n_tot = f32(n["O2"] + n["N2"] + n["Ar"] + n["CO2"] + n["H2"])
    for g in ("O2", "N2", "Ar", "H2", "CO2"):
        case.mole_fraction[g][k] = f32(div(n[g], n_tot))
    res["Co2Produced"] = f32(div(n_co2 - x["CO2"], case.molar_mass[k + 1]) * dry_air_flow * F(44))
    air[7][OUT] = f32(air[7][IN] + res["Co2Produced"])
    # B5: the oxidation and the rest of the leaving air
    apply_reaction(res, stoich)
    air[4][OUT] = f32(air[4][IN] - res["O2Consumed"])
    dry_air_flow = f32(air[4][OUT] + air[5][OUT] + air[6][OUT] + air[7][OUT] + air[8][OUT])
    air[9][OUT] = f32(dry_air_flow * w_out)
    air[1][OUT] = f32((1 + w_out) * dry_air_flow)


def specific_heat(col, c):
    col[15][c] = f32(div(col[3][c], col[1][c]) * F(3.396714) + F(0.6480078))


def solid_balance(case, stoich, k):
    s = case.solid[k]
    res = case.results[k]
    # D1: the supply
    if k == 1:
        s[1][SUPPLY] = case.feed[1]
        s[2][SUPPLY] = case.feed[2]
        for r in range(3, 15):
            s[r][SUPPLY] = f32(case.feed[r] * case.feed[1] / 100)
    else:
        for r in range(1, 15):
            s[r][SUPPLY] = case.solid[k - 1][r][OUT]
    specific_heat(s, SUPPLY)
    # D2: the supply with the compartment's added water
    wa, wt = case.water_added[k], case.water_temp[k]
    s[2][IN] = f32(div(s[1][SUPPLY] * s[15][SUPPLY] * s[2][SUPPLY] + wa * wt * F(4.178),
                       s[1][SUPPLY] * s[15][SUPPLY] + wa * F(4.178)))
    s[3][IN] = f32(s[3][SUPPLY] + wa)
    for r in range(4, 15):
        s[r][IN] = s[r][SUPPLY]
    s[1][IN] = f32(sum(s[r][IN] for r in range(3, 15)))
    specific_heat(s, IN)
    # D3: the leaving waste
    s[2][OUT] = case.inside_temp[k]
    for r in range(8, 14):
        s[r][OUT] = s[r][IN]
    s[14][OUT] = f32(s[14][IN] + res["Nh3Produced"])
    for r, lost in ((4, "CarbonLost"), (5, "HydrogenLost"), (6, "OxygenLost"), (7, "NitrogenLost")):
        s[r][OUT] = f32(s[r][IN] - res[lost])
    air = case.air[k]
    s[3][OUT] = f32(s[3][IN] + res["WaterProduced"] - (air[9][OUT] - air[9][IN]))
    s[1][OUT] = f32(sum(s[r][OUT] for r in range(3, 15)))
    specific_heat(s, OUT)
    # D4 and E: sensible heat given up by the waste, and the net cooling load
    res["SolidHeatChange"] = f32(s[1][IN] * s[15][IN] * s[2][IN] -
                                 s[1][OUT] * s[15][OUT] * s[2][OUT])
    if case.model.heat_o2 is not None:
        heat = res["O2Consumed"] * case.model.heat_o2
    else:
        heat = res["OrganicsDecomposed"] * stoich["ReactionHeatPerKg"]
    res["CoolingLoad"] = f32(res["AirEnthalpyIn"] - res["AirEnthalpyOut"] + heat +
                             res["SolidHeatChange"])


def run_balance(case):
    stoich = compute_stoichiometry(case.model)
    for k in (3, 2, 1):
        air_balance(case, stoich, k)
    for k in (1, 2, 3):
        solid_balance(case, stoich, k)
    return stoich


def read_defaults(path):
    """The 32 values: fields separated by blanks, commas and line ends; a
    Ctrl-Z ends the file; anything after the 32nd value is ignored."""
    with open(path, "rb") as f:
        text = f.read().split(b"\x1a", 1)[0].decode("ascii")
    fields = text.replace(",", " ").split()
    return [float(x) for x in fields[:32]]


def fixture_lines(case):
    lines = []
    for k in (1, 2, 3):
        for r in range(1, 10):
            for c, name in COLUMNS:
                lines.append("air %d %d %s %.9g" % (k, r, name, case.air[k][r][c]))
    for k in (1, 2, 3):
        for r in range(1, 16):
            for c, name in COLUMNS:
                lines.append("solid %d %d %s %.9g" % (k, r, name, case.solid[k][r][c]))
    for k in (1, 2, 3):
        lines.append("load %d %.9g" % (k, case.results[k]["CoolingLoad"]))
    for k in (1, 2, 3):
        for field in RESULT_FIELDS:
            lines.append("result %d %s %.9g" % (k, field, case.results[k][field]))
    return lines


def main(argv):
    parser = argparse.ArgumentParser(prog="balance_reference.py")
    heats = parser.add_mutually_exclusive_group()
    heats.add_argument("--heat-organics", type=float, metavar="KJ_PER_KG")
    heats.add_argument("--heat-o2", type=float, metavar="KJ_PER_KG_O2")
    parser.add_argument("--pressure", type=float, metavar="KPA")
    parser.add_argument("defaults_file")
    args = parser.parse_args(argv[1:])
    model = Model(args.heat_organics, args.heat_o2, args.pressure)
    case = Case(read_defaults(args.defaults_file), model)
    try:
        run_balance(case)
    except ArithmeticFault as fault:
        sys.stderr.write("%s\n" % fault)
        return 1
    name = args.defaults_file.replace("\\", "/").rsplit("/", 1)[-1]
    settings = [("heat.organics", args.heat_organics), ("heat.o2", args.heat_o2),
                ("pressure", args.pressure)]
    with_text = ", ".join("%s=%.9g" % (k, v) for k, v in settings if v is not None)
    sys.stdout.write("# Expected balance of %s%s, from balance_reference.py\n" %
                     (name, " with " + with_text if with_text else ""))
    sys.stdout.write("\n".join(fixture_lines(case)) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
