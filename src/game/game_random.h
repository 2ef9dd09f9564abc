// The game's one random source (throw offsets, start delays, spin torques, random re-dress).
// Seeded once per process (the app's --seed), so a run on the fixed clock repeats exactly, and
// mapped to ranges by engine/random.h, so it repeats in every build.
#pragma once

#include <cstdint>

void SeedGameRandom(uint32_t seed);
// Uniform in [lo, hi], both ends included; a reversed range is the same range.
float GameRandomRange(float lo, float hi);
// Uniform integer in [lo, hi), as an integer draw over a half-open range.
int GameRandomInt(int lo, int hi);
