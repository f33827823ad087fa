// The recording modes as an analysis sees them: each defined mode's column
// name in three forms (Japanese as the CSV files hold it, English, a key for
// code), its unit in plain Unicode, its kind (which summary rule applies) and
// its CF attributes. One table, read by export, info and (through the
// generated python/ravelo/_modes.py) the Python package.
#pragma once

#include <string>
#include <string_view>

namespace ravelo::analysis {

enum class Kind {
  kInstantaneous,  // a sample: mean, min and max
  kAccumulated,    // a count over the recording interval: sum
  kDirection,      // a wind direction: vector mean, calm apart
  kMaximum,        // a maximum of the recording interval: maximum
};

const char* KindName(Kind kind);  // "instantaneous", "accumulated", ...

// How the CSV field of a mode is written.
enum class Value {
  kNumber,   // a decimal number
  kCompass,  // a compass point text: NNE .. N, CALM
  kTimeOfDay,  // hh:mm:ss, the time a maximum occurred
};

struct Mode {
  int mode;
  const char* ja;        // the column name as the CSV files hold it (UTF-8)
  const char* fileUnit;  // the unit as the CSV files hold it (UTF-8)
  const char* en;        // English name
  const char* key;       // identifier for code
  const char* unit;      // plain Unicode unit ("" for none)
  Kind kind;
  Value value;
  const char* cfUnits;       // units for NetCDF (UDUNITS)
  const char* standardName;  // CF standard name, or ""
  int pairedWith;  // for the direction and time of a maximum: the mode of
                   // that maximum (22 or 25); -1 otherwise
};

// The defined modes in ascending order.
const Mode* Modes(int* count);

// The entry of a defined mode, or nullptr.
const Mode* FindMode(int mode);

// The entry of a CSV column from its name and unit as the file holds them
// (UTF-8), or nullptr for a column that is no recording mode's.
const Mode* FindColumn(std::string_view name, std::string_view fileUnit);

enum class Names { kJa, kEn, kKey };
bool ParseNames(std::string_view text, Names* names);

// The degrees of a compass point (NNE 22.5 .. N 360), 0 for CALM, -1 for a
// text that is none.
double CompassDegrees(std::string_view point);

// The sixteen compass points clockwise from N (index 0) to NNW (15).
extern const char* const kCompassPoints16[16];

}  // namespace ravelo::analysis
