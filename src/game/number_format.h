// The two number formats the game's labels use: the general format ("{0}": 100 shows as 100,
// 52.5 as 52.5) and N0 ("{0:N0}": rounded, thousands grouped with commas, 987.6 shows as 988).
#pragma once

#include <string>

std::string FormatGeneral(double value);
std::string FormatGeneral(float value);
std::string FormatN0(double value);
