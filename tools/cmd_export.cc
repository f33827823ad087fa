// ravelo export: the rows of CSV files written by the library, as one UTF-8
// table for analysis. Streams: each file is read line by line through one
// fixed buffer, rows are written as they are read; only the column list is
// kept whole (a first pass over the header lines finds it).
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli_common.h"
#include "common/logger_file.h"
#include "export_table.h"
#include "text_utf8.h"

namespace ravelo::cli {
namespace {

const char kExportHelp[] =
    "Usage: ravelo export SOURCE... [-o FILE] [--long] [--names ja|en|key]\n"
    "                    [--tz ZONE [--utc]] [--every 10min|1h|1d|1mo] [--source]\n"
    "                    [--on-conflict first|last] [--format csv|netcdf]\n"
    "                    [--metadata FILE.json] [--bom] [--crlf]\n"
    "\n"
    "Writes the rows of CSV files made by the library (on any system) as one\n"
    "table for analysis: UTF-8, one header line, ISO 8601 times, plain numbers.\n"
    "\n"
    "SOURCE is a CSV file, or a folder whose *.CSV files below it are read. A\n"
    "line ends at LF, CR LF or CR; lines 1 to 7 are the title and the memo\n"
    "lines, never a header line.\n"
    "\n"
    "Every row carries its station: the CSV file's name stem without its date\n"
    "(STATION for STATION_20240520.CSV) and memo 1 of the file. Rows come\n"
    "sorted by station, then time. A station and time met in two files with\n"
    "equal values is written once; with different values the export stops,\n"
    "naming both files, unless --on-conflict says which to keep.\n"
    "\n"
    "Wide form (the default): a line station,memo1,time,<column>,... and one\n"
    "line per row. A column is 'name [unit]' ('name' alone without a unit); a\n"
    "name and unit that occur again in one header section get ' #2', ' #3'.\n"
    "The columns are all those of all the sources, in order of first\n"
    "appearance; a row has an empty field for a column its section lacks. A\n"
    "section in which two columns would get one label is refused.\n"
    "\n"
    "Times are the logger's own clock, YYYY-MM-DDTHH:MM:SS, with no zone\n"
    "(24:00:00 becomes 00:00:00 of the next day), unless --tz names the zone\n"
    "of that clock. Numbers lose their padding, plus sign and leading zeros\n"
    "(+0016.3 -> 16.3), keeping the digits after the point; texts (compass\n"
    "points, times of day) stay as they are; empty fields stay empty. A text\n"
    "that a spreadsheet would run (beginning with =, +, - or @ and not a\n"
    "number) is written with a leading ' that marks it as a text.\n"
    "\n"
    "Options:\n"
    "  -o, --out FILE  write to FILE instead of standard output: into a new file\n"
    "                  beside it that replaces FILE when all is written (after\n"
    "                  a failure FILE is as it was)\n"
    "  --long          one line per field: station,memo1,time,column,unit,value\n"
    "  --names FORM    column names: ja (the default: as the files hold them),\n"
    "                  en (English) or key (identifiers such as rainfall);\n"
    "                  units are plain Unicode (°C, kW/m²) in every form\n"
    "  --tz ZONE       the zone of the logger's clock, an offset (+09:00) or a\n"
    "                  name (Asia/Tokyo): times get their offset\n"
    "  --utc           with --tz: write the times in UTC (...Z)\n"
    "  --source        add the CSV file's name to every row (column source)\n"
    "  --on-conflict first|last\n"
    "                  of two files with different values at one station and\n"
    "                  time keep the one read first (or last), and say how\n"
    "                  many were resolved\n"
    "  --every 10min|1h|1d|1mo\n"
    "                  one row per station and interval: rows, completeness\n"
    "                  (rows present / rows expected from the step between\n"
    "                  rows), then per column by its kind: mean, min and max of\n"
    "                  a sample; the sum of rainfall, sunshine and integrated\n"
    "                  voltage; the maximum of a maximum (its direction and\n"
    "                  time from the row of that maximum); the vector mean of\n"
    "                  a wind direction with the share of calm\n"
    "  --label start|end  an interval's time is its start (the default; it holds\n"
    "                  [start, end)) or its end (it holds (start, end])\n"
    "  --day-start HH:MM  where a day (and a month) begins for --every 1d and\n"
    "                  1mo (default 00:00)\n"
    "  --shares        with --every: the share of each of the 16 compass points\n"
    "                  of a wind direction\n"
    "  --format csv|netcdf  netcdf writes a CF-NetCDF file (needs -o FILE.nc)\n"
    "  --metadata FILE.json  write the stations and the columns (mode, names\n"
    "                  in three forms, unit, kind) to FILE.json as well\n"
    "  --bom           begin with a UTF-8 byte order mark (what a spreadsheet\n"
    "                  needs to see that the file is UTF-8)\n"
    "  --crlf          end lines with CR LF instead of LF\n"
    "\n"
    "A file that is not such a CSV file (no 'date,time' header line before its\n"
    "data, a line that is not code page 932 text or holds a control byte, two\n"
    "columns of one label, a data line with more fields than its header or a\n"
    "line that is neither a header, a unit nor a data line) ends the export\n"
    "with a message naming the file and the line. To standard output, the rows\n"
    "before it have been written; the first file is checked before anything\n"
    "is written.\n"
    "\n"
    "Exit codes: 0 done, 1 a source cannot be read or is not such a CSV file,\n"
    "two files disagree, or the output cannot be written, 2 usage error.\n";

// The files of the sources, in order: a file as it is given, a folder's
// *.CSV files below it in the order of their paths. *firstSource is the
// number of files of the first source. Returns false after a message.
bool CollectFiles(const std::vector<std::string>& sources, std::vector<std::string>* files,
                  size_t* firstSource) {
  namespace fs = std::filesystem;
  for (const std::string& source : sources) {
    const std::string shown = WithoutControls(source);
    struct stat st;
    if (stat(source.c_str(), &st) != 0) {
      std::fprintf(stderr, "ravelo export: %s: %s\n", shown.c_str(), std::strerror(errno));
      return false;
    }
    if (S_ISREG(st.st_mode)) {
      files->push_back(source);
    } else if (!S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "ravelo export: %s: neither a file nor a folder\n", shown.c_str());
      return false;
    } else {
      std::vector<std::string> found;
      std::error_code error;
      fs::recursive_directory_iterator it(source, error), end;
      for (; !error && it != end; it.increment(error)) {
        const fs::path& p = it->path();
        std::error_code typeError;
        if (p.extension() == ".CSV" && it->is_regular_file(typeError)) found.push_back(p.string());
      }
      if (error) {
        std::fprintf(stderr, "ravelo export: %s: %s\n", shown.c_str(), error.message().c_str());
        return false;
      }
      if (found.empty()) {
        std::fprintf(stderr, "ravelo export: %s: no *.CSV files below this folder\n", shown.c_str());
        return false;
      }
      std::sort(found.begin(), found.end());
      files->insert(files->end(), found.begin(), found.end());
    }
    if (&source == &sources.front()) *firstSource = files->size();
  }
  return true;
}

// The file beside the output that the export is written into, renamed over
// the output when all is written; a signal removes it.
char gPartPath[PATH_MAX + 32];

void RemovePartAndDie(int signal) {
  if (gPartPath[0] != '\0') unlink(gPartPath);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  raise(signal);
}

class Output {
 public:
  ~Output() { Abandon(); }

  // Opens the output: standard output, a file that is no regular file (a
  // device, a FIFO) as it is, or else a new file beside path. Returns false
  // after a message.
  bool Open(const std::string& path) {
    path_ = path;
    if (path.empty()) {
      fd_ = STDOUT_FILENO;
      return true;
    }
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
      fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) return Say(path_, std::strerror(errno));
      return true;
    }
    // An existing file (or what a symbolic link leads to) is replaced where it is.
    target_ = path;
    if (exists) {
      char real[PATH_MAX];
      if (realpath(path.c_str(), real) == nullptr) return Say(path_, std::strerror(errno));
      target_ = real;
    }
    const size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string part = (slash == std::string::npos ? "" : folder) + "." + base + ".part-XXXXXX";
    if (part.size() >= PATH_MAX) return Say(path_, std::strerror(ENAMETOOLONG));
    std::memcpy(gPartPath, part.c_str(), part.size() + 1);
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);  // no signal between the file and its name
    fd_ = mkostemp(gPartPath, O_CLOEXEC);
    const int openError = errno;
    if (fd_ < 0) gPartPath[0] = '\0';
    struct sigaction action {};
    action.sa_handler = RemovePartAndDie;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd_ < 0) {
      return Say(path_, "cannot write a file in " + folder + ": " + std::strerror(openError));
    }
    part_ = gPartPath;
    // The permissions (and, where allowed, the owner) of the file it replaces,
    // else those of a new file.
    if (exists) {
      if (fchown(fd_, st.st_uid, st.st_gid) != 0) {
        // Not allowed to give it away: it stays the user's own.
      }
      fchmod(fd_, st.st_mode & 0777);
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      fchmod(fd_, 0666 & ~mask);
    }
    return true;
  }

  int Fd() const { return fd_; }
  // The file written into (beside the output), or the output itself.
  const std::string& PartPath() const { return part_.empty() ? path_ : part_; }
  bool ToStandardOutput() const { return path_.empty(); }

  // Finishes the output: the written file replaces path. Returns false after
  // a message; the file at path is then as it was.
  bool Commit() {
    if (fd_ == STDOUT_FILENO) return true;
    bool ok = true;
    if (!part_.empty() && fsync(fd_) != 0) ok = Say(path_, std::strerror(errno));
    if (close(fd_) != 0 && ok) ok = Say(path_, std::strerror(errno));
    fd_ = -1;
    if (ok && !part_.empty() && rename(part_.c_str(), target_.c_str()) != 0) {
      ok = Say(path_, std::string("cannot be replaced: ") + std::strerror(errno));
    }
    if (ok) Forget();
    return ok;
  }

  // Removes what was written of a file that is not to replace path.
  void Abandon() {
    if (fd_ >= 0 && fd_ != STDOUT_FILENO) close(fd_);
    fd_ = -1;
    if (!part_.empty()) unlink(part_.c_str());
    Forget();
  }

 private:
  void Forget() {
    part_.clear();
    gPartPath[0] = '\0';
  }

  static bool Say(const std::string& path, const std::string& what) {
    std::fprintf(stderr, "ravelo export: %s: %s\n", WithoutControls(path).c_str(),
                 WithoutControls(what).c_str());
    return false;
  }

  std::string path_, target_, part_;
  int fd_ = -1;
};

}  // namespace

int RunExport(int argc, char** argv) {
  std::vector<std::string> sources;
  TableOptions options;
  bool optionsEnded = false, haveLabel = false, haveDayStart = false;
  std::string format = "csv";
  for (int i = 0; i < argc; ++i) {
    options.commandLine += (i == 0 ? "ravelo " : " ") + std::string(argv[i]);
  }
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnded && IsHelpOption(arg)) {
      std::fputs(kExportHelp, stdout);
      return kExitOk;
    }
    std::string value;
    bool missing = false;
    auto takes = [&](const char* name) { return TakeValue(argc, argv, &i, name, &value, &missing); };
    if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
      sources.push_back(arg);
    } else if (std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (std::strcmp(arg, "--long") == 0) {
      options.longForm = true;
    } else if (std::strcmp(arg, "--bom") == 0) {
      options.bom = true;
    } else if (std::strcmp(arg, "--crlf") == 0) {
      options.crlf = true;
    } else if (std::strcmp(arg, "--utc") == 0) {
      options.utc = true;
    } else if (std::strcmp(arg, "--source") == 0) {
      options.source = true;
    } else if (std::strcmp(arg, "--shares") == 0) {
      options.shares = true;
    } else if (takes("-o") || takes("--out")) {
      if (missing || value.empty()) return UsageError("export", "-o needs a FILE");
      options.outPath = value;
    } else if (takes("--names")) {
      if (missing || !analysis::ParseNames(value, &options.names)) {
        return UsageError("export", "--names takes ja, en or key");
      }
    } else if (takes("--tz")) {
      if (missing || value.empty()) return UsageError("export", "--tz needs a ZONE (+09:00, Asia/Tokyo)");
      options.zone = value;
    } else if (takes("--on-conflict")) {
      if (!missing && value == "first") {
        options.onConflict = TableOptions::Conflict::kFirst;
      } else if (!missing && value == "last") {
        options.onConflict = TableOptions::Conflict::kLast;
      } else {
        return UsageError("export", "--on-conflict takes first or last");
      }
    } else if (takes("--every")) {
      if (missing || !analysis::ParseEvery(value, &options.interval.every)) {
        return UsageError("export", "--every takes 10min, 1h, 1d or 1mo");
      }
      options.every = true;
    } else if (takes("--label")) {
      if (missing || (value != "start" && value != "end")) {
        return UsageError("export", "--label takes start or end");
      }
      options.interval.labelEnd = value == "end";
      haveLabel = true;
    } else if (takes("--day-start")) {
      if (missing || !analysis::ParseDayStart(value, &options.interval.dayStart)) {
        return UsageError("export", "--day-start takes HH:MM (for example 09:00)");
      }
      haveDayStart = true;
    } else if (takes("--format")) {
      if (missing || (value != "csv" && value != "netcdf")) {
        return UsageError("export", "--format takes csv or netcdf");
      }
      format = value;
    } else if (takes("--metadata")) {
      if (missing || value.empty()) return UsageError("export", "--metadata needs a FILE.json");
      options.metadataPath = value;
    } else {
      return UsageError("export", std::string("unknown option '") + arg + "'");
    }
  }
  if (sources.empty()) return UsageError("export", "no SOURCE was given");
  options.netcdf = format == "netcdf";
  {
    analysis::TimeWriter zone;
    std::string error;
    if (!zone.Configure(options.zone, options.utc, &error)) return UsageError("export", error);
  }
  if ((haveLabel || haveDayStart || options.shares) && !options.every) {
    return UsageError("export", "--label, --day-start and --shares go with --every");
  }
  if (options.every && (options.longForm || options.source || options.netcdf)) {
    return UsageError("export", "--every writes a wide CSV table: not with --long, --source or "
                                "--format netcdf");
  }
  if (options.netcdf && (options.longForm || options.source || options.bom || options.crlf)) {
    return UsageError("export", "--format netcdf takes none of --long, --source, --bom, --crlf");
  }
  if (options.netcdf && options.outPath.empty()) {
    return UsageError("export", "--format netcdf needs -o FILE.nc");
  }

  std::vector<std::string> files;
  size_t firstSource = 0;
  if (!CollectFiles(sources, &files, &firstSource)) return kExitFailed;

  for (const std::string* out : {&options.outPath, &options.metadataPath}) {
    if (out->empty()) continue;
    // The output is never one of the sources.
    struct stat st;
    if (stat(out->c_str(), &st) == 0) {
      for (const std::string& f : files) {
        struct stat in;
        if (stat(f.c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
          return UsageError("export", "the output " + WithoutControls(*out) + " is one of the sources");
        }
      }
    }
  }
  Output output;
  if (!output.Open(options.outPath)) return kExitFailed;
  if (!WriteTable(options, files, output.Fd(), output.ToStandardOutput(), output.PartPath())) {
    output.Abandon();
    return kExitFailed;
  }
  return output.Commit() ? kExitOk : kExitFailed;
}

}  // namespace ravelo::cli
