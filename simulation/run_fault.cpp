/*
 * Turns the site stored in a fault into a phrase that narrows from the compartment and step down
 * to the quantity and its column.
 */
#include "simulation/run_fault.h"

#include "casedata/case_data.h"

namespace simulation {

namespace {

std::string ColumnName(int column) {
  switch (column) {
    case casedata::SUPPLY:
      return "SUPPLY";
    case casedata::IN:
      return "IN";
    case casedata::OUT:
      return "OUT";
    default:
      // Column 0, stored when a quantity has no column, lands here; Where() asks for the name
      // before it knows whether the quantity uses one.
      return "?";
  }
}

}  // namespace

std::string RunFault::Where() const {
  const FaultSite& s = site_;
  // Returns first because the compartment is 0 here and must not be printed.
  if (s.step == Step::kStoichiometry) return "the stoichiometry of the organic matter";
  std::string where = "compartment " + std::to_string(s.compartment) +
                      (s.step == Step::kAirBalance ? ", air balance" : ", waste balance");
  const std::string column = ColumnName(s.column);
  switch (s.quantity) {
    case Quantity::kNone:
      break;
    case Quantity::kMoistAirState:
      where += ", moist-air state of the " + column + " air";
      if (s.column == casedata::OUT) where += " (saturated at the inside temperature)";
      // Only the last compartment's SUPPLY is named as the inlet air.
      if (s.column == casedata::SUPPLY && s.compartment == casedata::kCompartments) {
        where += " (the inlet air)";
      }
      break;
    case Quantity::kBypassShare:
      where += ", bypass share of the SUPPLY air";
      break;
    case Quantity::kSpecificHeat:
      where += ", specific heat of the " + column + " waste";
      break;
    case Quantity::kMixedTemperature:
      where += ", temperature of the waste mixed with the added water";
      break;
  }
  return where;
}

}  // namespace simulation
