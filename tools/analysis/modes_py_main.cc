// Writes python/ravelo/_modes.py (to standard output) from the modes table.
#include <cstdio>

#include "modes_py.h"

int main() {
  const std::string text = ravelo::analysis::ModesPython();
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
