// The sources of ravelo report. Logger files are converted by running this
// program's own convert command into a private folder below $TMPDIR (mode
// 0700, removed at the end), so that the report reads the rows exactly as
// the CSV files would hold them and writes nothing else; ravelo info --json
// gives the checks of each logger file, and the records are walked once more
// for a clock that goes back.
#include "report_sources.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "clock.h"
#include "common/logger_file.h"
#include "logger_layout.h"

extern char** environ;

namespace ravelo::report {
namespace {

namespace fs = std::filesystem;

bool IsLoggerName(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "q38";
}

// The station of a logger file's rows: its name up to its first '_' (all of
// it without one), as the CSV files are named.
std::string StationOf(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  const size_t under = name.find('_');
  if (under != std::string::npos && under > 0) return name.substr(0, under);
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name;
}

std::string SelfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = '\0';
  return path;
}

// Runs this program with args; its standard output into *out (or to
// /dev/null when out is nullptr) or, with toError, its standard error into
// *out (its standard output to /dev/null). Returns the exit code, or -1.
int RunSelf(const std::vector<std::string>& args, std::string* out, bool toError = false) {
  const std::string self = SelfPath();
  if (self.empty()) return -1;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("ravelo"));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out != nullptr) {
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], toError ? STDERR_FILENO : STDOUT_FILENO);
  }
  if (out == nullptr || toError) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid;
  const int e = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out != nullptr) close(pipeFds[1]);
  if (e != 0) {
    if (out != nullptr) close(pipeFds[0]);
    return -1;
  }
  if (out != nullptr) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out->append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Where the clock of a logger file goes back: the records' times, mode 127
// and impossible times left out.
void CheckClock(LoggerFile* logger) {
  const int fd = open(logger->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  cli::FdCloser closer{fd};
  uint8_t head[10];
  if (cli::ReadAt(fd, 0, head, sizeof head) != static_cast<long long>(sizeof head)) return;
  const uint32_t dataEnd = head[2] | head[3] << 8 | head[4] << 16 | static_cast<uint32_t>(head[5]) << 24;
  const uint32_t dataStart = head[6] | head[7] << 8 | head[8] << 16 | static_cast<uint32_t>(head[9]) << 24;
  if (dataEnd <= dataStart) return;
  Problem p;
  p.kind = "clock-back";
  p.code = -2;  // counted in records
  p.path = logger->path;
  int64_t previous = 0;
  bool have = false;
  uint64_t index = 0;
  cli::WalkRecords(fd, dataStart, dataEnd - dataStart, 1 << 16, [&](const q38::Record& r) {
    ++index;
    if (r.mode == 127) return;
    if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > q38::DaysInMonth(r.year, r.month) ||
        r.hour > 23 || r.minute > 59 || r.second > 59) {
      return;
    }
    const int64_t t = analysis::DaysFromCivil(r.year, r.month, r.day) * 86400 + r.hour * 3600 +
                      r.minute * 60 + r.second;
    if (have && t < previous) {
      if (p.count++ == 0) {
        p.line = index;
        p.value = static_cast<double>(previous);
        p.from = p.to = t;
      }
    }
    previous = t;
    have = true;
  });
  if (p.count > 0) logger->problems.push_back(p);
}

// The problems ravelo info finds in a logger file.
void CheckWithInfo(LoggerFile* logger) {
  std::string out;
  const int code = RunSelf({"info", "--json", "--", logger->path}, &out);
  if (code < 0) return;
  const nlohmann::json doc = nlohmann::json::parse(out, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return;
  auto add = [&](const std::string& text, int resultCode, uint64_t count) {
    Problem p;
    p.kind = "logger";
    p.severity = Severity::kError;
    p.path = logger->path;
    p.text = text;
    p.code = resultCode;
    p.count = count;
    logger->problems.push_back(p);
  };
  if (doc.contains("error") && doc["error"].is_string()) {
    add(doc["error"].get<std::string>(), -1, 0);
    return;
  }
  if (!doc.contains("problems") || !doc["problems"].is_array()) return;
  for (const auto& p : doc["problems"]) {
    if (!p.is_object()) continue;
    add(p.value("message", std::string()), p.contains("code") && p["code"].is_number_integer() ? p["code"].get<int>() : -1,
        p.contains("count") && p["count"].is_number_unsigned() ? p["count"].get<uint64_t>() : 0);
  }
}

}  // namespace

Sources::~Sources() {
  if (!temp_.empty()) {
    std::error_code ignored;
    fs::remove_all(temp_, ignored);
  }
}

bool Sources::Prepare(const std::vector<std::string>& sources, std::string* error) {
  std::vector<std::string> loggers;
  for (const std::string& source : sources) {
    struct stat st;
    if (stat(source.c_str(), &st) != 0) {
      *error = source + ": " + std::strerror(errno);
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      std::vector<std::string> found;
      std::error_code e;
      fs::recursive_directory_iterator it(source, e), end;
      for (; !e && it != end; it.increment(e)) {
        std::error_code typeError;
        if (it->path().extension() == ".CSV" && it->is_regular_file(typeError)) found.push_back(it->path().string());
      }
      if (e) {
        *error = source + ": " + e.message();
        return false;
      }
      if (found.empty()) {
        *error = source + ": no *.CSV files below this folder";
        return false;
      }
      std::sort(found.begin(), found.end());
      csvFiles_.insert(csvFiles_.end(), found.begin(), found.end());
      givenCsv_ += found.size();
    } else if (!S_ISREG(st.st_mode)) {
      *error = source + ": neither a file nor a folder";
      return false;
    } else if (IsLoggerName(source)) {
      loggers.push_back(source);
    } else {
      csvFiles_.push_back(source);
      ++givenCsv_;
    }
  }
  if (loggers.empty()) return true;

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ravelo-report-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    *error = pattern.substr(0, pattern.rfind('/')) + ": cannot make a temporary folder: " + std::strerror(errno);
    return false;
  }
  temp_ = name.data();
  // One batch for all: a later file of a station merges into the month files
  // of an earlier one.
  std::vector<std::string> args = {"convert", "--quiet", "--month", "--out", temp_, "--"};
  args.insert(args.end(), loggers.begin(), loggers.end());
  std::string said;
  const int converted = RunSelf(args, &said, true);
  // The month files are named as the library names them, not by the
  // temporary folder that is gone when the report is read.
  const std::string folder = temp_ + "/CSV/Month/";
  for (size_t at; (at = said.find(folder)) != std::string::npos;) said.erase(at, folder.size());
  std::fputs(said.c_str(), stderr);  // what failed, in the user's language
  if (converted < 0 || converted > 1) {
    *error = "the logger files cannot be converted (ravelo convert ended with " +
             std::to_string(converted) + ")";
    return false;
  }
  for (const std::string& path : loggers) {
    LoggerFile l;
    l.path = path;
    l.station = StationOf(path);
    CheckWithInfo(&l);
    CheckClock(&l);
    // A file convert refused or failed on: its rows are not in the report.
    const std::string prefix = path + ": ";
    for (size_t at = 0; at < said.size();) {
      size_t end = said.find('\n', at);
      if (end == std::string::npos) end = said.size();
      const std::string line = said.substr(at, end - at);
      at = end + 1;
      if (converted != 1 || line.compare(0, prefix.size(), prefix) != 0) continue;
      Problem p;
      p.kind = "logger";
      p.severity = Severity::kError;
      p.path = path;
      p.text = "ravelo convert: " + line.substr(prefix.size());
      l.problems.push_back(p);
    }
    loggers_.push_back(std::move(l));
  }
  const std::string month = temp_ + "/CSV/Month";
  std::vector<std::string> found;
  std::error_code e;
  for (fs::directory_iterator it(month, e), end; !e && it != end; it.increment(e)) {
    if (it->path().extension() == ".CSV") found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  csvFiles_.insert(csvFiles_.end(), found.begin(), found.end());
  return true;
}

void AttachLoggers(std::vector<LoggerFile> loggers, const std::string& tempFolder, Facts* facts) {
  if (!tempFolder.empty()) {
    const std::string prefix = tempFolder + "/";
    auto temporary = [&](const std::string& path) { return path.compare(0, prefix.size(), prefix) == 0; };
    for (Station& s : facts->stations) {
      s.problems.erase(std::remove_if(s.problems.begin(), s.problems.end(),
                                      [&](const Problem& p) { return p.kind == "clock-back" && temporary(p.path); }),
                       s.problems.end());
      for (Problem& p : s.problems) {
        if (temporary(p.path)) p.path = "(" + fs::path(p.path).filename().string() + ")";
        if (temporary(p.path2)) p.path2 = "(" + fs::path(p.path2).filename().string() + ")";
      }
      for (cli::StreamFile& f : s.info.files) {
        if (temporary(f.path)) f.path = fs::path(f.path).filename().string();
      }
    }
  }
  for (LoggerFile& l : loggers) {
    Station* target = nullptr;
    for (Station& s : facts->stations) {
      if (s.info.name == l.station) target = &s;
    }
    if (target == nullptr) {
      facts->loggers.push_back(std::move(l));
      continue;
    }
    target->loggers.push_back(l.path);
    for (Problem& p : l.problems) target->problems.push_back(p);
    l.problems.clear();
    facts->loggers.push_back(std::move(l));
  }
  // Errors first, then warnings, then notes; each by time.
  for (Station& s : facts->stations) {
    std::stable_sort(s.problems.begin(), s.problems.end(), [](const Problem& a, const Problem& b) {
      if (a.severity != b.severity) return a.severity > b.severity;
      return a.from < b.from;
    });
  }
}

}  // namespace ravelo::report
