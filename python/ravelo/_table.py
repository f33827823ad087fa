"""The rows of CSV files written by the library, read as `ravelo export`
reads them: station by station in time order, a time that two files hold
written once."""
import datetime
import heapq
import os
import re
import warnings
from typing import NamedTuple, Union

from . import _modes

_DATA_TIME = re.compile(rb"(\d{4})/(\d\d)/(\d\d),(\d\d):(\d\d):(\d\d)\Z")
_NUMBER = re.compile(r" *[+-]?[0-9]+(\.[0-9]+)? *\Z")
# Python's cp932 codec reads the bytes 0x80, 0xA0 and 0xFD..0xFF alone as
# characters; they are no characters of code page 932 (nor for the system's
# converter that export uses), so a text holding one is refused.
_NOT_CP932 = re.compile("[\x80\uf8f0-\uf8f3]")
_CONTROL = re.compile(rb"[\x00-\x1f\x7f]")
# What is read of a file at a time, as export reads it: a line and its line
# end (and, after a CR, the byte that tells whether an LF follows) must fit.
LINE_LIMIT = 1 << 20
_LINE_END = re.compile(rb"\r\n|\r|\n")
# Lines 1 to 7 are the title and the six memo lines, whatever they hold.
_INTRO_LINES = 7


class Row(NamedTuple):
    """One data line, as export writes it: its station, the memo 1 of its
    file, its time and its values by column name (a column its line leaves
    empty is missing)."""
    station: str
    memo1: str
    time: datetime.datetime
    values: "dict[str, Union[float, str]]"


class SourceError(ValueError):
    """A file that is not a CSV file of the library: `path` and `line` (from
    1) say where."""

    def __init__(self, path, line, what):
        self.path = path
        self.line = line
        self.what = what
        super().__init__(f"{path}: line {line}: {what}" if line else f"{path}: {what}")


class ConflictError(ValueError):
    """One station and time held with different values by two files (or two
    lines of one): `station`, `time` (datetime) and `first` and `second`,
    each (path, line)."""

    def __init__(self, station, time, first, second):
        self.station = station
        self.time = time
        self.first = first
        self.second = second
        super().__init__(f"station {station}, {time.isoformat()}: different values in {first[0]} "
                         f"(line {first[1]}) and {second[0]} (line {second[1]}); "
                         "on_conflict='first' or on_conflict='last' keeps one of them")


_CONFLICT_RULES = (None, "first", "last")


def _check_rule(on_conflict):
    if on_conflict not in _CONFLICT_RULES:
        raise ValueError(f"on_conflict is None, 'first' or 'last', not {on_conflict!r}")


def _resolved(count, on_conflict, stacklevel=3):
    if count:
        warnings.warn(f"{count} timestamp(s) held with different values resolved "
                      f"(on_conflict='{on_conflict}': the value read {on_conflict} kept)",
                      stacklevel=stacklevel)


def _date_stamp(text):
    """Whether text is a date YYYYMMDD or a month YYYYMM (digits only)."""
    if len(text) not in (8, 6) or not text.isdigit() or not text.isascii():
        return False
    if not 1 <= int(text[4:6]) <= 12:
        return False
    return len(text) == 6 or 1 <= int(text[6:8]) <= 31


def _stem(path):
    name = os.path.basename(os.fsencode(path))
    dot = name.rfind(b".")
    if dot > 0:
        name = name[:dot]
    for digits in (8, 6):
        if len(name) > digits and _date_stamp(name[-digits:]):
            name = name[:-digits]
            if name.endswith(b"_") and len(name) > 1:
                name = name[:-1]
            return name
    under = name.find(b"_")
    return name[:under] if under > 0 else name


def station_of(path):
    """The station of a CSV file, as export names it: the library names a day
    or month file after the logger file's name up to and including its
    first '_' (all of it when it has none) and the date, so
    STATION_20240520.CSV and SITE202405.CSV are of STATION and SITE; a file
    without such a date (STATION_A1.CSV, another program's hand.csv) is of
    the station its name up to the first '_' gives. Bytes of the name that
    are not UTF-8 are U+FFFD."""
    return _stem(path).decode("utf-8", "replace")


_LEAD = re.compile(rb"[\x81-\x9f\xe0-\xfc]")


def _memo_text(line):
    """Memo 1 as export writes it: code page 932 as text, each byte that
    begins no character as U+FFFD, control bytes as \\xNN."""
    try:
        text = _decode(line)
    except UnicodeDecodeError:
        parts, i = [], 0
        while i < len(line):
            c = line[i]
            if c < 0x80:
                parts.append(chr(c))
                i += 1
                continue
            n = 2 if _LEAD.match(line, i) else 1
            try:
                parts.append(_decode(line[i:i + n]) if i + n <= len(line) else "\ufffd")
                i += n if i + n <= len(line) else 1
            except UnicodeDecodeError:
                parts.append("\ufffd")
                i += 1
        text = "".join(parts)
    return "".join(f"\\x{ord(c):02X}" if ord(c) < 0x20 or ord(c) == 0x7F else c for c in text)


def _same_text(a, b):
    """Whether two data lines (their columns and bytes) hold the same values
    as export compares them: each field as export writes it, a number
    without its blanks, plus sign and leading zeros."""
    if a[0] == b[0] and a[1][19:] == b[1][19:]:
        return True
    return _texts(*a) == _texts(*b)


_NUMBER_BYTES = re.compile(rb" *([+-]?)0*([0-9]+(?:\.[0-9]+)?) *\Z")


def _texts(columns, line):
    out = {}
    for name, field in zip(columns, line[20:].split(b",") if len(line) > 19 else []):
        m = _NUMBER_BYTES.match(field)
        if m is not None:
            digits = m.group(2)
            if digits.startswith(b".") or not digits:
                digits = b"0" + digits
            field = (b"-" if m.group(1) == b"-" else b"") + digits
        if field:
            out[name] = field
    return out


def source_files(*sources):
    """The files of the sources in the order export reads them: a file as
    given, a folder's *.CSV files below it in the order of their paths."""
    files = []
    for source in sources:
        source = os.fsdecode(source)  # str, bytes or a path object
        if "\0" in source:
            raise ValueError(f"the path {source!r} holds a NUL byte")
        if os.path.isfile(source):
            files.append(source)
        elif os.path.isdir(source):
            found = []
            for folder, _, names in os.walk(source):
                found += [os.path.join(folder, n) for n in names
                          if n.endswith(".CSV") and os.path.isfile(os.path.join(folder, n))]
            if not found:
                raise FileNotFoundError(f"{source}: no *.CSV files below this folder")
            files += sorted(found, key=os.fsencode)
        elif os.path.exists(source):
            raise OSError(f"{source}: neither a file nor a folder")
        else:
            raise FileNotFoundError(f"{source}: no such file or folder")
    return files


def _is_header(line):
    return line.startswith(b"date,time")


def _has_data_shape(line):
    return len(line) >= 19 and line.find(b":", 0, 14) == 13


def _decode(data):
    """Code page 932 bytes as text; UnicodeDecodeError for what is not."""
    text = data.decode("cp932")
    bad = _NOT_CP932.search(text)
    if bad is not None:
        raise UnicodeDecodeError("cp932", data, bad.start(), bad.start() + 1,
                                 "not a character of code page 932")
    return text


class _SameLabel(Exception):
    pass


def _columns(header, units):
    """The column names (as export names them) of a header section. Raises
    UnicodeDecodeError for a line that is not text, _SameLabel(label) when
    two columns would get one name (here or in export's long form)."""
    if _CONTROL.search(header) or _CONTROL.search(units):
        raise UnicodeDecodeError("cp932", header + units, 0, 1, "a control byte")
    names = _decode(header).split(",")
    unit_fields = _decode(units).split(",") if units else []
    seen = {}
    columns = []
    labels, long_labels = set(), set()
    for i in range(2, len(names)):
        name = names[i]
        unit = unit_fields[i] if i < len(unit_fields) else ""
        count = seen.get((name, unit), 0) + 1
        seen[(name, unit)] = count
        suffix = f" #{count}" if count > 1 else ""
        # A recording mode's unit in plain Unicode (°C, kW/m²), as export writes it.
        mode = _modes.find_column(name, unit)
        shown = mode.unit if mode else unit
        label = (f"{name} [{shown}]" if shown else name) + suffix
        if label in labels:
            raise _SameLabel(label)
        if (name + suffix, unit) in long_labels:
            raise _SameLabel(f"{name}{suffix} [{unit}]" if unit else name + suffix)
        labels.add(label)
        long_labels.add((name + suffix, unit))
        columns.append(label)
    return columns


def _time(line):
    m = _DATA_TIME.match(line[:19])
    if m is None:
        return None
    year, month, day, hour, minute, second = (int(g) for g in m.groups())
    try:
        if hour == 24 and minute == 0 and second == 0:
            return datetime.datetime(year, month, day) + datetime.timedelta(days=1)
        return datetime.datetime(year, month, day, hour, minute, second)
    except (ValueError, OverflowError):
        return None


def _value(field):
    """A field's value: a float for a number, a text as it stands; None for
    an empty field; raises ValueError for what is not text."""
    if field == b"":
        return None
    text = _decode(field)
    return float(text) if _NUMBER.match(text) else _text(text)


def _text(text):
    if any(ord(c) < 0x20 or ord(c) == 0x7F for c in text):
        raise ValueError("control character")
    return text


def _lines(path, f):
    """The lines of a file without their line ends (LF, CR LF or a CR alone),
    read as export reads them: through at most LINE_LIMIT bytes at a time."""
    buffer = b""
    at = 0
    end = False
    number = 0
    while True:
        m = _LINE_END.search(buffer, at)
        # A CR at the end of what is read may be followed by an LF.
        if m is not None and (m.end() < len(buffer) or end or m.group() != b"\r"):
            number += 1
            yield number, buffer[at:m.start()]
            at = m.end()
            continue
        if end:
            if at < len(buffer):
                yield number + 1, buffer[at:]  # a last line without a line end
            return
        if at == 0 and len(buffer) == LINE_LIMIT:
            raise SourceError(path, number + 1, "the line is longer than 1 MiB")
        buffer = buffer[at:]
        at = 0
        more = f.read(LINE_LIMIT - len(buffer))
        if not more:
            end = True
        buffer += more


class _Record(NamedTuple):
    """A data line of a file: its time and values, and for export's
    comparison of two lines its number, its section's columns and bytes."""
    time: datetime.datetime
    values: dict
    number: int
    columns: list
    line: bytes


def _file_rows(path, sections=None):
    """The data lines of one file as _Record; the columns of each header
    section are added to `sections` (a list), when given, as the section is
    read."""
    columns = None
    header = None
    intro_header = False  # a 'date,time' line among the title and memo lines
    with open(path, "rb") as f:
        number = 0
        for number, line in _lines(path, f):
            if number <= _INTRO_LINES:
                # The title and the memo lines, taken by their position: a
                # memo "date,time,X" is no header line.
                intro_header = intro_header or _is_header(line)
                continue
            if _is_header(line):
                if header is not None:
                    columns = _section(path, number - 1, header, b"", sections)
                header = line
                continue
            data_shape = _has_data_shape(line)
            if header is not None:
                columns = _section(path, number, header, b"" if data_shape else line, sections)
                header = None
                if not data_shape:
                    continue
            if not line:
                continue
            if not data_shape:
                if columns is None:
                    continue  # more lines before the first header line
                raise SourceError(path, number, "neither a header, a unit nor a data line")
            if columns is None:
                raise SourceError(path, number, "a data line before any 'date,time' header line")
            time = _time(line)
            if time is None or (len(line) > 19 and line[19:20] != b","):
                raise SourceError(path, number, "the date or time cannot be read")
            fields = line[20:].split(b",") if len(line) > 19 else []
            if len(fields) > len(columns):
                raise SourceError(path, number, "the data line has more fields than its header line")
            values = {}
            try:
                if line.isascii():  # as the library writes them: numbers and compass points
                    for name, field in zip(columns, line[20:].decode("ascii").split(",")):
                        if field:
                            values[name] = float(field) if _NUMBER.match(field) else _text(field)
                else:
                    for name, field in zip(columns, fields):
                        value = _value(field)
                        if value is not None:
                            values[name] = value
            except ValueError:
                raise SourceError(path, number, "a field is not code page 932 text") from None
            yield _Record(time, values, number, columns, line)
        if header is not None:
            columns = _section(path, number, header, b"", sections)
        if columns is None:
            raise SourceError(path, number, "no 'date,time' header line in the file" + (
                " (lines 1 to 7 are the title and the six memo lines, never a header line)"
                if intro_header else ""))


def _section(path, number, header, units, sections=None):
    try:
        columns = _columns(header, units)
        if sections is not None:
            sections.append(columns)
        return columns
    except UnicodeDecodeError:
        raise SourceError(path, number,
                          "the header or unit line is not code page 932 text") from None
    except _SameLabel as e:
        raise SourceError(path, number,
                          f"two columns of the section are named '{e.args[0]}'") from None


class _Plan(NamedTuple):
    """What export's first pass learns of a file: its station, memo 1, first
    time (None: no rows) and whether its times ascend."""
    path: str
    index: int
    stem: bytes
    memo1: str
    first: "datetime.datetime | None"
    ascending: bool


def _plan(path, index):
    memo, first, previous, ascending, in_section = "", None, None, True, False
    try:
        with open(path, "rb") as f:
            for number, line in _lines(path, f):
                if number <= _INTRO_LINES:
                    if number == 2:
                        memo = _memo_text(line)
                    continue
                if _is_header(line):
                    in_section = True
                    continue
                if not in_section or not _has_data_shape(line):
                    continue
                time = _time(line)
                if time is None:
                    continue
                if first is None or time < first:
                    first = time
                if previous is not None and time < previous:
                    ascending = False
                previous = time
    except (OSError, SourceError):
        pass  # the rows are read again, and what is wrong is said then
    return _Plan(path, index, _stem(path), memo, first, ascending)


def plan_stations(files):
    """The files grouped as export reads them: station by station (by the
    bytes of their names), a station's files by their first times, then in
    the order given."""
    plans = sorted(files, key=lambda p: (p.stem, p.first is None, p.first or 0, p.index))
    stations = []
    for p in plans:
        if not stations or stations[-1][0].stem != p.stem:
            stations.append([])
        stations[-1].append(p)
    return stations


def _ordered(plan):
    rows = _file_rows(plan.path)
    if not plan.ascending:
        return iter(sorted(rows, key=lambda r: r.time))  # stable: a time's lines in order
    return _checked(plan.path, rows)


def _checked(path, rows):
    last = None
    for r in rows:
        if last is not None and r.time < last:
            raise SourceError(path, r.number,
                              "the file changed while it was read (a time goes back)")
        last = r.time
        yield r


def _station_rows(files, on_conflict, resolved):
    """The rows of one station's files in time order, merged as export merges
    them: a time held twice with the same values once; with different values
    ConflictError, or with on_conflict the row of the file given first or
    last (resolved[0] counts them)."""
    station = files[0].stem.decode("utf-8", "replace")
    heap = []
    following = 0
    pending = None  # (record, plan)

    def push(rows, plan):
        r = next(rows, None)
        if r is not None:
            heapq.heappush(heap, (r.time, plan.index, r, rows, plan))

    while True:
        while following < len(files) and (not heap or (
                files[following].first is not None and files[following].first <= heap[0][0])):
            push(_ordered(files[following]), files[following])
            following += 1
        if not heap:
            break
        time, _, r, rows, plan = heapq.heappop(heap)
        if pending is not None and pending[0].time == time:
            kept, by = pending
            if not _same_text((kept.columns, kept.line), (r.columns, r.line)):
                if on_conflict is None:
                    raise ConflictError(station, time, (by.path, kept.number), (plan.path, r.number))
                resolved[0] += 1
                if (plan.index < by.index) == (on_conflict == "first"):
                    pending = r, plan
        else:
            if pending is not None:
                yield Row(station, pending[1].memo1, pending[0].time, pending[0].values)
            pending = r, plan
        push(rows, plan)
    if pending is not None:
        yield Row(station, pending[1].memo1, pending[0].time, pending[0].values)


def iter_rows(*sources, on_conflict=None):
    """The rows of CSV files written by the library (files, or folders of
    them) as `ravelo export` writes them, as Row(station, memo1, time,
    values): station by station, in time order. A station and time held by
    two files (or lines) with the same values comes once; with different
    values ConflictError is raised, unless on_conflict is 'first' or 'last'
    (the row of the file given first or last is kept, and a warning says
    how many were resolved)."""
    _check_rule(on_conflict)
    files = [_plan(path, i) for i, path in enumerate(source_files(*sources))]
    resolved = [0]
    for station in plan_stations(files):
        yield from _station_rows(station, on_conflict, resolved)
    _resolved(resolved[0], on_conflict)


def to_pandas(*sources, on_conflict=None):
    """The rows of iter_rows as a pandas DataFrame indexed by (station, time),
    station by station in time order, each station and time once: memo 1,
    then the columns of export in its order, NaN where a row has no value; a
    number is a float, any other field a str. A time held twice is taken as
    iter_rows takes it (ConflictError, or on_conflict 'first' or 'last')."""
    _check_rule(on_conflict)
    try:
        from . import _frame  # pandas and numpy
    except ImportError as e:
        raise ImportError("ravelo.to_pandas needs pandas (Debian: apt-get install "
                          "python3-pandas); ravelo.iter_rows works without it") from e
    return _frame.frame(sources, on_conflict)
