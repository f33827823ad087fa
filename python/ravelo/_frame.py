"""to_pandas: the rows of CSV files written by the library as one DataFrame,
the same as a frame built from iter_rows, read through pandas' C parser.

A file is read whole and checked for the shape in which the library writes
it: lines 1 to 7, then header sections whose data lines are plain ASCII
`YYYY/MM/DD,HH:MM:SS,...` lines, all with one kind of line end. The data
lines of such files (of several files in a row, when they have the same
columns) go to pandas.read_csv in one call; their times are taken from the
bytes with numpy. A file of any other shape (Japanese texts in the fields, a
time that does not exist, a number written as `.5` or `1E5`, empty lines,
mixed line ends, ...) is read row by row by iter_rows, which also names the
line of a file that is refused. Both ways give the same values: a number
(` *[+-]?[0-9]+(\\.[0-9]+)? *`) as a float, any other text as a str."""
import io
import os
import re
import typing

import numpy
import pandas

from . import _table

# The positions of the digits of a data line's date and time.
_TIME_DIGITS = numpy.array([0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18])
_DAYS_IN_MONTH = numpy.array([0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31])
# A number (as iter_rows reads one) among texts joined by line ends.
_NUMBER_LINE = re.compile(r"^ *[+-]?[0-9]+(\.[0-9]+)? *$", re.M)
# What one read_csv call takes at most (the data lines of several files).
_BATCH = 8 << 20
# A file at most this large is read whole; a larger one row by row.
_WHOLE_FILE = 256 << 20


def _times(a, starts):
    """The times (ns since 1970, int64) of data lines at `starts` of the bytes
    `a`, or None when one cannot be taken the fast way: not digits where
    they belong, a date or time that does not exist, or a year that a
    pandas time does not hold."""
    d = a[starts[:, None] + _TIME_DIGITS] - numpy.uint8(48)
    if not (d < 10).all():
        return None
    d = d.astype(numpy.int32)
    pairs = d[:, 0::2] * 10 + d[:, 1::2]  # YY YY MM DD hh mm ss
    year = pairs[:, 0] * 100 + pairs[:, 1]
    month, day, hour, minute, second = pairs[:, 2:].T
    if not ((year >= 1678) & (year <= 2261) & (month >= 1) & (month <= 12)).all():
        return None
    leap = ((year % 4 == 0) & (year % 100 != 0)) | (year % 400 == 0)
    last = _DAYS_IN_MONTH[month] + (leap & (month == 2))
    # 24:00:00 is the end of the day: 00:00:00 of the next one.
    midnight = (hour == 24) & (minute == 0) & (second == 0)
    if not ((day >= 1) & (day <= last) & ((hour <= 23) | midnight) & (minute <= 59) &
            (second <= 59)).all():
        return None
    # Days since 1970-01-01 of the civil date (proleptic Gregorian).
    y = year - (month <= 2)
    era = y // 400
    yoe = y - era * 400
    doy = (153 * ((month + 9) % 12) + 2) // 5 + day - 1
    days = era * 146097 + yoe * 365 + yoe // 4 - yoe // 100 + doy - 719468
    seconds = days.astype(numpy.int64) * 86400 + (hour * 3600 + minute * 60 + second)
    return seconds * 1_000_000_000


# The data lines of the fast way, as _plain_numbers sees them: a digit or '/'
# as '0'; '.' and 'E' as they are; the other bytes they may hold (the date,
# time and number signs, the line ends, the capitals of the compass points N,
# NNE, ..., CALM) as ','; any other byte as NUL.
_NUMBER_VIEW = bytes(48 if c in b"0123456789/" else c if c in b".E" else
                     44 if c in b" +-,:\r\nNSWCALM" else 0 for c in range(256))


def _plain_numbers(data):
    """Whether the data lines hold only the bytes of the fast way, and
    read_csv reads their numbers exactly as iter_rows does: every '.' lies
    between digits and no 'E' touches a digit or a '.' (so read_csv sees no
    '.5', '5.' or '1E5' as a number), and no run of digits and points is
    longer than 15 bytes (so its converter, exact up to 15 digits, gives the
    float that float() gives)."""
    view = data.translate(_NUMBER_VIEW)
    if b"\0" in view:
        return False
    x = numpy.frombuffer(b"," + view + b",", numpy.uint8)
    digit, dot = x == 48, x == 46
    if (dot[1:-1] & ~(digit[:-2] & digit[2:])).any():
        return False
    if b"E" in view:
        e = x == 69
        if (e[1:] & (digit[:-1] | dot[:-1])).any() or (e[:-1] & (digit[1:] | dot[1:])).any():
            return False
    run = digit | dot  # runs of at least 2, 4, 8, 16 such bytes
    for step in (1, 2, 4, 8):
        run = run[:-step] & run[step:]
    return not run.any()


def _file_runs(path, data):
    """The data lines of a file as [(columns, bytes of the lines, times, (line
    number of the first, after the last))], or None when the file is to be
    read row by row."""
    if not data.endswith(b"\n"):
        return None
    a = numpy.frombuffer(data, numpy.uint8)
    ends = numpy.flatnonzero(a == 10)
    n = len(ends)
    if n <= _table._INTRO_LINES:
        return None
    crs = data.count(b"\r")  # none, or one before each LF
    if crs and (crs != n or ends[0] == 0 or not (a[ends - 1] == 13).all()):
        return None
    eol = 2 if crs else 1
    starts = numpy.empty_like(ends)
    starts[0] = 0
    starts[1:] = ends[:-1] + 1
    lengths = ends + 1 - eol - starts
    if lengths.max() >= _table.LINE_LIMIT - 2:
        return None
    # Data lines: the date and time at their places, then a comma or the end.
    first = _table._INTRO_LINES
    s, length = starts[first:], lengths[first:]
    shaped = length >= 19
    at = s[shaped]
    m = a[at[:, None] + numpy.array([4, 7, 10, 13, 16, 19])]
    ok = ((m[:, 0] == 47) & (m[:, 1] == 47) & (m[:, 2] == 44) & (m[:, 3] == 58) &
          (m[:, 4] == 58) & ((m[:, 5] == 44) | (length[shaped] == 19)))
    data_line = numpy.zeros(len(s), bool)
    data_line[numpy.flatnonzero(shaped)[ok]] = True
    # The fields after the date and the time.
    fields = numpy.add.reduceat(a[starts[first]:] == 44, s - starts[first], dtype=numpy.int32) - 1

    runs = []
    columns = None
    header = None  # a header line whose unit line is to come
    begin = 0      # the first data line of the run being gathered

    def close_run(stop):
        if stop > begin:
            if header is not None or columns is None or fields[begin:stop].max() > len(columns):
                return False
            runs.append((columns, begin, stop))
        return True

    def line(i):
        return data[s[i]:s[i] + length[i]]

    others = numpy.flatnonzero(~data_line)
    try:
        for i in others.tolist():
            if header is not None and i > begin:  # data lines right after a header
                columns, header = _table._columns(header, b""), None
            if not close_run(i):
                return None
            begin = i + 1
            text = line(i)
            if _table._is_header(text):
                if header is not None:
                    columns = _table._columns(header, b"")
                header = text
            elif header is not None:
                if _table._has_data_shape(text):
                    return None  # a data line whose date or time is not plain
                columns, header = _table._columns(header, text), None
            elif text or columns is None:
                return None  # anything but an empty line: iter_rows says what it is
        if header is not None and len(s) > begin:
            columns, header = _table._columns(header, b""), None
        if not close_run(len(s)):
            return None
        if header is not None:
            columns = _table._columns(header, b"")
    except (UnicodeDecodeError, _table._SameLabel):
        return None
    if columns is None:
        return None
    out = []
    for cols, begin, stop in runs:
        lo, hi = s[begin], ends[first + stop - 1] + 1
        chunk = data[lo:hi]
        if not _plain_numbers(chunk):
            return None
        times = _times(a, s[begin:stop])
        if times is None:
            return None
        out.append((tuple(cols), chunk, times, (first + begin + 1, first + stop + 1)))
    return out


def _kinds(first_line, count):
    """read_csv dtypes of the value columns from a batch's first line: float
    where its field is a number, str otherwise."""
    fields = first_line[20:].decode("ascii").split(",") if len(first_line) > 19 else []
    return {2 + i: ("float64" if i < len(fields) and _table._NUMBER.match(fields[i]) else str)
            for i in range(count)}


def _as_values(column):
    """A column read as str: each number as a float, each other text as it
    stands (a float column where every value is a number)."""
    codes, uniques = pandas.factorize(column)
    if len(uniques) == 0:
        return numpy.full(len(codes), numpy.nan)  # no value at all: a float column
    if _NUMBER_LINE.search("\n".join(uniques)) is None:
        table = numpy.empty(len(uniques) + 1, object)  # texts only (compass points, times)
        table[:-1] = uniques
        table[-1] = numpy.nan
        return table[codes]
    values = [float(u) if _table._NUMBER.match(u) else u for u in uniques]
    if all(isinstance(v, float) for v in values):
        table = numpy.array(values + [numpy.nan], float)
    else:
        table = numpy.empty(len(values) + 1, object)
        table[:-1] = values
        table[-1] = numpy.nan
    return table[codes]  # code -1 (no value) is the last entry


def _read_batch(columns, chunks, times):
    data = b"".join(chunks)
    count = len(columns)
    names = list(range(count + 2))
    options = dict(header=None, names=names, usecols=names[2:], keep_default_na=False,
                   na_values=[""], float_precision="high", index_col=False)
    kinds = _kinds(data[:data.index(b"\n")].rstrip(b"\r"), count)
    try:
        frame = pandas.read_csv(io.BytesIO(data), dtype=kinds, **options)
    except ValueError:  # a text where the first line has a number
        kinds = {k: str for k in kinds}
        frame = pandas.read_csv(io.BytesIO(data), dtype=kinds, **options)
    del data
    values = [frame[k].to_numpy() if kinds[k] == "float64" else _as_values(frame[k])
              for k in names[2:]]
    return _Batch(columns, values, numpy.concatenate(times))


class _Batch(typing.NamedTuple):
    """The rows of one read_csv call: a column's values, the times (int64 ns)."""
    columns: tuple
    values: list
    times: numpy.ndarray

    def frame(self):
        return pandas.DataFrame(dict(zip(self.columns, self.values)), columns=list(self.columns),
                                index=_index([self.times]))


def _index(times):
    return pandas.DatetimeIndex(numpy.concatenate(times).view("datetime64[ns]"), name="time")


def _joined(batches):
    """One frame of batches with the same columns and kinds, each value copied
    once: the float columns into one block, the others beside it."""
    index = _index([b.times for b in batches])
    columns = batches[0].columns
    floats = [j for j, v in enumerate(batches[0].values) if v.dtype == numpy.float64]
    block = numpy.empty((len(floats), len(index)))
    for row, j in enumerate(floats):
        numpy.concatenate([b.values[j] for b in batches], out=block[row])
    frame = pandas.DataFrame(block.T, index=index, columns=[columns[j] for j in floats],
                             copy=False)
    for j, name in enumerate(columns):
        if j not in floats:
            frame.insert(j, name, numpy.concatenate([b.values[j] for b in batches]))
    return frame


def _slow_frame(path, sections, lines):
    """The frame of a file read row by row (None without rows); each row's
    (line number, its section's columns) is added to `lines`."""
    times, records = [], []
    for row in _table._file_rows(path, sections):
        times.append(row.time)
        records.append(row.values)
        lines.append((row.number, tuple(row.columns)))
    index = pandas.DatetimeIndex(times, name="time")
    return pandas.DataFrame.from_records(records, index=index) if records else None


def _scan(path):
    """(path, runs, memo 1) of a file: runs None when it is to be read row by
    row."""
    try:
        if os.path.getsize(path) > _WHOLE_FILE:
            return path, None, _memo1(path)
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return path, None, ""  # iter_rows says what is wrong
    lines = _table._LINE_END.split(data[:2 * _table.LINE_LIMIT + 4], 2)
    memo = _table._memo_text(lines[1][:_table.LINE_LIMIT]) if len(lines) > 1 else ""
    return path, _file_runs(path, data), memo


def _memo1(path):
    try:
        with open(path, "rb") as f:
            for number, line in _table._lines(path, f):
                if number == 2:
                    return _table._memo_text(line)
    except (OSError, _table.SourceError):
        pass
    return ""


def _file_lines(path):
    """The lines of a file by number (from 1) without their line ends, as
    export reads them."""
    try:
        if os.path.getsize(path) <= _WHOLE_FILE:
            with open(path, "rb") as f:
                data = f.read()
            lines = _table._LINE_END.split(data)
            if lines and lines[-1] == b"":
                lines.pop()
            return lambda number: lines[number - 1]
    except OSError:
        pass
    lines = {}
    for r in _table._file_rows(path):
        lines[r.number] = r.line
    return lines.__getitem__


def _kept(paths, stems, file_of, numbers, section_of, sections, times, order, same,
          on_conflict):
    """Which rows (positions in `order`) stay where a station and time comes
    more than once, compared and resolved as export does; ConflictError for
    different values without on_conflict. Returns (keep mask, resolved)."""
    keep = numpy.ones(len(order), bool)
    starts = numpy.flatnonzero(same & ~numpy.r_[False, same[:-1]])
    stops = numpy.flatnonzero(same & ~numpy.r_[same[1:], False]) + 2
    readers = {}

    def line_of(i):
        f = int(file_of[i])
        reader = readers.get(f)
        if reader is None:
            reader = readers[f] = _file_lines(paths[f])
        return f, int(numbers[i]), sections[section_of[i]], reader(int(numbers[i]))

    resolved = 0
    for start, stop in zip(starts.tolist(), stops.tolist()):
        pending = None
        for at in range(start, stop):
            f, number, columns, line = line_of(order[at])
            if pending is None:
                pending = (f, number, columns, line, at)
                continue
            keep[at] = False
            by, by_number, by_columns, by_line, by_at = pending
            if _table._same_text((by_columns, by_line), (columns, line)):
                continue
            if on_conflict is None:
                time = pandas.Timestamp(int(times[order[at]])).to_pydatetime()
                raise _table.ConflictError(stems[f].decode("utf-8", "replace"), time,
                                           (paths[by], by_number), (paths[f], number))
            resolved += 1
            if (f < by) == (on_conflict == "first"):
                keep[by_at] = False
                keep[at] = True
                pending = (f, number, columns, line, at)
    return keep, resolved


def frame(sources, on_conflict=None):
    order = {}  # every column, in order of first appearance
    frames = []
    batch, batch_columns, size = ([], []), None, 0
    paths, memos, counts = [], [], []  # per file; rows per file in the order read
    # Of each row, in the order read: its line number and section (its columns).
    numbers, section_of, sections = [], [], {}

    def flush():
        nonlocal batch, size
        if batch[0]:
            frames.append(_read_batch(batch_columns, *batch))
        batch, size = ([], []), 0

    for path, runs, memo in map(_scan, _table.source_files(*sources)):
        paths.append(path)
        memos.append(memo)
        if runs is None:
            flush()
            found, lines = [], []
            slow = _slow_frame(path, found, lines)
            for columns in found:
                order.update(dict.fromkeys(columns))
            if slow is not None:
                frames.append(slow)
            counts.append(len(lines))
            numbers.append(numpy.array([n for n, _ in lines], numpy.int64))
            section_of.append(numpy.array([sections.setdefault(c, len(sections))
                                           for _, c in lines], numpy.int32))
            continue
        counts.append(sum(len(times) for _, _, times, _ in runs))
        for columns, chunk, times, (begin, stop) in runs:
            numbers.append(numpy.arange(begin, stop))
            section_of.append(numpy.full(stop - begin, sections.setdefault(columns, len(sections)),
                                         numpy.int32))
            order.update(dict.fromkeys(columns))
            if columns != batch_columns or size + len(chunk) > _BATCH:
                flush()
                batch_columns = columns
            batch[0].append(chunk)
            batch[1].append(times)
            size += len(chunk)
    flush()
    order = ["memo1"] + list(order)
    if not frames:
        index = pandas.MultiIndex.from_arrays(
            [pandas.Index([], dtype=object), pandas.DatetimeIndex([])], names=["station", "time"])
        return pandas.DataFrame(index=index, columns=order)
    first = frames[0]
    if all(isinstance(f, _Batch) and f.columns == first.columns and
           [v.dtype for v in f.values] == [v.dtype for v in first.values] for f in frames):
        result = _joined(frames)  # the files' columns alike, as the library writes them
    else:
        frames = [f.frame() if isinstance(f, _Batch) else f for f in frames]
        result = frames[0] if len(frames) == 1 else pandas.concat(frames, copy=False)
    frames.clear()
    lines = (numpy.concatenate(numbers), numpy.concatenate(section_of), list(sections))
    return _by_station(result, order, paths, memos, counts, lines, on_conflict)


def _by_station(result, order, paths, memos, counts, lines, on_conflict):
    """The frame's rows station by station in time order, each station and
    time once, indexed by (station, time), memo 1 the first column."""
    stems = [_table._stem(p) for p in paths]
    names = sorted(set(stems))
    rank = numpy.array([names.index(s) for s in stems], numpy.int64)
    file_of = numpy.repeat(numpy.arange(len(paths), dtype=numpy.int32), counts)
    times = result.index.asi8
    # Station, then the time in seconds (a CSV time has no fraction), in one key.
    key = (rank[file_of] << 35) | (times // 1_000_000_000 + (1 << 34))
    rows = numpy.arange(len(key))
    moved = len(key) > 1 and (key[1:] < key[:-1]).any()
    if moved:
        rows = numpy.argsort(key, kind="stable")  # ties: the order read, as export's merge
        key = key[rows]
    same = key[1:] == key[:-1]
    resolved = 0
    if same.any():
        keep, resolved = _kept(paths, stems, file_of, *lines, times, rows, same, on_conflict)
        rows = rows[keep]
        moved = True
    if moved:
        result = result.take(rows)
        file_of = file_of[rows]
    stations = [s.decode("utf-8", "replace") for s in names]
    codes = rank[file_of]
    if len(stations) == 1:  # one station's times, each once and in order: the level itself
        index = pandas.MultiIndex(levels=[stations, result.index],
                                  codes=[codes, numpy.arange(len(rows))],
                                  names=["station", "time"], verify_integrity=False)
    else:
        index = pandas.MultiIndex.from_arrays(
            [numpy.array(stations, object)[codes], result.index], names=["station", "time"])
    result.index = index
    if list(result.columns) != order[1:]:
        result = result.reindex(columns=order[1:])
    result.insert(0, "memo1", numpy.array(memos, object)[file_of], allow_duplicates=True)
    _table._resolved(resolved, on_conflict, 5)
    return result
