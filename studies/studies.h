// The studies over one run of a case: inverse solve, sensitivity and Monte
// Carlo. Each is a function free of output code; the writers turn what it
// returns into text, CSV, JSON or a plot.
#pragma once

#include "studies/monte_carlo.h"
#include "studies/optimize.h"
#include "studies/sensitivity.h"
#include "studies/solve.h"
#include "studies/study_error.h"
