// ravelo export: the rows of CSV files written by the library, as one UTF-8
// table for analysis (or NetCDF). This file takes the command line, finds the
// files and writes the output beside its place; export_table.cc makes the
// table.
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
#include "netcdf_writer.h"
#include "text_utf8.h"

namespace ravelo::cli {
namespace {

// This text is marked with N_ and shown through Tr. The same constant is also the bad-value
// message of -o in ExportCommand's option table, so both places give one text. The same holds for
// kNeedsZone and kNeedsMetadata.
const char kNeedsFile[] = N_("-o needs a FILE");
const char kNeedsZone[] = N_("--tz needs a ZONE (+09:00, Asia/Tokyo)");
const char kNeedsMetadata[] = N_("--metadata needs a FILE.json");

// The files of the sources, in order: a file as it is given, a folder's
// *.CSV files below it in the order of their paths. *firstSource is the
// number of files of the first source. Returns false after a message.
bool CollectFiles(const std::vector<std::string>& sources, std::vector<std::string>* files,
                  size_t* firstSource) {
  namespace fs = std::filesystem;
  // Sources are taken strictly in the given order. The first source that fails ends the collection
  // with false, and the caller then stops.
  for (const std::string& source : sources) {
    // Only the printed name is stripped of control bytes. stat and the folder walk use the name as
    // given, so a name holding control bytes still opens.
    const std::string shown = WithoutControls(source);
    struct stat st;
    // stat follows symbolic links, so a link to a file or a folder is treated as what it leads to.
    if (stat(source.c_str(), &st) != 0) {
      std::fprintf(stderr, "ravelo export: %s: %s\n", shown.c_str(), SystemReason(errno).c_str());
      return false;
    }
    // A file named directly is taken whatever its extension; only files found inside a folder must
    // end in .CSV.
    if (S_ISREG(st.st_mode)) {
      files->push_back(source);
    } else if (!S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "ravelo export: %s: %s\n", shown.c_str(), Tr("neither a file nor a folder").c_str());
      return false;
    } else {
      std::vector<std::string> found;
      std::error_code error;
      // The error_code overloads keep the walk from throwing. An error while constructing the
      // iterator or while advancing it ends the loop and is reported just below.
      fs::recursive_directory_iterator it(source, error), end;
      for (; !error && it != end; it.increment(error)) {
        const fs::path& p = it->path();
        std::error_code typeError;
        // The extension test is case-sensitive, so x.csv inside a folder is passed over. typeError
        // is not examined: an entry whose type cannot be read simply counts as not a regular file.
        if (p.extension() == ".CSV" && it->is_regular_file(typeError)) found.push_back(p.string());
      }
      if (error) {
        std::fprintf(stderr, "ravelo export: %s: %s\n", shown.c_str(), SystemReason(error.value()).c_str());
        return false;
      }
      if (found.empty()) {
        std::fprintf(stderr, "ravelo export: %s: %s\n", shown.c_str(), Tr("no *.CSV files below this folder").c_str());
        return false;
      }
      // Sorting compares the full path strings byte by byte, so the order does not depend on how
      // the folder lists its entries. For example, a/B.CSV comes before a/b/A.CSV because 'B' is
      // below 'b'.
      std::sort(found.begin(), found.end());
      files->insert(files->end(), found.begin(), found.end());
    }
    // Comparing addresses picks out the first element even when a later source has the same text.
    // For example, a folder holding 3 files followed by one file gives *firstSource = 3.
    if (&source == &sources.front()) *firstSource = files->size();
  }
  return true;
}

// The file beside the output that the export is written into, renamed over
// the output when all is written; a signal removes it.
char gPartPath[PATH_MAX + 32];

// Output::Open installs this handler for SIGINT, SIGTERM, SIGHUP and SIGQUIT. It reads the fixed
// global buffer rather than a std::string and calls only unlink, sigaction and raise. It restores
// the default action and raises the signal again, so the process ends by that same signal.
void RemovePartAndDie(int signal) {
  // An empty first byte means there is no part file to remove: none was made yet, mkostemp failed,
  // or Forget already ran.
  if (gPartPath[0] != '\0') unlink(gPartPath);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  raise(signal);
}

// Output sends the export to one of three places: standard output, an existing non-regular file
// written in place, or a part file beside the target that Commit renames over it. Use it in this
// order: Open, write to Fd(), then Commit or Abandon. The destructor calls Abandon, so any return
// without Commit removes the part file.
class Output {
 public:
  // After a successful Commit, part_ is empty and fd_ is -1, so this call does nothing.
  ~Output() { Abandon(); }

  // Opens the output: standard output, a file that is no regular file (a
  // device, a FIFO) as it is, or else a new file beside path. Returns false
  // after a message.
  bool Open(const std::string& path) {
    // path_ stays empty for standard output; ToStandardOutput and PartPath both rely on that.
    path_ = path;
    if (path.empty()) {
      fd_ = STDOUT_FILENO;
      return true;
    }
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    // A device or FIFO cannot be renamed over, so it is opened directly, without O_CREAT or
    // O_TRUNC. part_ stays empty, and Commit then only closes it.
    if (exists && !S_ISREG(st.st_mode)) {
      fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) return Tell(path_, SystemReason(errno));
      return true;
    }
    // An existing file (or what a symbolic link leads to) is replaced where it is.
    target_ = path;
    // realpath resolves symbolic links, so Commit replaces the file the link leads to and leaves
    // the link itself in place. For a path that does not exist yet, target_ stays as given.
    if (exists) {
      char real[PATH_MAX];
      if (realpath(path.c_str(), real) == nullptr) return Tell(path_, SystemReason(errno));
      target_ = real;
    }
    // The part file goes in the target's own folder, so Commit's rename stays on one file system.
    // For example, /data/out.csv gives /data/.out.csv.part-XXXXXX, and a bare out.csv gives
    // .out.csv.part-XXXXXX in the current folder.
    const size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string part = (slash == std::string::npos ? "" : folder) + "." + base + ".part-XXXXXX";
    // gPartPath holds PATH_MAX + 32 bytes, so this check keeps the name and its terminating NUL
    // inside the buffer.
    if (part.size() >= PATH_MAX) return Tell(path_, SystemReason(ENAMETOOLONG));
    std::memcpy(gPartPath, part.c_str(), part.size() + 1);
    sigset_t all, before;
    sigfillset(&all);
    // The handlers are installed even when mkostemp fails. In that case gPartPath is emptied
    // first, so the handlers only re-raise the signal.
    sigprocmask(SIG_BLOCK, &all, &before);  // no signal between the file and its name
    // mkostemp replaces the six X characters inside gPartPath and creates the file exclusively, so
    // gPartPath then holds the real name.
    fd_ = mkostemp(gPartPath, O_CLOEXEC);
    // errno is saved at once, because the sigaction and sigprocmask calls that follow may change
    // it before the message is built.
    const int openError = errno;
    if (fd_ < 0) gPartPath[0] = '\0';
    struct sigaction action {};
    action.sa_handler = RemovePartAndDie;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd_ < 0) {
      return Tell(path_, Say("cannot write a file in {1}: {2}", {folder, SystemReason(openError)}));
    }
    // part_ takes a copy of the final name. From here on, Commit and Abandon work on part_, while
    // the signal handler still reads gPartPath.
    part_ = gPartPath;
    // The permissions (and, where allowed, the owner) of the file it replaces,
    // else those of a new file.
    if (exists) {
      // If fchown is refused, the part file stays owned by the running user and the export goes
      // on.
      if (fchown(fd_, st.st_uid, st.st_gid) != 0) {
        // Not allowed to give it away: it stays the user's own.
      }
      // Only the permission bits 0777 are copied; setuid, setgid and sticky bits of the old file
      // are dropped.
      fchmod(fd_, st.st_mode & 0777);
    } else {
      // umask cannot be read without setting it, so the mask is set to 0 and restored at once.
      // mkostemp creates files with mode 0600; without this step a new output would stay readable
      // by its owner alone. With a mask of 022, for example, the new file gets 0644.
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
    // Standard output is never synced or closed here.
    if (fd_ == STDOUT_FILENO) return true;
    bool ok = true;
    // Only a part file is synced, so its data is on disk before the rename makes it visible under
    // the target's name. A device or FIFO is only closed.
    if (!part_.empty() && fsync(fd_) != 0) ok = Tell(path_, SystemReason(errno));
    // close is attempted even after a failed fsync, but its error is reported only when nothing
    // failed before, so at most one message is printed. fd_ = -1 keeps Abandon from closing it
    // again.
    if (close(fd_) != 0 && ok) ok = Tell(path_, SystemReason(errno));
    fd_ = -1;
    // On a failed rename, part_ is kept, so the destructor's Abandon removes the part file and the
    // target stays as it was.
    if (ok && !part_.empty() && rename(part_.c_str(), target_.c_str()) != 0) {
      ok = Tell(path_, Say("cannot be replaced: {1}", {SystemReason(errno)}));
    }
    // Forget empties gPartPath, so a signal arriving after the rename cannot remove anything.
    if (ok) Forget();
    return ok;
  }

  // Removes what was written of a file that is not to replace path.
  void Abandon() {
    // Standard output stays open. Any other descriptor is closed once, and a second call finds -1.
    if (fd_ >= 0 && fd_ != STDOUT_FILENO) close(fd_);
    fd_ = -1;
    // For a device or FIFO, part_ is empty, so what was already written to it stays there.
    if (!part_.empty()) unlink(part_.c_str());
    Forget();
  }

 private:
  // Clears both the member and the global copy, so neither Abandon nor the signal handler will
  // remove the file afterwards.
  void Forget() {
    part_.clear();
    gPartPath[0] = '\0';
  }

  // Tell always returns false, so callers can write return Tell(...) or ok = Tell(...). Both the
  // path and the reason lose their control bytes before printing.
  static bool Tell(const std::string& path, const std::string& what) {
    std::fprintf(stderr, "ravelo export: %s: %s\n", WithoutControls(path).c_str(),
                 WithoutControls(what).c_str());
    return false;
  }

  // target_ is the name that Commit renames over, resolved through links when the file existed.
  // part_ is the part file's name, or empty when there is none.
  std::string path_, target_, part_;
  // -1 means no descriptor is open. STDOUT_FILENO marks standard output, which is never closed.
  int fd_ = -1;
};

// The checks run in a fixed order: single options, the time zone, option combinations, the netCDF
// library, the sources and the output. Nothing is created on disk until every check has passed.
int RunExport(const Parsed& parsed) {
  std::vector<std::string> sources = parsed.arguments;
  TableOptions options;
  options.outPath = parsed.Value("--out");
  options.longForm = parsed.Has("--long");
  options.bom = parsed.Has("--bom");
  options.crlf = parsed.Has("--crlf");
  options.utc = parsed.Has("--utc");
  options.source = parsed.Has("--source");
  options.shares = parsed.Has("--shares");
  options.zone = parsed.Value("--tz");
  options.metadataPath = parsed.Value("--metadata");
  // Has and Value are checked together because an option given with an empty value is a usage
  // error rather than a default. For example, -o '' gives the kNeedsFile message.
  if (parsed.Has("--out") && options.outPath.empty()) return UsageError("export", Tr(kNeedsFile));
  if (sources.empty()) return UsageError("export", Tr("no SOURCE was given"));
  // Without --names, options.names keeps the default set by TableOptions.
  if (parsed.Has("--names") && !analysis::ParseNames(parsed.Value("--names"), &options.names)) {
    return UsageError("export", Tr("--names takes ja, en or key"));
  }
  if (parsed.Has("--tz") && options.zone.empty()) return UsageError("export", Tr(kNeedsZone));
  if (parsed.Has("--metadata") && options.metadataPath.empty()) {
    return UsageError("export", Tr(kNeedsMetadata));
  }
  // Without --on-conflict, onConflict keeps the default set by TableOptions.
  if (parsed.Has("--on-conflict")) {
    const std::string how = parsed.Value("--on-conflict");
    if (how == "first") {
      options.onConflict = TableOptions::Conflict::kFirst;
    } else if (how == "last") {
      options.onConflict = TableOptions::Conflict::kLast;
    } else {
      return UsageError("export", Tr("--on-conflict takes first or last"));
    }
  }
  // options.every is set only after the interval parses, so the combination checks below see it
  // only for a valid --every.
  if (parsed.Has("--every")) {
    if (!analysis::ParseEvery(parsed.Value("--every"), &options.interval.every)) {
      return UsageError("export", Tr("--every takes 10min, 1h, 1d or 1mo"));
    }
    options.every = true;
  }
  if (parsed.Has("--label")) {
    const std::string label = parsed.Value("--label");
    if (label != "start" && label != "end") {
      return UsageError("export", Tr("--label takes start or end"));
    }
    // Any value other than start or end was already refused above, so labelEnd is true exactly for
    // end.
    options.interval.labelEnd = label == "end";
  }
  if (parsed.Has("--day-start") &&
      !analysis::ParseDayStart(parsed.Value("--day-start"), &options.interval.dayStart)) {
    return UsageError("export", Tr("--day-start takes HH:MM (for example 09:00)"));
  }
  // --format defaults to csv, and only csv or netcdf get past this point.
  const std::string format = parsed.Has("--format") ? parsed.Value("--format") : "csv";
  if (format != "csv" && format != "netcdf") {
    return UsageError("export", Tr("--format takes csv or netcdf"));
  }
  options.netcdf = format == "netcdf";
  // The zone and --utc are checked before the option combinations. So --utc without --tz gets its
  // own message, and an unknown zone is reported even when other combinations are also wrong.
  switch (analysis::TimeWriter().Configure(options.zone, options.utc)) {
    case analysis::ZoneResult::kOk: break;
    case analysis::ZoneResult::kUtcWithoutZone:
      return UsageError("export", Tr("--utc needs --tz ZONE, the zone of the logger's clock"));
    case analysis::ZoneResult::kBadOffset:
      return UsageError("export", Say("'{1}' is no offset: give +HH:MM or -HH:MM (for example "
                                      "+09:00)",
                                      {WithoutControls(options.zone)}));
    case analysis::ZoneResult::kUnknownZone:
      return UsageError("export", Say("'{1}' is no time zone of this system's database (give a "
                                      "name such as Asia/Tokyo, or an offset such as +09:00)",
                                      {WithoutControls(options.zone)}));
  }
  // --label, --day-start and --shares are refused unless a valid --every was given.
  if ((parsed.Has("--label") || parsed.Has("--day-start") || options.shares) && !options.every) {
    return UsageError("export", Tr("--label, --day-start and --shares go with --every"));
  }
  // --every writes only a wide CSV table, so the long form, the source column and netCDF are
  // refused alongside it.
  if (options.every && (options.longForm || options.source || options.netcdf)) {
    return UsageError("export", Tr("--every writes a wide CSV table: not with --long, --source or "
                                   "--format netcdf"));
  }
  if (options.netcdf && (options.longForm || options.source || options.bom || options.crlf)) {
    return UsageError("export", Tr("--format netcdf takes none of --long, --source, --bom, --crlf"));
  }
  // NetCDF output must go to a named file, never to standard output.
  if (options.netcdf && options.outPath.empty()) {
    return UsageError("export", Tr("--format netcdf needs -o FILE.nc"));
  }
  if (options.netcdf) {
    // netCDF-C is loaded only now: a system without it runs every other command.
    std::string reason;
    // The library is loaded only after all option checks, so usage errors are reported even where
    // it is missing. A load failure gives kExitFailed, not a usage error.
    if (!analysis::LoadNetcdf(&reason)) {
      std::fprintf(stderr, "ravelo export: %s\n",
                   Say("--format netcdf needs the netCDF library {1}, which cannot be loaded "
                       "({2}); on Debian: apt-get install {3}",
                       {analysis::kNetcdfLibrary, WithoutControls(reason), analysis::kNetcdfPackage})
                       .c_str());
      return kExitFailed;
    }
  }
  // The command line lists the options in the order parsed.options holds them, then the sources. A
  // flag adds only its name; an option with a value adds the name, a space and the value.
  options.commandLine = "ravelo export";
  for (const auto& [name, value] : parsed.options) {
    options.commandLine += " " + name + (value.empty() ? "" : " " + value);
  }
  for (const std::string& s : sources) options.commandLine += " " + s;

  std::vector<std::string> files;
  size_t firstSource = 0;
  // Sources are examined only once the command line is otherwise valid.
  if (!CollectFiles(sources, &files, &firstSource)) return kExitFailed;

  // Both the table output and the metadata file are compared with every collected file by device
  // and inode. This finds the same file even when reached by another name or through a link. An
  // output that does not exist yet cannot be a source, so it is skipped.
  for (const std::string* out : {&options.outPath, &options.metadataPath}) {
    if (out->empty()) continue;
    // The output is never one of the sources.
    struct stat st;
    if (stat(out->c_str(), &st) == 0) {
      for (const std::string& f : files) {
        struct stat in;
        // A source whose stat fails at this point is passed over by this check.
        if (stat(f.c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
          return UsageError("export",
                            Say("the output {1} is one of the sources", {WithoutControls(*out)}));
        }
      }
    }
  }
  Output output;
  // Open runs last, so the part file is made only after every check has passed. On failure, Open
  // prints its own message.
  if (!output.Open(options.outPath)) return kExitFailed;
  // PartPath names the file actually being written: the part file, or the output itself when it is
  // standard output, a device or a FIFO.
  if (!WriteTable(options, files, output.Fd(), output.ToStandardOutput(), output.PartPath())) {
    // Removes the part file before returning; the destructor would otherwise do it at scope end.
    output.Abandon();
    return kExitFailed;
  }
  // If Commit fails, the destructor's Abandon removes the part file, and the target keeps its old
  // contents.
  return output.Commit() ? kExitOk : kExitFailed;
}

}  // namespace

// A function-local static holds the declaration, so it is built once and the same reference is
// returned on every call. Each option entry pairs the option with its value name, its help text
// and its bad-value message; some entries also carry a group heading.
const CommandDecl& ExportCommand() {
  // These two headings group --every, --label, --day-start and --shares, and --format and
  // --metadata, in the option list.
  static const char kSummaries[] = N_("Summaries by interval:");
  static const char kFormats[] = N_("Other outputs:");
  static const CommandDecl decl{
      "export",
      "SOURCE... [-o FILE] [OPTIONS]",
      "export SOURCE... [-o FILE]",
      N_("write the rows of CSV files (or folders of\n"
         "them) as one UTF-8 table for analysis"),
      N_("Writes the rows of CSV files made by the library (on any system) as one\n"
         "table for analysis: UTF-8, one header line, ISO 8601 times, plain numbers.\n"
         "\n"
         "SOURCE is a CSV file, or a folder whose *.CSV files below it are read. A\n"
         "line ends at LF, CR LF or CR; lines 1 to 7 are the title and the memo\n"
         "lines, never a header line.\n"
         "\n"
         "Every row carries its station: the logger file's name as the CSV file's\n"
         "name holds it (STATION for STATION_20240520.CSV) and memo 1 of the file.\n"
         "Rows come sorted by station, then time. A station and time met in two\n"
         "files with equal values is written once; with different values the\n"
         "export stops, naming both files, unless --on-conflict says which to keep.\n"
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
         "number) is written with a leading ' that marks it as a text."),
      {{"-o,--out", "FILE",
        N_("write to FILE instead of standard output: into a new file "
           "beside it that replaces FILE when all is written (after "
           "a failure FILE is as it was)"),
        kNeedsFile},
       {"--long", nullptr, N_("one line per field: station,memo1,time,column,unit,value")},
       {"--names", "FORM",
        N_("column names: ja (the default: as the files hold them), en (English) or key "
           "(identifiers such as rainfall); units are plain Unicode (°C, kW/m²) in every form"),
        N_("--names takes ja, en or key")},
       {"--tz", "ZONE",
        N_("the zone of the logger's clock, an offset (+09:00) or a name (Asia/Tokyo): times get "
           "their offset"),
        kNeedsZone},
       {"--utc", nullptr, N_("with --tz: write the times in UTC (...Z)")},
       {"--source", nullptr, N_("add the CSV file's name to every row (column source)")},
       {"--on-conflict", "KEEP",
        N_("first or last: of two files with different values at one station and time keep the "
           "one read first (or last), and say how many were resolved"),
        N_("--on-conflict takes first or last")},
       {"--bom", nullptr,
        N_("begin with a UTF-8 byte order mark (what a spreadsheet "
           "needs to see that the file is UTF-8)")},
       {"--crlf", nullptr, N_("end lines with CR LF instead of LF")},
       {"--every", "INTERVAL",
        N_("10min, 1h, 1d or 1mo: one row per station and interval: rows, completeness (rows present / rows expected "
           "from the step between rows), then per column by its kind: mean, min and max of a "
           "sample; the sum of rainfall, sunshine and integrated voltage; the maximum of a maximum "
           "(its direction and time from the row of that maximum); the vector mean of a wind "
           "direction with the share of calm"),
        N_("--every takes 10min, 1h, 1d or 1mo"), kSummaries},
       {"--label", "EDGE",
        N_("start or end: an interval's time is its start (the default; it holds [start, end)) or "
           "its end (it holds (start, end])"),
        N_("--label takes start or end"), kSummaries},
       {"--day-start", "TIME",
        N_("HH:MM where a day (and a month) begins for --every 1d and 1mo (default 00:00)"),
        N_("--day-start takes HH:MM (for example 09:00)"), kSummaries},
       {"--shares", nullptr, N_("the share of each of the 16 compass points of a wind direction"),
        nullptr, kSummaries},
       {"--format", "FORMAT",
        N_("csv (the default) or netcdf: a CF-NetCDF file (needs -o FILE.nc), a variable per "
           "column with its units and names, the stations, the memos"),
        N_("--format takes csv or netcdf"), kFormats},
       {"--metadata", "FILE",
        N_("write the stations and the columns (mode, names in three forms, unit, kind) to "
           "FILE (JSON) as well"),
        kNeedsMetadata, kFormats}},
      "",
      -1,
      {},
      N_("A file that is not such a CSV file (no 'date,time' header line before its\n"
         "data, a line that is not code page 932 text or holds a control byte, two\n"
         "columns of one label, a data line with more fields than its header or a\n"
         "line that is neither a header, a unit nor a data line) ends the export\n"
         "with a message naming the file and the line. To standard output, the rows\n"
         "before it have been written; the first file is checked before anything\n"
         "is written.\n"
         "\n"
         "Exit codes: 0 done, 1 a source cannot be read or is not such a CSV file,\n"
         "two files disagree, or the output cannot be written, 2 usage error."),
      RunExport};
  return decl;
}

}  // namespace ravelo::cli
