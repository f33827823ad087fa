// The table of the recording modes for analysis. The Japanese names and file
// units are the library's column texts in UTF-8 (a test compares them with
// the library's code page 932 table).
#include "modes.h"

#include <cstring>

namespace ravelo::analysis {
namespace {

using K = Kind;
using V = Value;

// clang-format off
const Mode kModes[] = {
  {0,  "電圧", "mV", "voltage", "voltage", "mV", K::kInstantaneous, V::kNumber, "mV", "", -1},
  {4,  "温度(ｻｰﾐｽﾀ)", "ﾟC", "temperature (thermistor)", "temperature_thermistor", "°C",
       K::kInstantaneous, V::kNumber, "degree_Celsius", "air_temperature", -1},
  {5,  "温度(新jis)", "ﾟC", "temperature (new JIS)", "temperature_new_jis", "°C",
       K::kInstantaneous, V::kNumber, "degree_Celsius", "air_temperature", -1},
  {6,  "温度(旧jis)", "ﾟC", "temperature (old JIS)", "temperature_old_jis", "°C",
       K::kInstantaneous, V::kNumber, "degree_Celsius", "air_temperature", -1},
  {8,  "湿度", "%", "relative humidity", "relative_humidity", "%",
       K::kInstantaneous, V::kNumber, "%", "relative_humidity", -1},
  {12, "抵抗", "kΩ", "resistance", "resistance", "kΩ", K::kInstantaneous, V::kNumber, "kohm", "", -1},
  {13, "抵抗", "kΩ", "resistance", "resistance", "kΩ", K::kInstantaneous, V::kNumber, "kohm", "", -1},
  {14, "抵抗", "kΩ", "resistance", "resistance", "kΩ", K::kInstantaneous, V::kNumber, "kohm", "", -1},
  {16, "電流", "mA", "current", "current", "mA", K::kInstantaneous, V::kNumber, "mA", "", -1},
  {20, "平均風速", "m/s", "mean wind speed", "wind_speed", "m/s",
       K::kInstantaneous, V::kNumber, "m s-1", "wind_speed", -1},
  {21, "平均風向", "", "mean wind direction", "wind_direction", "",
       K::kDirection, V::kCompass, "degree", "wind_from_direction", -1},
  {22, "最大瞬間風速", "m/s", "maximum instantaneous wind speed", "wind_speed_max_instantaneous",
       "m/s", K::kMaximum, V::kNumber, "m s-1", "wind_speed_of_gust", -1},
  {23, "最大瞬間風向", "", "direction of the maximum instantaneous wind",
       "wind_direction_max_instantaneous", "", K::kMaximum, V::kCompass, "degree",
       "wind_gust_from_direction", 22},
  {24, "最大瞬間起時", "", "time of the maximum instantaneous wind", "time_max_instantaneous_wind",
       "", K::kMaximum, V::kTimeOfDay, "s", "", 22},
  {25, "最大平均風速", "m/s", "maximum mean wind speed", "wind_speed_max_mean", "m/s",
       K::kMaximum, V::kNumber, "m s-1", "", -1},
  {26, "最大平均風向", "", "direction of the maximum mean wind", "wind_direction_max_mean", "",
       K::kMaximum, V::kCompass, "degree", "", 25},
  {27, "最大平均起時", "", "time of the maximum mean wind", "time_max_mean_wind", "",
       K::kMaximum, V::kTimeOfDay, "s", "", 25},
  {28, "瞬間風速", "m/s", "instantaneous wind speed", "wind_speed_instantaneous", "m/s",
       K::kInstantaneous, V::kNumber, "m s-1", "wind_speed", -1},
  {29, "瞬間風向", "", "instantaneous wind direction", "wind_direction_instantaneous", "",
       K::kDirection, V::kCompass, "degree", "wind_from_direction", -1},
  {30, "NEDO", "", "NEDO", "nedo", "", K::kInstantaneous, V::kNumber, "1", "", -1},
  {32, "水位", "m", "water level", "water_level", "m", K::kInstantaneous, V::kNumber, "m", "", -1},
  {33, "水位", "m", "water level", "water_level", "m", K::kInstantaneous, V::kNumber, "m", "", -1},
  {34, "水位", "m", "water level", "water_level", "m", K::kInstantaneous, V::kNumber, "m", "", -1},
  {35, "水位", "m", "water level", "water_level", "m", K::kInstantaneous, V::kNumber, "m", "", -1},
  {36, "水位", "m", "water level", "water_level", "m", K::kInstantaneous, V::kNumber, "m", "", -1},
  {37, "水位", "m", "water level", "water_level", "m", K::kInstantaneous, V::kNumber, "m", "", -1},
  {38, "雨量", "mm", "rainfall", "rainfall", "mm",
       K::kAccumulated, V::kNumber, "kg m-2", "precipitation_amount", -1},
  {40, "電圧積算", "mV", "integrated voltage", "voltage_integrated", "mV",
       K::kAccumulated, V::kNumber, "mV", "", -1},
  {44, "歪み", "μE", "strain", "strain", "µε", K::kInstantaneous, V::kNumber, "1e-6", "", -1},
  {52, "気圧", "hPa", "atmospheric pressure", "air_pressure", "hPa",
       K::kInstantaneous, V::kNumber, "hPa", "air_pressure", -1},
  {56, "日射", "KW/m2", "solar radiation", "solar_radiation", "kW/m²",
       K::kInstantaneous, V::kNumber, "kW m-2", "surface_downwelling_shortwave_flux_in_air", -1},
  {60, "日照", "min", "sunshine duration", "sunshine_duration", "min",
       K::kAccumulated, V::kNumber, "min", "duration_of_sunshine", -1},
  {64, "電圧１", "mV", "voltage 1", "voltage_1", "mV", K::kInstantaneous, V::kNumber, "mV", "", -1},
  {65, "電圧２", "mV", "voltage 2", "voltage_2", "mV", K::kInstantaneous, V::kNumber, "mV", "", -1},
  {66, "電圧３", "mV", "voltage 3", "voltage_3", "mV", K::kInstantaneous, V::kNumber, "mV", "", -1},
  {67, "電圧４", "mV", "voltage 4", "voltage_4", "mV", K::kInstantaneous, V::kNumber, "mV", "", -1},
  {68, "電圧５", "mV", "voltage 5", "voltage_5", "mV", K::kInstantaneous, V::kNumber, "mV", "", -1},
  {72, "平均風向", "ﾟ", "mean wind direction (degrees)", "wind_direction_degrees", "°",
       K::kDirection, V::kNumber, "degree", "wind_from_direction", -1},
  {73, "最大瞬間風向", "ﾟ", "direction of the maximum instantaneous wind (degrees)",
       "wind_direction_max_instantaneous_degrees", "°", K::kMaximum, V::kNumber, "degree",
       "wind_gust_from_direction", 22},
  {74, "瞬間風向", "ﾟ", "instantaneous wind direction (degrees)",
       "wind_direction_instantaneous_degrees", "°", K::kDirection, V::kNumber, "degree",
       "wind_from_direction", -1},
};
// clang-format on

}  // namespace

// The sixteen points clockwise from N, one every 22.5 degrees, so a point's index times 22.5 is
// its bearing: "ENE" at index 3 is 67.5. CompassDegrees and the share columns of Summary both rely
// on this order.
const char* const kCompassPoints16[16] = {"N",  "NNE", "NE", "ENE", "E",  "ESE", "SE", "SSE",
                                          "S",  "SSW", "SW", "WSW", "W",  "WNW", "NW", "NNW"};

// Gives the lower-case name of a kind, which the Python table takes as its kind field. The empty
// string is returned only for a value outside the four enumerators.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kInstantaneous: return "instantaneous";
    case Kind::kAccumulated: return "accumulated";
    case Kind::kDirection: return "direction";
    case Kind::kMaximum: return "maximum";
  }
  return "";
}

// The count comes from the array's size at compile time, so a row added to kModes is counted with
// no other change. The ascending order the header promises is kept by the table's own order;
// nothing here sorts or checks it.
const Mode* Modes(int* count) {
  *count = static_cast<int>(sizeof kModes / sizeof kModes[0]);
  return kModes;
}

// A linear scan of the table. The mode numbers in kModes are all distinct, so at most one entry
// matches, and a number with no row (for example 1) gives nullptr.
const Mode* FindMode(int mode) {
  for (const Mode& m : kModes) {
    if (m.mode == mode) return &m;
  }
  return nullptr;
}

// Both name and file unit must match, because a name alone can belong to two modes: mean wind
// direction is mode 21 with the unit "" and mode 72 with "ﾟ". Some rows share both texts (modes 12
// to 14, and 32 to 37), and for those the scan returns the first in table order, that is mode 12
// or 32.
const Mode* FindColumn(std::string_view name, std::string_view fileUnit) {
  for (const Mode& m : kModes) {
    if (name == m.ja && fileUnit == m.fileUnit) return &m;
  }
  return nullptr;
}

// Only the exact, case-sensitive texts "ja", "en" and "key" are accepted. Any other text returns
// false and leaves *names as it was.
bool ParseNames(std::string_view text, Names* names) {
  if (text == "ja") *names = Names::kJa;
  else if (text == "en") *names = Names::kEn;
  else if (text == "key") *names = Names::kKey;
  else return false;
  return true;
}

// N maps to 360 rather than 0, so 0 is left to mean CALM alone, and Summary::Add counts a compass
// 0 as calm. For example "SW" is found at index 10 and gives 225. Matching is case-sensitive, so
// "n" gives -1.
double CompassDegrees(std::string_view point) {
  if (point == "CALM") return 0;
  for (int i = 0; i < 16; ++i) {
    if (point == kCompassPoints16[i]) return i == 0 ? 360.0 : i * 22.5;
  }
  return -1;
}

}  // namespace ravelo::analysis
