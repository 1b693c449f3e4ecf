// The studies over one run of a case: inverse solve, sensitivity and Monte
// Carlo. Each is a function free of output code; the writers turn what it
// returns into text, CSV, JSON or a plot.
#pragma once

#include "tambro-report/monte_carlo.h"
#include "tambro-report/sensitivity.h"
#include "tambro-report/solve.h"
#include "tambro-report/study_error.h"
