// The text of python/ravelo/_modes.py: the modes table for the Python package.
#pragma once

#include <string>

namespace ravelo::analysis {
std::string ModesPython();
}
