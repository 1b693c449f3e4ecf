#include "casedata/case_data.h"

namespace casedata {

void SetBuiltInData(Case& c) {
  // Fresh dry air, by moles.
  c.GasMoleFraction.O2[kFreshAir] = 0.2099f;
  c.GasMoleFraction.N2[kFreshAir] = 0.7803f;
  c.GasMoleFraction.Ar[kFreshAir] = 0.0094f;
  c.GasMoleFraction.CO2[kFreshAir] = 0.0003f;
  c.GasMoleFraction.H2[kFreshAir] = 0.0001f;

  // The solid-waste report gives amounts, so every component is in kg.
  c.FeedUnit[1] = "kg";
  c.FeedUnit[2] = "degree C ";
  c.FeedUnit[15] = "kJ/kg/C ";
  for (int i = 3; i <= kFeedInputs; ++i) c.FeedUnit[i] = c.FeedUnit[1];

  // Key, name up to character 23, unit from character 24 to 35.
  c.FeedLabel[1] = " 1. batch weight,      kg          ";
  c.FeedLabel[2] = " 2. Temperature,       degree C    ";
  c.FeedLabel[3] = " 3. Water,             % by weight ";
  c.FeedLabel[4] = " 4. Carbon,            % by weight ";
  c.FeedLabel[5] = " 5. Hydrogen,          % by weight ";
  c.FeedLabel[6] = " 6. Oxygen,            % by weight ";
  c.FeedLabel[7] = " 7. Nitrogen,          % by weight ";
  c.FeedLabel[8] = " 8. Chlorine,          % by weight ";
  c.FeedLabel[9] = " 9. Sulfor,            % by weight ";
  c.FeedLabel[10] = " A. Ferrous metal,     % by weight ";
  c.FeedLabel[11] = " B. Non-ferrous metal, % by weight ";
  c.FeedLabel[12] = " C. Glass & Ceramics,  % by weight ";
  c.FeedLabel[13] = " D. Ash,               % by weight ";
  c.FeedLabel[14] = " E. NH3,               % by weight ";
  c.FeedLabel[15] = " F. Specific Heat,     kJ/kg/C ";

  // Weight analysis of the degradable organic matter; it is not meant to add
  // up to 100.
  c.OrgPctC = 50.0f;
  c.OrgPctH = 6.6f;
  c.OrgPctO = 41.16f;
  c.OrgPctN = 1.0f;

  // Dry air, by mass.
  c.DryAirMassFraction.O2 = 0.23187494f;
  c.DryAirMassFraction.N2 = 0.7546896f;
  c.DryAirMassFraction.Ar = 0.01297975f;
  c.DryAirMassFraction.CO2 = 0.00044876797f;
  c.DryAirMassFraction.H2 = 0.0000069593557f;
}

}  // namespace casedata
