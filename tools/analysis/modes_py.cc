// Writes python/ravelo/_modes.py from the modes table, so that the Python
// package reads the same names, units and kinds as the command line. A test
// checks that the file in the source tree is what this program writes.
#include "modes_py.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "modes.h"

namespace ravelo::analysis {
namespace {
std::string Quoted(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    if (*p == '"' || *p == '\\') out.push_back('\\');
    out.push_back(*p);
  }
  return out + "\"";
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}
}  // namespace

std::string ModesPython() {
  std::string out = Format(
      "# Written by tools/analysis/modes_py.cc from the command line's table of\n"
      "# the recording modes; do not edit (a test compares the two).\n"
      "\"\"\"The recording modes: names in three forms, plain units, kinds.\"\"\"\n"
      "\n"
      "from collections import namedtuple\n"
      "\n"
      "Mode = namedtuple(\"Mode\", \"mode ja file_unit en key unit kind value cf_units "
      "standard_name paired_with\")\n"
      "\n"
      "MODES = {\n");
  int count;
  const Mode* modes = Modes(&count);
  for (int i = 0; i < count; ++i) {
    const Mode& m = modes[i];
    const char* value = m.value == Value::kNumber ? "number" : m.value == Value::kCompass ? "compass" : "time";
    out += Format("    %d: Mode(%d, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s),\n", m.mode, m.mode,
                Quoted(m.ja).c_str(), Quoted(m.fileUnit).c_str(), Quoted(m.en).c_str(),
                Quoted(m.key).c_str(), Quoted(m.unit).c_str(), Quoted(KindName(m.kind)).c_str(),
                Quoted(value).c_str(), Quoted(m.cfUnits).c_str(), Quoted(m.standardName).c_str(),
                m.pairedWith < 0 ? "None" : std::to_string(m.pairedWith).c_str());
  }
  out += Format(
      "}\n"
      "\n"
      "\n"
      "def find_column(name, file_unit):\n"
      "    \"\"\"The Mode of a CSV column from its name and unit as the file holds\n"
      "    them, or None.\"\"\"\n"
      "    for m in MODES.values():\n"
      "        if m.ja == name and m.file_unit == file_unit:\n"
      "            return m\n"
      "    return None\n");
  return out;
}

}  // namespace ravelo::analysis
