"""Ravelo for Python: converts data-logger recordings (.Q38) into CSV files
through the Ravelo library, and reads those CSV files as one table.

- convert(logger, dest, ...): one conversion, as `ravelo convert` does it;
  returns ConversionResult(logger, rows, created, merged, unchanged,
  new_rows, changed_rows)
- iter_rows(*sources, on_conflict=None): the rows of CSV files or folders of
  them, as `ravelo export` writes them: Row(station, memo1, time, values),
  station by station in time order, a time held twice once
- to_pandas(*sources, on_conflict=None): the same rows as a pandas DataFrame
  indexed by (station, time)
- summarize(frame or sources, every="1h", ...): summaries by interval, by
  the rules of `ravelo export --every`

The library is loaded from RAVELO_LIBRARY, else from beside the package (a
wheel that holds it), else the installed one by its soname (libravelo.so.1)
where `cmake --install` or the Debian package put the package, else from the
build folder of the source tree this package lies in.
"""
from ._library import (ConversionError, ConversionResult, LoggerFileError, convert, library_path,
                       message, project_version)
from ._summary import summarize
from ._table import ConflictError, Row, SourceError, iter_rows, source_files, station_of, to_pandas

__all__ = ["ConflictError", "ConversionError", "ConversionResult", "LoggerFileError", "Row",
           "SourceError", "convert", "iter_rows", "library_path", "message", "source_files",
           "station_of", "summarize", "to_pandas"]
__version__ = project_version()
del project_version
