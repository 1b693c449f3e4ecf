// The moist-air property engine: the state of air at the total pressure of
// PsychroConstants (14.7 psia) from its dry-bulb temperature and relative
// humidity, in English engineering units (degrees F and R, psia, BTU/lb).
#pragma once

namespace psychro {

// The one moist-air state: callers set Tdb and RHpct, call
// StateFromDryBulbRH and read W and Enthalpy.
struct MoistAirState {
  float Tdb = 0;       // dry-bulb temperature, degrees F (input)
  float RHpct = 0;     // relative humidity, percent (input)
  float Tdp = 0;       // dew point, degrees F
  float W = 0;         // humidity ratio, lb water per lb dry air
  float Enthalpy = 0;  // BTU per lb dry air, from dry air at 0 F and water at 32 F
  float Psat = 0;      // saturation pressure at Tdb, psia
  float Hfg = 0;       // latent heat at Tdb, BTU/lb
  float Pv = 0;        // vapour pressure, psia
};

// Set once at start-up by StorePsychroConstants.
struct PsychroConstants {
  float RankineOffset = 0;   // 459.69: degrees R = degrees F + this
  float FreezingF = 0;       // 32: the ice/water boundary, degrees F
  float PercentFactor = 0;   // 100
  float TotalPressure = 0;   // 14.7 psia: W, and through it the enthalpy
  float MolarMassRatio = 0;  // 0.62194: water to dry air
  float DryAirCp = 0;        // 0.2405 BTU/lb/F
};

void StorePsychroConstants(PsychroConstants& k);

// Saturation pressure (psia) over ice below 32 F, over water from 32 F on;
// `t_rankine` in degrees R. Throws ArithmeticFault for t_rankine <= 0.
float SaturationPressure(float t_rankine, const PsychroConstants& k);
// Dew point (degrees F) of a vapour pressure in psia; 0 for a pressure of 0 or below.
float DewPointFromPv(float pv);
// Latent heat (BTU/lb) at `t_rankine`: of sublimation below 32 F, of
// vaporisation above. Throws ArithmeticFault ("Illegal function call") above
// about 1218.4 R, where the square-root correlation has no real value.
float LatentHeat(float t_rankine, const PsychroConstants& k);

// Fills every result field of `air` from its Tdb and RHpct. Throws
// ArithmeticFault where the state has no finite value, with the fault of the
// first step that meets it: a temperature of 0 R or below, or one above about
// 1218.4 R (758.7 F) whose latent heat has no real value, is an "Illegal
// function call"; a vapour pressure of TotalPressure or more (at 14.7 psia,
// saturated air above about 212 F) is a "Division by zero" when equal, else
// an "Overflow".
void StateFromDryBulbRH(MoistAirState& air, const PsychroConstants& k);

}  // namespace psychro
