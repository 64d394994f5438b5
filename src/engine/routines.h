// The engine's .Call routines: declarations, and the list that init.cpp
// registers. A routine is added here once, with its number of arguments.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

extern "C" {
}

// ROUTINE(name, number of arguments), one per routine above.
#define QUORVEL_ENGINE_ROUTINES
