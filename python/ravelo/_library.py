"""The Ravelo library through ctypes, and one conversion as `ravelo convert`
does it."""
import ctypes
import dataclasses
import errno
import fcntl
import hashlib
import os
import re
import secrets
import shutil
import stat
import struct
import sys
import threading
import typing
import warnings

# English descriptions of the result codes (the library's own texts are
# Japanese, in code page 932).
_DESCRIPTIONS = (
    "no error",
    "end of an input file",
    "no logger file path was given",
    "the logger file does not exist",
    "the file does not have the .Q38 extension",
    "no destination folder path was given",
    "the destination folder does not exist",
    "the kind of CSV file is out of range",
    "the CSV file creation method is out of range",
    "the logger file cannot be opened",
    "the CSV folder below the destination folder cannot be created",
    "the Day or Month folder below the CSV folder cannot be created",
    "the logger file's id and size fields cannot be read",
    "the logger file's memo fields cannot be reached",
    "the logger file's memo fields cannot be read",
    "the start of the logger file's records cannot be reached",
    "the logger file's records cannot be read",
    "a record's channel number is out of range",
    "a record's recording mode is out of range",
    "a record's recording mode is not defined",
    "a record's value is out of range",
    "writing to a file failed",
    "a CSV file cannot be opened",
    "the temporary file cannot be opened",
    "a file cannot be deleted",
    "a file cannot be renamed",
    "a line of a CSV file cannot be read",
)

_NAME = "libravelo.so"


class ConversionError(Exception):
    """A conversion failed: `code` is the library's result code, `message` its
    text (Unicode), `description` the same in English."""

    def __init__(self, code, message, description, logger=None):
        self.code = code
        self.message = message
        self.description = description
        self.logger = logger
        where = f"{logger}: " if logger is not None else ""
        if code is None:
            super().__init__(f"{where}{description}")
        else:
            super().__init__(f"{where}code {code}: {description} ({message})")


class LoggerFileError(ConversionError):
    """A logger file that is refused before the library is given it, or that
    gave no rows: `code` is None, `description` says why; `record` (from 1)
    and `time` name the first record whose time cannot exist, if that is
    why."""

    def __init__(self, logger, description, record=None, time=None):
        super().__init__(None, description, description, logger)
        self.record = record
        self.time = time


@dataclasses.dataclass(frozen=True)
class ConversionResult:
    """What one convert() did, as the summary of `ravelo convert` counts it:
    the rows read from the logger file; the CSV files (paths) it created,
    those it merged into (or replaced) and changed, and those it merged into
    without changing a byte (`unchanged`); of the rows it wrote, those whose
    time the CSV file lacked (`new_rows`) and those that replaced a line of
    the same time with other values (`changed_rows`)."""
    logger: str
    rows: int
    created: typing.Tuple[str, ...]
    merged: typing.Tuple[str, ...]
    unchanged: typing.Tuple[str, ...] = ()
    new_rows: int = 0
    changed_rows: int = 0


_HERE = os.path.dirname(os.path.abspath(__file__))
_SOURCE = os.path.dirname(os.path.dirname(_HERE))  # python/ravelo -> the source tree


def _installed():
    """What `cmake --install` wrote about the installed tree, or None (a
    source tree, or a package built by pip)."""
    try:
        from . import _install
    except ImportError:
        return None
    return _install


def project_version():
    """The version of the release: written into the package when it is built
    or installed, else read from the CMakeLists.txt of the source tree it
    lies in."""
    try:
        from ._version import __version__
        return __version__
    except ImportError:
        pass
    try:
        with open(os.path.join(_SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
            m = re.search(r"\bproject\(\s*Ravelo\s+VERSION\s+([0-9][0-9.]*)", f.read())
    except OSError:
        m = None
    return m.group(1) if m else "0+unknown"


def _soname():
    installed = _installed()
    if installed is not None:
        return installed.LIBRARY
    version = project_version()
    if version.startswith("0+"):  # not known: the name without a version
        return _NAME
    return f"{_NAME}.{version.split('.')[0]}"


def _candidates():
    """(paths in the order they are tried, forced). RAVELO_LIBRARY names the
    library; else it is the one beside the package (a wheel that holds it),
    the installed one (by its soname), or the one of the source tree's build
    folder; failing those, the soname through the system's loader."""
    env = os.environ.get("RAVELO_LIBRARY")
    if env:
        return [env], True
    paths = [os.path.join(_HERE, _NAME), os.path.join(_HERE, _soname())]
    installed = _installed()
    if installed is not None:
        paths.append(os.path.normpath(os.path.join(_HERE, installed.LIBRARY_DIR,
                                                   installed.LIBRARY)))
    else:
        paths += [os.path.join(os.path.dirname(_HERE), _NAME),
                  os.path.join(_SOURCE, "build", _NAME)]
    return list(dict.fromkeys(paths)), False


_lock = threading.Lock()  # the library holds one converter: one call at a time
_lib = None
_loaded_from = None


def library_path():
    """The path of the library that is (or would be) loaded."""
    if _loaded_from is not None:
        return _loaded_from
    paths, forced = _candidates()
    if forced:
        return paths[0]
    for path in paths:
        if os.path.exists(path):
            return path
    soname = _soname()
    try:
        ctypes.CDLL(soname)  # through the system's loader (ld.so.cache, LD_LIBRARY_PATH)
    except OSError:
        raise OSError(f"{_NAME} not found: set RAVELO_LIBRARY to its path, or install Ravelo "
                      f"(looked at: {', '.join(paths)}, and {soname} through the system's "
                      "loader)") from None
    return _mapped(soname) or soname


def program_path():
    """The `ravelo` program that `python -m ravelo export` and `info` run:
    RAVELO_CLI, else the one installed with the package, else the one of the
    build folder of the loaded library or of the source tree, else `ravelo`
    on PATH. OSError when there is none."""
    env = os.environ.get("RAVELO_CLI")
    if env:
        return env
    paths = []
    installed = _installed()
    if installed is not None and installed.PROGRAM:
        paths.append(os.path.normpath(os.path.join(_HERE, installed.PROGRAM)))
    try:
        paths.append(os.path.join(os.path.dirname(library_path()), "tools", "ravelo"))
    except OSError:
        pass
    if installed is None:
        paths.append(os.path.join(_SOURCE, "build", "tools", "ravelo"))
    for path in paths:
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    found = shutil.which("ravelo")
    if found:
        return found
    raise OSError("the ravelo program was not found: install Ravelo, or set RAVELO_CLI to its "
                  "path (looked at: " + ", ".join(paths + ["ravelo on PATH"]) + ")")


def _mapped(soname):
    """The file a soname loaded from, as the process maps it (Linux), or None."""
    try:
        with open("/proc/self/maps", encoding="utf-8", errors="replace") as f:
            for line in f:
                path = line.rstrip("\n").split(None, 5)[-1]
                if os.path.basename(path).startswith(soname):
                    return path
    except OSError:
        pass
    return None


def _load():
    global _lib, _loaded_from
    if _lib is None:
        path = library_path()
        lib = ctypes.CDLL(path)
        _loaded_from = path
        lib.RaveloInit.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.c_int32]
        lib.RaveloInit.restype = None
        lib.RaveloINIFileDelete.argtypes = []
        lib.RaveloINIFileDelete.restype = ctypes.c_int32
        lib.RaveloProc.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32,
                                   ctypes.c_int32, ctypes.c_int32]
        lib.RaveloProc.restype = ctypes.c_int32
        lib.RaveloErrMsgGet.argtypes = [ctypes.c_int32, ctypes.c_char_p]
        lib.RaveloErrMsgGet.restype = ctypes.c_int32
        _lib = lib
    return _lib


def message(code):
    """The library's message text of a result code, as Unicode ("" for a code
    it has no text for)."""
    lib = _load()
    buffer = ctypes.create_string_buffer(80)
    if lib.RaveloErrMsgGet(code, buffer) != 1:
        return ""
    return buffer.value.decode("cp932", errors="replace")


def _error(code, logger=None):
    description = _DESCRIPTIONS[code] if 0 <= code < len(_DESCRIPTIONS) else "unknown result"
    return ConversionError(code, message(code), description, logger)


def _path_bytes(path, what):
    """A path given as str, bytes or a path object, as the library's bytes."""
    data = os.fsencode(path)
    shown = os.fsdecode(data)
    if b"\0" in data:
        raise ValueError(f"the {what} path {shown!r} holds a NUL byte")
    if os.name != "nt" and b"\\" in data:
        # The library's paths are Windows paths: a backslash would be read as
        # a folder separator and lead to another file.
        raise ValueError(f"the {what} path {shown!r} contains a backslash")
    return data


def _real_folder(data, what):
    """The absolute path of a folder without '.', '..' or symbolic links, as
    the command line gives it to the library: every spelling of one folder
    meets the same INI entries."""
    real = os.path.realpath(data)
    if os.name != "nt" and b"\\" in real:
        raise ValueError(f"the {what} {os.fsdecode(data)!r} is {os.fsdecode(real)!r}, which "
                         "contains a backslash: the library would read it as a folder separator")
    return real


# ---- The logger file, read before the library is given it ----------------------

_HEAD = 486 + 6 * 16  # the id and size fields and the six memo fields
_BLOCK = 1 << 16


def _days_in_month(year, month):
    if month == 2:
        return 29 if (year % 4 == 0 and year % 100 != 0) or year % 400 == 0 else 28
    return 30 if month in (4, 6, 9, 11) else 31


def _scan_logger(logger_bytes, midnight_as_24=False):
    """(rows, impossible, memos, days) of a logger file as the library will
    read it: the timestamps of its records (mode 127 skipped); (index from 1,
    time) of the first record whose time cannot exist, or None; the six memo
    texts (bytes, each up to its first zero byte), or None; and the days
    (year, month, day) of its rows, 00:00:00 counted for the day before with
    midnight_as_24. (0, None, None, set()) when the file cannot be read: the
    library says why."""
    nothing = 0, None, None, set()
    try:
        fd = os.open(logger_bytes, os.O_RDONLY | os.O_CLOEXEC | os.O_NONBLOCK)
    except OSError:
        return nothing
    with os.fdopen(fd, "rb", buffering=0) as f:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            return nothing
        head = f.read(_HEAD)
        if len(head) < _HEAD:
            return nothing
        memos = [head[486 + 16 * m:502 + 16 * m].split(b"\0", 1)[0] for m in range(6)]
        data_end, data_start = struct.unpack_from("<II", head, 2)
        if data_start >= 0x80000000:
            return 0, None, memos, set()  # the library cannot reach the records
        length = (data_end - data_start) & 0xFFFFFFFF
        present = min(length, max(st.st_size - data_start, 0))
        f.seek(data_start)
        rows = 0
        last = None
        days = {}
        row_days = set()  # day bits, and whether the row is at 00:00:00
        index = 0
        left = present - present % 8
        while left > 0:
            block = f.read(min(_BLOCK, left))
            if not block:
                break
            block = block[:len(block) - len(block) % 8]
            left -= len(block)
            for (word,) in struct.iter_unpack(">Q", block):
                index += 1
                bits = word >> 24  # time and mode: 40 bits, big-endian
                if bits & 0x7F == 0x7F:
                    continue  # mode 127: skipped
                t = bits >> 7
                if t == last:
                    continue
                rows += 1
                last = t
                day = t >> 17
                row_days.add((day, t & 0x1FFFF == 0))
                ok = days.get(day)
                if ok is None:
                    year, month, mday = 2000 + (day >> 9), (day >> 5) & 15, day & 31
                    ok = days[day] = 1 <= month <= 12 and 1 <= mday <= _days_in_month(year, month)
                if not ok or (t >> 12) & 31 > 23 or (t >> 6) & 63 > 59 or t & 63 > 59:
                    time = (f"{2000 + (t >> 26):04d}-{(t >> 22) & 15:02d}-{(t >> 17) & 31:02d} "
                            f"{(t >> 12) & 31:02d}:{(t >> 6) & 63:02d}:{t & 63:02d}")
                    return rows, (index, time), memos, set()
        dates = set()
        for day, midnight in row_days:
            year, month, mday = 2000 + (day >> 9), (day >> 5) & 15, day & 31
            if midnight and midnight_as_24:
                mday -= 1
                if mday < 1:
                    month -= 1
                    if month < 1:
                        year, month = year - 1, 12
                    mday = _days_in_month(year, month)
            dates.add((year, month, mday))
        return rows, None, memos, dates


def _csv_names(logger_bytes, dates, month, direct):
    """The names of the CSV files that a logger file's rows go to, as the
    library names them: the logger file's name up to and including its
    first '_' (all of it with `direct`), then the date or month."""
    base = os.path.basename(logger_bytes)
    dot = base.rfind(b".")
    if dot >= 0:
        base = base[:dot]
    if direct:
        return {base + b".CSV"}
    cut = base.find(b"_")
    if cut >= 0:
        base = base[:cut + 1]
    if month:
        return {base + b"%04d%02d.CSV" % (y, m) for y, m, _ in dates}
    return {base + b"%04d%02d%02d.CSV" % d for d in dates}


def _batch_listing(work_folder, id):
    """The CSV paths (bytes, as the library writes them) that the batch of a
    work folder and id number lists in its INI files."""
    listed = set()
    for kind, count in ((b"Day", 31), (b"Month", 12)):
        for n in range(1, count + 1):
            path = os.path.join(work_folder, b"MakeCSVExecAttr%s%02d_%02d.ini" % (kind, n, id))
            try:
                with open(path, "rb") as f:
                    lines = f.read().splitlines()
            except OSError:
                continue
            for line in lines:
                if line.startswith(b"FILE_PATH") and b"=" in line:
                    listed.add(line.split(b"=", 1)[1])
    return listed


def _csv_memos(path):
    """Lines 2 to 7 of a CSV file (its memo lines, as far as its first 4096
    bytes hold them), or None when it cannot be read."""
    try:
        with open(path, "rb") as f:
            text = f.read(4096)
    except OSError:
        return None
    lines = text.split(b"\n")[:-1]  # complete lines only
    return [line[:-1] if line.endswith(b"\r") else line for line in lines[1:7]]


# ---- Locks and batch folders, as the command line has them -----------------------

_LOCK_NAME = ".ravelo.lock"
_MARKER = ".ravelo-batch"
_LISTING_LOCK = "MakeCSVExecAttr.lock"  # the library's lock of its INI files' rewrites
_BATCH_NAME = re.compile(r"ravelo-([0-9]+)-(.{6})\Z", re.S)
_own_batch_folders = set()  # made by this process: private to it, never locked


def _flock(fd, folder, wait):
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        if not wait:
            raise BlockingIOError(errno.EWOULDBLOCK, f"another conversion is writing into "
                                  f"{os.fsdecode(folder)}") from None
        print(f"ravelo: waiting for {os.fsdecode(folder)}: another conversion is writing "
              "there", file=sys.stderr, flush=True)
        fcntl.flock(fd, fcntl.LOCK_EX)


def _lock_folder(folder, wait, name=_LOCK_NAME):
    """Locks a folder for one conversion by its lock file (made if missing and
    kept), as `ravelo convert` does: the two take turns. Returns the open
    descriptor; closing it releases the lock."""
    path = os.path.join(folder, os.fsencode(name))
    shown = os.fsdecode(path)
    try:
        fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    except OSError as e:
        if e.errno in (errno.ELOOP, errno.EISDIR):
            raise OSError(e.errno, f"the lock file {shown} is not a regular file") from None
        raise OSError(e.errno, f"cannot open the lock file {shown}: {e.strerror}") from None
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            raise OSError(errno.EINVAL, f"the lock file {shown} is not a regular file")
        if st.st_uid != os.geteuid():
            raise PermissionError(errno.EPERM, f"the lock file {shown} belongs to another user")
        if st.st_mode & 0o077:
            raise PermissionError(errno.EPERM, f"the lock file {shown} can be opened by other "
                                  f"users (mode {stat.S_IMODE(st.st_mode):04o}, not 0600)")
        _flock(fd, folder, wait)
        return fd
    except BaseException:
        os.close(fd)
        raise


def _temp_base():
    return os.fsencode(os.environ.get("TMPDIR") or "/tmp")


def _remove_dead_batch_folders(base):
    """Removes the batch folders of runs that were killed: only a folder named
    as _make_batch_folder names them, of a process that is gone, owned by this
    user and holding the marker file; only its INI files and the marker go."""
    try:
        base_fd = os.open(base, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except OSError:
        return
    try:
        for name in os.listdir(base_fd):
            m = _BATCH_NAME.match(name)
            if m is None:
                continue
            pid = int(m.group(1))
            if pid <= 0 or pid == os.getpid():
                continue
            try:
                os.kill(pid, 0)
                continue  # alive
            except ProcessLookupError:
                pass
            except OSError:
                continue  # alive, another user's
            try:
                st = os.stat(name, dir_fd=base_fd, follow_symlinks=False)
                if not stat.S_ISDIR(st.st_mode) or st.st_uid != os.geteuid():
                    continue
                fd = os.open(name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC,
                             dir_fd=base_fd)
            except OSError:
                continue
            try:
                marker = os.stat(_MARKER, dir_fd=fd, follow_symlinks=False)
                if not stat.S_ISREG(marker.st_mode) or marker.st_uid != os.geteuid():
                    continue
                for entry in os.listdir(fd):
                    if ((entry.startswith("MakeCSVExecAttr") and entry.endswith(".ini"))
                            or entry == _LISTING_LOCK):
                        os.unlink(entry, dir_fd=fd)
                os.unlink(_MARKER, dir_fd=fd)
            except OSError:
                continue
            finally:
                os.close(fd)
            try:
                os.rmdir(name, dir_fd=base_fd)  # fails, harmlessly, if anything else is left
            except OSError:
                pass
    finally:
        os.close(base_fd)


def _make_batch_folder():
    """A private batch folder $TMPDIR/ravelo-<pid>-XXXXXX (mode 0700) with its
    marker file, after removing those of killed runs, as `ravelo convert`
    does. Remove it with _remove_batch_folder()."""
    base = _real_folder(_temp_base(), "temporary folder (TMPDIR)")
    _remove_dead_batch_folders(base)
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
    for _ in range(1000):
        suffix = "".join(secrets.choice(letters) for _ in range(6))
        folder = os.path.join(base, os.fsencode(f"ravelo-{os.getpid()}-{suffix}"))
        try:
            os.mkdir(folder, 0o700)
        except FileExistsError:
            continue
        try:
            fd = os.open(os.path.join(folder, os.fsencode(_MARKER)),
                         os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
            with os.fdopen(fd, "wb") as f:
                f.write(b"ravelo batch folder\n")
        except BaseException:
            os.rmdir(folder)
            raise
        _own_batch_folders.add(folder)
        return folder
    raise FileExistsError(errno.EEXIST, f"cannot make a work folder in {os.fsdecode(base)}")


def _remove_batch_folder(folder):
    """Removes a folder of _make_batch_folder() with the INI files in it."""
    folder = os.fsencode(folder)
    _own_batch_folders.discard(folder)
    for name in os.listdir(folder):
        if ((name.startswith(b"MakeCSVExecAttr") and name.endswith(b".ini"))
                or name == os.fsencode(_LISTING_LOCK)):
            os.unlink(os.path.join(folder, name))
    try:
        os.unlink(os.path.join(folder, os.fsencode(_MARKER)))
        os.rmdir(folder)
    except OSError as e:
        warnings.warn(f"cannot remove the work folder {os.fsdecode(folder)}: {e.strerror}")


def _vanished_folder():
    # A folder that exists nowhere: the library deletes the INI files of its
    # current work folder when it is unloaded, and a batch kept in work_dir
    # must outlive the process.
    return os.path.join(_temp_base(), os.fsencode(f"ravelo-gone-{secrets.token_hex(8)}"))


def _csv_files(folder):
    """The *.CSV files of a folder: name -> what tells a change."""
    files = {}
    try:
        entries = list(os.scandir(os.fsdecode(folder)))
    except OSError:
        return files
    for entry in entries:
        if not entry.name.endswith(".CSV"):
            continue
        try:
            st = entry.stat(follow_symlinks=False)
        except OSError:
            continue
        if stat.S_ISREG(st.st_mode):
            files[entry.name] = (st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns)
    return files


_DIGITS_AT = (0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18)


def _csv_rows(path):
    """(content digest, data lines as (time YYYYMMDDHHMMSS, line) in time
    order) of a CSV file as a conversion changes it, or None when it cannot
    be read."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    rows = []
    for line in data.split(b"\n"):
        if (len(line) >= 19 and line[4:5] == b"/" and line[10:11] == b"," and
                line[13:14] == b":"):
            digits = bytes(line[i] for i in _DIGITS_AT)
            if digits.isdigit() and digits.isascii():
                rows.append((digits, line))
    rows.sort(key=lambda r: r[0])  # stable: lines of one time keep their order
    return hashlib.blake2b(data).digest(), rows


def _count_row_changes(before, after):
    """(new, changed): the rows of after whose time before lacks, or has with
    another line."""
    new = changed = 0
    was = before[1] if before is not None else []
    k = 0
    for time, line in after[1] if after is not None else []:
        while k < len(was) and was[k][0] < time:
            k += 1
        if k == len(was) or was[k][0] != time:
            new += 1
        elif was[k][1] != line:
            changed += 1
    return new, changed


def _refuse_other_logger(logger_text, memos, names, output, dest_real, work_real, id, month,
                         direct, replace):
    """Raises LoggerFileError when a CSV file that the logger file would
    merge into holds other memo lines (as the library writes memos: CR and
    LF as spaces), as `ravelo convert` refuses it."""
    written = [m.replace(b"\r", b" ").replace(b"\n", b" ") for m in memos]
    listed = set()
    if replace:  # only files the batch has written are merged into; the rest are replaced
        if work_real is None:
            return
        listed = _batch_listing(work_real, id)
        folder = dest_real if direct else dest_real + (b"\\CSV\\Month" if month else b"\\CSV\\Day")
    differing = []
    for name in sorted(names):
        if replace and folder + b"\\" + name not in listed:
            continue
        lines = _csv_memos(os.path.join(output, name))
        if lines is not None and lines != written:
            differing.append(os.fsdecode(os.path.join(output, name)))
    if differing:
        where = differing[0] + (f" (and {len(differing) - 1} more CSV file(s))"
                                if len(differing) > 1 else "")
        raise LoggerFileError(logger_text, f"not converted: its memo texts differ from those in "
                              f"{where}: a file of another logger? (allow_other_logger=True "
                              f"converts it anyway)")


def convert(logger, dest, *, month=False, replace=False, direct=False, midnight_as_24=False,
            work_dir=None, id=1, wait=True, allow_other_logger=False):
    """Converts one logger file into CSV files below `dest` (made if missing),
    as `ravelo convert` does: day files (`month=True`: month files), merged
    into existing files unless `replace`; `direct` writes one file named
    after the logger file into `dest`. Without `work_dir` the conversion is a
    batch of its own; with it, the batch's INI files are kept there and the
    batch goes on from earlier conversions with the same folder and `id`.
    Paths are str, bytes or path objects; `dest` and `work_dir` are used
    without '.', '..' or symbolic links, however they are spelled.

    One conversion at a time per folder, shared with `ravelo convert`: while
    another holds `dest` or `work_dir`, this one waits (saying so on
    standard error), or with `wait=False` raises BlockingIOError.

    A logger file whose memo texts differ from those of a CSV file it would
    merge into (the file of another logger whose name begins alike) is
    refused before anything is written, unless `allow_other_logger`.

    Returns a ConversionResult. Raises ConversionError on failure, and its
    LoggerFileError for a logger file with a record time that cannot exist
    or with another logger's memo texts (before anything is written), or
    that gave no rows."""
    logger_bytes = _path_bytes(logger, "logger file")
    logger_text = os.fsdecode(logger_bytes)
    dest_bytes = _path_bytes(dest, "destination")
    work_bytes = None if work_dir is None else _path_bytes(work_dir, "work folder")
    if not isinstance(id, int) or isinstance(id, bool) or not 0 <= id <= 0x7FFFFFFF:
        raise ValueError(f"id must be an integer 0..2147483647, not {id!r}")
    rows, impossible, memos, dates = _scan_logger(logger_bytes, midnight_as_24)
    if impossible is not None:
        index, time = impossible
        raise LoggerFileError(logger_text, f"record {index} has a time that cannot exist "
                              f"({time}): is this a logger file? Nothing was converted",
                              index, time)
    os.makedirs(dest_bytes, exist_ok=True)
    dest_real = _real_folder(dest_bytes, "destination")
    work_real = None
    if work_bytes is not None:
        if not os.path.isdir(work_bytes):
            raise FileNotFoundError(f"the work folder {os.fsdecode(work_bytes)} does not exist")
        work_real = _real_folder(work_bytes, "work folder")
    output = dest_real if direct else os.path.join(dest_real, b"CSV", b"Month" if month else b"Day")
    day_control = 1 if midnight_as_24 else 0
    with _lock:
        lib = _load()
        locks = []
        private = None
        try:
            locks.append(_lock_folder(dest_real, wait))
            if (work_real is not None and work_real not in _own_batch_folders
                    and not os.path.samefile(work_real, dest_real)):
                locks.append(_lock_folder(work_real, wait))
            if work_real is not None and work_real not in _own_batch_folders:
                # The library takes this lock while it rewrites the INI files
                # and waits for it without a word: another host of it that
                # holds it is waited for here, saying so (or refused).
                os.close(_lock_folder(work_real, wait, _LISTING_LOCK))
            names = _csv_names(logger_bytes, dates, month, direct)
            if memos is not None and not allow_other_logger:
                _refuse_other_logger(logger_text, memos, names,
                                     output, dest_real, work_real if replace else None, id, month,
                                     direct, replace)
            if work_real is None:
                private = _make_batch_folder()
            lib.RaveloInit(work_real or private, id, day_control)
            if private is not None:
                r = lib.RaveloINIFileDelete()
                if r != 0:
                    raise _error(r)
            before = _csv_files(output)
            # The rows of the files it will write into, to count the new and changed ones.
            rows_before = {n: _csv_rows(os.path.join(output, os.fsencode(n)))
                           for n in map(os.fsdecode, names) if n in before}
            r = lib.RaveloProc(logger_bytes, dest_real, 1 if month else 0, 0 if replace else 1,
                               1 if direct else 0)
            after = _csv_files(output)
            changed = sorted(name for name, state in after.items() if before.get(name) != state)
            if r != 0:
                raise _error(r, logger_text)
            if not changed or rows == 0:
                raise LoggerFileError(logger_text, "no records converted: is this a logger file?")
            folder = os.fsdecode(output)
            new_rows = changed_rows = 0
            merged, unchanged = [], []
            for n in changed:
                now = _csv_rows(os.path.join(output, os.fsencode(n)))
                old = rows_before.get(n)
                new, other = _count_row_changes(old, now)
                new_rows += new
                changed_rows += other
                if n in before:
                    same = old is not None and now is not None and old[0] == now[0]
                    (unchanged if same else merged).append(os.path.join(folder, n))
            return ConversionResult(
                logger_text, rows,
                tuple(os.path.join(folder, n) for n in changed if n not in before),
                tuple(merged), tuple(unchanged), new_rows, changed_rows)
        finally:
            if private is not None:
                lib.RaveloINIFileDelete()
                _remove_batch_folder(private)
            lib.RaveloInit(_vanished_folder(), id, day_control)
            for fd in reversed(locks):
                os.close(fd)
