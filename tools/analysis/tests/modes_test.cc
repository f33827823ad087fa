// The modes table against the library's column texts, and the Python
// package's copy of it.
#include <iconv.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "convert/measurement_kinds.h"
#include "modes.h"
#include "modes_py.h"

namespace ravelo::analysis {
namespace {

// Converts the library's CP932 texts to UTF-8 for comparison. The 128-byte buffer holds a short
// name or unit, and an iconv error fails the test.
std::string Utf8OfCp932(const char* cp932) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  std::string in = cp932;
  char out[128];
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out;
  size_t outLeft = sizeof out;
  const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  EXPECT_NE(done, static_cast<size_t>(-1));
  return std::string(out, sizeof out - outLeft);
}

// For each mode number below kModeCount, the library's table and FindMode must agree. A mode with
// an empty library name has no Mode; each other mode has the same name and file unit, and the
// library text begins with a comma.
TEST(Modes, EveryDefinedModeOfTheLibraryWithItsTextsAndNoOther) {
  int count;
  Modes(&count);
  std::set<std::pair<std::string, std::string>> keysOfColumns;
  int defined = 0;
  for (int mode = 0; mode < kModeCount; ++mode) {
    const MeasurementKind& library = measurementKindTable[mode];
    const Mode* m = FindMode(mode);
    if (library.name[0] == '\0') {
      EXPECT_EQ(m, nullptr) << mode;
      continue;
    }
    ++defined;
    ASSERT_NE(m, nullptr) << mode;
    EXPECT_EQ("," + std::string(m->ja), Utf8OfCp932(library.name)) << mode;
    EXPECT_EQ("," + std::string(m->fileUnit), Utf8OfCp932(library.unit)) << mode;
    EXPECT_EQ(FindColumn(m->ja, m->fileUnit)->key, std::string(m->key)) << mode;
    // One key per column label of the files; a plain unit has no half-width sign.
    keysOfColumns.insert({m->key, std::string(m->ja) + "|" + m->fileUnit});
    EXPECT_EQ(std::string(m->unit).find("ﾟ"), std::string::npos) << mode;
    EXPECT_EQ(m->value == Value::kCompass, IsWindDirectionMode(mode)) << mode;
  }
  EXPECT_EQ(defined, count);
  std::set<std::string> keys;
  // keysOfColumns holds one entry per key and column label. Inserting only the keys finds any key
  // shared by two different labels.
  for (const auto& k : keysOfColumns) EXPECT_TRUE(keys.insert(k.first).second) << k.first;
  EXPECT_EQ(std::string(FindMode(4)->unit), "°C");
  EXPECT_EQ(std::string(FindMode(56)->unit), "kW/m²");
  // The same Japanese label gives a different mode by its unit: 72 with the half-width degree
  // sign, 21 with no unit.
  EXPECT_EQ(FindColumn("平均風向", "ﾟ")->mode, 72);
  EXPECT_EQ(FindColumn("平均風向", "")->mode, 21);
  EXPECT_EQ(FindColumn("X", ""), nullptr);
}

TEST(Modes, CompassPointsAsDegrees) {
  // North is 360 rather than 0, which leaves 0 for CALM. An unknown text, lower case included,
  // gives -1.
  EXPECT_EQ(CompassDegrees("N"), 360);
  EXPECT_EQ(CompassDegrees("NNE"), 22.5);
  EXPECT_EQ(CompassDegrees("WSW"), 247.5);
  EXPECT_EQ(CompassDegrees("CALM"), 0);
  EXPECT_EQ(CompassDegrees("north"), -1);
}

TEST(Modes, ThePythonPackageHoldsTheSameTable) {
  // The file is read in binary mode, so its line endings are compared byte for byte with
  // ModesPython's text.
  std::ifstream file(RAVELO_SOURCE_DIR "/python/ravelo/_modes.py", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), ModesPython())
      << "python/ravelo/_modes.py is out of date: write it with build/tools/analysis/ravelo_modes_py";
}

}  // namespace
}  // namespace ravelo::analysis
