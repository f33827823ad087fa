# Written by tools/analysis/modes_py.cc from the command line's table of
# the recording modes; do not edit (a test compares the two).
"""The recording modes: names in three forms, plain units, kinds."""

from collections import namedtuple

Mode = namedtuple("Mode", "mode ja file_unit en key unit kind value cf_units standard_name paired_with")

MODES = {
    0: Mode(0, "電圧", "mV", "voltage", "voltage", "mV", "instantaneous", "number", "mV", "", None),
    4: Mode(4, "温度(ｻｰﾐｽﾀ)", "ﾟC", "temperature (thermistor)", "temperature_thermistor", "°C", "instantaneous", "number", "degree_Celsius", "air_temperature", None),
    5: Mode(5, "温度(新jis)", "ﾟC", "temperature (new JIS)", "temperature_new_jis", "°C", "instantaneous", "number", "degree_Celsius", "air_temperature", None),
    6: Mode(6, "温度(旧jis)", "ﾟC", "temperature (old JIS)", "temperature_old_jis", "°C", "instantaneous", "number", "degree_Celsius", "air_temperature", None),
    8: Mode(8, "湿度", "%", "relative humidity", "relative_humidity", "%", "instantaneous", "number", "%", "relative_humidity", None),
    12: Mode(12, "抵抗", "kΩ", "resistance", "resistance", "kΩ", "instantaneous", "number", "kohm", "", None),
    13: Mode(13, "抵抗", "kΩ", "resistance", "resistance", "kΩ", "instantaneous", "number", "kohm", "", None),
    14: Mode(14, "抵抗", "kΩ", "resistance", "resistance", "kΩ", "instantaneous", "number", "kohm", "", None),
    16: Mode(16, "電流", "mA", "current", "current", "mA", "instantaneous", "number", "mA", "", None),
    20: Mode(20, "平均風速", "m/s", "mean wind speed", "wind_speed", "m/s", "instantaneous", "number", "m s-1", "wind_speed", None),
    21: Mode(21, "平均風向", "", "mean wind direction", "wind_direction", "", "direction", "compass", "degree", "wind_from_direction", None),
    22: Mode(22, "最大瞬間風速", "m/s", "maximum instantaneous wind speed", "wind_speed_max_instantaneous", "m/s", "maximum", "number", "m s-1", "wind_speed_of_gust", None),
    23: Mode(23, "最大瞬間風向", "", "direction of the maximum instantaneous wind", "wind_direction_max_instantaneous", "", "maximum", "compass", "degree", "wind_gust_from_direction", 22),
    24: Mode(24, "最大瞬間起時", "", "time of the maximum instantaneous wind", "time_max_instantaneous_wind", "", "maximum", "time", "s", "", 22),
    25: Mode(25, "最大平均風速", "m/s", "maximum mean wind speed", "wind_speed_max_mean", "m/s", "maximum", "number", "m s-1", "", None),
    26: Mode(26, "最大平均風向", "", "direction of the maximum mean wind", "wind_direction_max_mean", "", "maximum", "compass", "degree", "", 25),
    27: Mode(27, "最大平均起時", "", "time of the maximum mean wind", "time_max_mean_wind", "", "maximum", "time", "s", "", 25),
    28: Mode(28, "瞬間風速", "m/s", "instantaneous wind speed", "wind_speed_instantaneous", "m/s", "instantaneous", "number", "m s-1", "wind_speed", None),
    29: Mode(29, "瞬間風向", "", "instantaneous wind direction", "wind_direction_instantaneous", "", "direction", "compass", "degree", "wind_from_direction", None),
    30: Mode(30, "NEDO", "", "NEDO", "nedo", "", "instantaneous", "number", "1", "", None),
    32: Mode(32, "水位", "m", "water level", "water_level", "m", "instantaneous", "number", "m", "", None),
    33: Mode(33, "水位", "m", "water level", "water_level", "m", "instantaneous", "number", "m", "", None),
    34: Mode(34, "水位", "m", "water level", "water_level", "m", "instantaneous", "number", "m", "", None),
    35: Mode(35, "水位", "m", "water level", "water_level", "m", "instantaneous", "number", "m", "", None),
    36: Mode(36, "水位", "m", "water level", "water_level", "m", "instantaneous", "number", "m", "", None),
    37: Mode(37, "水位", "m", "water level", "water_level", "m", "instantaneous", "number", "m", "", None),
    38: Mode(38, "雨量", "mm", "rainfall", "rainfall", "mm", "accumulated", "number", "kg m-2", "precipitation_amount", None),
    40: Mode(40, "電圧積算", "mV", "integrated voltage", "voltage_integrated", "mV", "accumulated", "number", "mV", "", None),
    44: Mode(44, "歪み", "μE", "strain", "strain", "µε", "instantaneous", "number", "1e-6", "", None),
    52: Mode(52, "気圧", "hPa", "atmospheric pressure", "air_pressure", "hPa", "instantaneous", "number", "hPa", "air_pressure", None),
    56: Mode(56, "日射", "KW/m2", "solar radiation", "solar_radiation", "kW/m²", "instantaneous", "number", "kW m-2", "surface_downwelling_shortwave_flux_in_air", None),
    60: Mode(60, "日照", "min", "sunshine duration", "sunshine_duration", "min", "accumulated", "number", "min", "duration_of_sunshine", None),
    64: Mode(64, "電圧１", "mV", "voltage 1", "voltage_1", "mV", "instantaneous", "number", "mV", "", None),
    65: Mode(65, "電圧２", "mV", "voltage 2", "voltage_2", "mV", "instantaneous", "number", "mV", "", None),
    66: Mode(66, "電圧３", "mV", "voltage 3", "voltage_3", "mV", "instantaneous", "number", "mV", "", None),
    67: Mode(67, "電圧４", "mV", "voltage 4", "voltage_4", "mV", "instantaneous", "number", "mV", "", None),
    68: Mode(68, "電圧５", "mV", "voltage 5", "voltage_5", "mV", "instantaneous", "number", "mV", "", None),
    72: Mode(72, "平均風向", "ﾟ", "mean wind direction (degrees)", "wind_direction_degrees", "°", "direction", "number", "degree", "wind_from_direction", None),
    73: Mode(73, "最大瞬間風向", "ﾟ", "direction of the maximum instantaneous wind (degrees)", "wind_direction_max_instantaneous_degrees", "°", "maximum", "number", "degree", "wind_gust_from_direction", 22),
    74: Mode(74, "瞬間風向", "ﾟ", "instantaneous wind direction (degrees)", "wind_direction_instantaneous_degrees", "°", "direction", "number", "degree", "wind_from_direction", None),
}


def find_column(name, file_unit):
    """The Mode of a CSV column from its name and unit as the file holds
    them, or None."""
    for m in MODES.values():
        if m.ja == name and m.file_unit == file_unit:
            return m
    return None
