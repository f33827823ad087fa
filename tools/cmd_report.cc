// ravelo report: one self-contained HTML page (or JSON) per download: the
// station at a glance, its gaps, charts, wind roses, day summaries and
// problems. The work is in tools/report/; this file is its command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cli_common.h"
#include "export_table.h"
#include "report/report.h"
#include "report/report_sources.h"
#include "text_utf8.h"

namespace ravelo::cli {
namespace {

// Shared by the `--out` option's declaration and by `RunReport`'s own check. It is marked with
// `N_` so that `Tr` translates it only when it is shown.
const char kNeedsFile[] = N_("-o needs a FILE");

// Prints the message with its control characters removed and returns `kExitFailed`. `WriteOut`
// compares that result with 0 to turn a failure into `false`.
int Fail(const std::string& text) {
  std::fprintf(stderr, "ravelo report: %s\n", WithoutControls(text).c_str());
  return kExitFailed;
}

// Gives the UTC time as "YYYY-MM-DDTHH:MM:SSZ". A set `SOURCE_DATE_EPOCH` makes the page
// repeatable: for example, 0 gives "1970-01-01T00:00:00Z". A value that does not parse, or falls
// outside the accepted range, leaves the current time in place.
std::string GeneratedTime() {
  time_t now = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    int64_t value;
    if (ParseInt(epoch, 0, INT64_C(253402300799), &value)) now = static_cast<time_t>(value);
  }
  struct tm utc;
  gmtime_r(&now, &utc);
  // The formatted text is 20 characters plus the terminating NUL for a four-digit year, well
  // inside 32 bytes.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Writes text to path through a new file beside it, or to standard output.
bool WriteOut(const std::string& path, const std::string& text) {
  // `write` may take fewer bytes than asked, so the loop resumes at `done`. An interrupted call is
  // retried. Any other error ends the loop and leaves `errno` for the caller's message.
  auto writeAll = [&](int fd) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  };
  // An empty path or "-" means standard output, with no temporary file.
  if (path.empty() || path == "-") {
    if (!writeAll(STDOUT_FILENO)) return Fail(std::string("standard output: ") + std::strerror(errno)) == 0;
    return true;
  }
  // The temporary file is made in the target's own folder so that `rename` stays on one file
  // system. For example, "out/r.html" gets "out/.r.html.part-XXXXXX", and "r.html" gets
  // ".r.html.part-XXXXXX" in the current folder.
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string part = (slash == std::string::npos ? "" : dir) + "." + base + ".part-XXXXXX";
  // `mkstemp` rewrites the XXXXXX in place, so it needs a writable, NUL-terminated buffer rather
  // than the string's own storage.
  std::vector<char> name(part.begin(), part.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return Fail(path + ": " + std::strerror(errno)) == 0;
  struct stat st;
  // An existing output keeps its permission bits. A new one gets 0644 instead of the private mode
  // that `mkstemp` creates files with.
  const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  fchmod(fd, mode);
  const bool ok = writeAll(fd);
  // `errno` is saved before `close` can change it. The message then shows the write's error when
  // writing failed, and otherwise the error from `close`.
  const int e = errno;
  if (close(fd) != 0 || !ok) {
    unlink(name.data());
    return Fail(path + ": " + std::strerror(ok ? errno : e)) == 0;
  }
  // The old file is replaced only after every byte has been written, so a reader sees either the
  // old page or the whole new one.
  if (rename(name.data(), path.c_str()) != 0) {
    const int why = errno;
    unlink(name.data());
    return Fail(path + ": " + std::strerror(why)) == 0;
  }
  return true;
}

// Checks the options, prepares the sources, refuses an output that is one of them, and streams the
// CSV rows through the collector into `facts`. It then adds the logger files, renders HTML or
// JSON, writes it, and prints a one-line summary.
int RunReport(const Parsed& parsed) {
  const std::vector<std::string>& sources = parsed.arguments;
  const std::string out = parsed.Value("--out");
  const std::string langText = parsed.Value("--lang");
  const bool json = parsed.Has("--json");
  report::Options options;
  if (parsed.Has("--out") && out.empty()) return UsageError("report", Tr(kNeedsFile));
  if (parsed.Has("--lang") && langText != "ja" && langText != "en") {
    return UsageError("report", Tr("--lang takes ja or en"));
  }
  if (parsed.Has("--flat")) {
    const std::string value = parsed.Value("--flat");
    char* end = nullptr;
    const double hours = std::strtod(value.c_str(), &end);
    // The number must fill the whole value. `!(hours > 0)` also rejects NaN. The upper limit is
    // one leap year, 8784 hours. Adding 0.5 rounds to the nearest second: for example, 1.5 gives
    // 5400 seconds.
    if (value.empty() || end == nullptr || *end != '\0' || !(hours > 0) || hours > 24 * 366) {
      return UsageError("report", Tr("--flat takes a number of hours above 0, for example 6 or 1.5"));
    }
    options.flatSeconds = static_cast<int64_t>(hours * 3600 + 0.5);
  }
  if (sources.empty()) return UsageError("report", Tr("no SOURCE was given"));
  // Japanese is used when asked for, or when `--lang` is absent and `JapaneseWanted()` says so.
  // English is used otherwise.
  options.lang = langText == "ja" || (langText.empty() && JapaneseWanted()) ? report::Lang::kJa
                                                                            : report::Lang::kEn;
  options.version = RAVELO_VERSION;
  options.generated = GeneratedTime();
  for (const std::string& s : sources) options.sources.push_back(WithoutControls(s));

  report::Sources found;
  std::string error;
  // `Prepare` also gathers the CSV files of folders and handles the logger files named as sources.
  if (!found.Prepare(sources, &error)) return Fail(error);
  if (found.CsvFiles().empty() && found.Loggers().empty()) {
    return Fail(Tr("the sources hold no rows to report on"));
  }

  // The report never replaces one of its sources.
  struct stat outStat;
  // Files are compared by device and inode, so a link or another spelling of a source's path is
  // caught too. The check covers the CSV files found inside folders, and it only runs when the
  // output already exists.
  if (!out.empty() && out != "-" && stat(out.c_str(), &outStat) == 0) {
    std::vector<std::string> given(sources.begin(), sources.end());
    given.insert(given.end(), found.CsvFiles().begin(), found.CsvFiles().end());
    for (const std::string& f : given) {
      struct stat in;
      if (stat(f.c_str(), &in) == 0 && in.st_dev == outStat.st_dev && in.st_ino == outStat.st_ino) {
        return UsageError("report", Say("the output {1} is one of the sources", {WithoutControls(out)}));
      }
    }
  }

  report::Facts facts;
  report::Collector collector(options, &facts);
  TableOptions table;
  table.names = options.lang == report::Lang::kJa ? analysis::Names::kJa : analysis::Names::kEn;
  table.stream = &collector;
  table.command = "ravelo report";
  // The collector is the table's stream, so every row of every CSV file passes through it into
  // `facts`.
  if (!WriteTable(table, found.CsvFiles(), -1, false, "")) return kExitFailed;
  report::AttachLoggers(std::move(found.Loggers()), found.TempFolder(), &facts);
  facts.csvFiles = found.GivenCsvFiles();

  // The summary goes to standard error, and only when a file was written, so a page sent to
  // standard output stays unmixed.
  const std::string text = json ? report::Json(facts, options) : report::Html(facts, options);
  if (!WriteOut(out, text)) return kExitFailed;
  if (!out.empty() && out != "-") {
    size_t problems = 0;
    uint64_t rows = 0;
    // The problem count adds those of each station and those of each logger file. The row count
    // comes from the stations alone.
    for (const report::Station& s : facts.stations) {
      problems += s.problems.size();
      rows += s.rows;
    }
    for (const report::LoggerFile& l : facts.loggers) problems += l.problems.size();
    std::fprintf(stderr, "%s\n",
                 Say("ravelo report: {1}: {2} station(s), {3} rows, {4} problem(s)",
                     {WithoutControls(out), std::to_string(facts.stations.size()), std::to_string(rows),
                      std::to_string(problems)})
                     .c_str());
  }
  return kExitOk;
}

}  // namespace

const CommandDecl& ReportCommand() {
  static const CommandDecl decl{
      "report",
      "SOURCE... [-o FILE] [--lang ja|en] [--json] [--flat HOURS]",
      "report SOURCE... [-o FILE]",
      N_("one HTML page of a station at a glance: gaps,\n"
         "charts, wind roses, day summaries, problems"),
      N_("Writes one self-contained HTML page about the stations of the sources: a\n"
         "header (station, the six memos, period, files, rows, recording interval),\n"
         "the problems found, the completeness of each day with the gaps longest\n"
         "first, a chart per channel (min-max band and mean per pixel column; rain\n"
         "and other sums as daily bars, monthly over long periods), a wind rose per\n"
         "wind direction, and the day (and month) summaries. The page loads nothing\n"
         "and runs no script; it opens offline in any browser and prints on A4.\n"
         "\n"
         "SOURCE is a CSV file, a folder whose *.CSV files below it are read (a\n"
         "DEST folder of ravelo convert), or a logger file (*.Q38): logger files are\n"
         "converted into a private temporary folder that is removed afterwards;\n"
         "nothing but the report is written.\n"
         "\n"
         "Problems: the checks of ravelo info on logger files; gaps; a clock that\n"
         "goes back; a time held twice with different values; a sensor that reads\n"
         "one value for --flat hours or longer (not rain or other sums, not a calm\n"
         "wind or a night's radiation of 0); values that cannot be (relative\n"
         "humidity above 100 %, temperatures outside -60..+70 °C, ...); the\n"
         "lowest value and the trend of a voltage channel."),
      {{"-o,--out", "FILE",
        N_("write to FILE (a new file beside it that replaces FILE when all "
           "is written) instead of standard output"),
        kNeedsFile},
       {"--lang", "ja|en",
        N_("the page's language; default: Japanese where the messages are "
           "Japanese (LC_ALL, LC_MESSAGES, LANG)"),
        N_("--lang needs ja or en")},
       {"--json", nullptr, N_("the same facts as JSON (UTF-8) for programs")},
       {"--flat", "HOURS", N_("how long one value makes a sensor stuck (default 6)"),
        N_("--flat needs a number of hours")}},
      "",
      -1,
      {},
      N_("Times are the logger's own clock. SOURCE_DATE_EPOCH, when set, is the\n"
         "time the page says it was made.\n"
         "\n"
         "Exit codes: 0 written (whatever problems the page shows), 1 a source\n"
         "cannot be read or is not such a file, or the output cannot be written,\n"
         "2 usage error."),
      RunReport};
  return decl;
}

}  // namespace ravelo::cli
