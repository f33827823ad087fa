"""Summaries by interval, by the rules of `ravelo export --every`: one rule
per kind of column, from the recording mode (python/ravelo/_modes.py)."""
import math
import re

from . import _modes

_EVERY = {"10min": "10min", "1h": "1H", "1d": "1D", "1mo": "MS"}
_REPEAT = re.compile(r"(?: #(\d+)|_(\d+))\Z")


def _labels():
    """Every label a recording mode's column has in export's three forms."""
    table = {}
    for m in _modes.MODES.values():
        for name in (m.ja, m.en):
            table.setdefault(f"{name} [{m.unit}]" if m.unit else name, m)
        table.setdefault(m.key, m)
    return table


def mode_of(label):
    """The recording mode (a _modes.Mode) of a column label of export (in
    any of its names), or None."""
    table = _labels()
    if label in table:
        return table[label]
    base = _REPEAT.sub("", label)
    return table.get(base) if base != label else None


def _vector_mean(degrees):
    s = sum(math.sin(math.radians(d)) for d in degrees)
    c = sum(math.cos(math.radians(d)) for d in degrees)
    if not degrees or math.hypot(s, c) <= 1e-9 * len(degrees):
        return math.nan
    return math.degrees(math.atan2(s, c)) % 360.0


def summarize(data, every="1h", *, label="start", day_start="00:00", shares=False,
              separator=None):
    """Summaries of a table by interval, as `ravelo export --every` writes
    them: data is a DataFrame of export's rows (ravelo.to_pandas, or
    pandas.read_csv of an export, indexed by time or by station and time)
    or sources to read with to_pandas. every is 10min, 1h, 1d or 1mo; label
    start (intervals [start, end)) or end ((start, end]); day_start HH:MM
    where a day and a month begin. Gives a DataFrame indexed by time (and
    station, where the data has it) with rows, completeness and, per column by
    its kind, mean/min/max, sum, vector mean/calm (and the 16 shares) or max
    (a maximum's direction and time: at max)."""
    import pandas
    if not isinstance(data, pandas.DataFrame):
        from ._table import to_pandas
        data = to_pandas(*(data if isinstance(data, (list, tuple)) else [data]))
    if every not in _EVERY:
        raise ValueError("every is one of 10min, 1h, 1d, 1mo")
    if label not in ("start", "end"):
        raise ValueError("label is start or end")
    m = re.fullmatch(r"([01]\d|2[0-3]):([0-5]\d)", day_start)
    if not m:
        raise ValueError("day_start is HH:MM")
    frame = data.reset_index()
    if "time" not in frame.columns:
        raise ValueError("the data has no time")
    frame["time"] = pandas.to_datetime(frame["time"])
    by_station = "station" in frame.columns
    columns = [c for c in frame.columns if c not in ("station", "memo1", "source", "time")]
    modes = [mode_of(c) for c in columns]
    if separator is None:
        keys = all(mo is None or c == mo.key or _REPEAT.sub("", c) == mo.key
                   for c, mo in zip(columns, modes))
        separator = "_" if keys and any(modes) else " "
    paired = {}
    for i, mo in enumerate(modes):
        if mo is not None and mo.paired_with is not None:
            for k in range(i - 1, -1, -1):
                if modes[k] is not None and modes[k].mode == mo.paired_with:
                    paired[i] = k
                    break

    shift = pandas.Timedelta(hours=int(m.group(1)), minutes=int(m.group(2)))
    if every not in ("1d", "1mo"):
        shift = pandas.Timedelta(0)
    closed = "right" if label == "end" else "left"
    out = []
    for station, part in (frame.groupby("station", sort=True) if by_station else [(None, frame)]):
        part = part.sort_values("time")
        times = part["time"]
        steps = times.diff().dropna()
        steps = steps[steps > pandas.Timedelta(0)]
        step = steps.mode().iloc[0] if len(steps) else None
        shifted = part.set_index(times - shift)
        groups = shifted.resample(_EVERY[every], closed=closed, label=closed)
        # Every interval from the station's first row to its last, those
        # without rows too (rows 0, completeness 0, no statistics).
        for start, rows in groups:
            begin = start if label == "start" else None
            if every == "1mo":
                end = start + pandas.offsets.MonthBegin(1) if label == "start" else start
                begin = start if label == "start" else start - pandas.offsets.MonthBegin(1)
            else:
                length = pandas.Timedelta(_EVERY[every].replace("H", "h"))
                end = start + length if label == "start" else start
                begin = start if label == "start" else start - length
            record = {"time": (begin if label == "start" else end) + shift}
            if by_station:
                record["station"] = station
            record["rows"] = len(rows)
            record["completeness"] = len(rows) * step / (end - begin) if step is not None else math.nan
            for i, (c, mo) in enumerate(zip(columns, modes)):
                values = rows[c].dropna()
                name = lambda stat: c + separator + (stat.replace(" ", "_") if separator == "_" else stat)
                if i in paired:
                    top = pandas.to_numeric(rows[columns[paired[i]]], errors="coerce")
                    record[name("at max")] = rows[c].loc[top.idxmax()] if top.notna().any() else None
                elif mo is not None and mo.kind == "direction":
                    if mo.value == "compass":
                        degrees = [_modes_degrees(v) for v in values]
                        degrees = [d for d in degrees if d is not None]
                    else:
                        degrees = [float(v) for v in values]
                    calm = [d for d in degrees if d == 0 and mo.value == "compass"]
                    moving = [d for d in degrees if not (d == 0 and mo.value == "compass")]
                    record[name("vector mean")] = _vector_mean(moving)
                    record[name("calm")] = len(calm) / len(degrees) if degrees else math.nan
                    if shares:
                        for s, point in enumerate(_POINTS):
                            hits = sum(1 for d in moving if round(d / 22.5) % 16 == s)
                            record[name("share " + point)] = hits / len(degrees) if degrees else math.nan
                else:
                    numbers = pandas.to_numeric(values, errors="coerce").dropna()
                    if mo is None or mo.kind == "instantaneous":
                        record[name("mean")] = numbers.mean() if len(numbers) else math.nan
                        record[name("min")] = numbers.min() if len(numbers) else math.nan
                        record[name("max")] = numbers.max() if len(numbers) else math.nan
                    elif mo.kind == "accumulated":
                        record[name("sum")] = numbers.sum() if len(numbers) else math.nan
                    else:
                        record[name("max")] = numbers.max() if len(numbers) else math.nan
            out.append(record)
    result = pandas.DataFrame(out)
    if len(result) == 0:
        return result
    return result.set_index(["station", "time"] if by_station else ["time"])


_POINTS = ["N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE", "S", "SSW", "SW", "WSW", "W", "WNW",
           "NW", "NNW"]


def _modes_degrees(point):
    if point == "CALM":
        return 0.0
    if point in _POINTS:
        i = _POINTS.index(point)
        return 360.0 if i == 0 else i * 22.5
    return None
