// ravelo convert: one conversion batch of logger files through the library's
// exports, as any host drives them.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_common.h"
#include "convert_support.h"
#include "ravelo.h"

namespace ravelo::cli {
namespace {

// The usage errors of the options with a value.
const char kNeedsOut[] = N_("--out needs a folder");
const char kNeedsWorkDir[] = N_("--work-dir needs a folder");
const char kNeedsId[] = N_("--id needs a whole number");

// Set by SIGINT, SIGTERM or SIGHUP: the file in hand is finished, the run
// ends after it and the batch is cleaned up. The handler restores the default
// action, so a second signal ends the program at once.
volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnInterrupt(int signalNumber) { interrupted = signalNumber; }

void CatchInterrupts() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}


struct Options {
  std::vector<std::string> files;
  std::string out;
  int32_t csvFileKind = 0;   // 0 day files, 1 month files
  int32_t makeMethod = 1;    // 1 always merge, 0 replace once per batch
  int32_t directOutput = 0;
  int32_t dayCntlType = 0;   // 1: 00:00:00 is 24:00:00 of the day before
  std::string workDir;       // empty: a private folder for this run
  int32_t id = 1;
  bool newBatch = false;
  bool endBatch = false;
  bool keepGoing = true;
  bool allowOtherLogger = false;
  bool noWait = false;
  int verbosity = 1;  // 0 failures only, 1 normal, 2 every CSV file
};

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p.
bool MakeFolders(const std::string& path) {
  if (path.empty() || IsDirectory(path)) return true;
  size_t cut = path.find_last_of('/');
  if (cut != std::string::npos && cut > 0 && !MakeFolders(path.substr(0, cut))) return false;
  if (mkdir(path.c_str(), 0777) == 0) return true;
  if (errno != EEXIST) return false;
  if (IsDirectory(path)) return true;
  errno = ENOTDIR;  // a file in the way
  return false;
}

std::string TempBase() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// The absolute path without ".", ".." or symbolic links; empty on failure.
std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// A folder name that exists nowhere: when the process ends, the library
// deletes the INI files of its work folder as it is unloaded, and a batch kept
// in --work-dir must outlive the run.
std::string VanishedFolder() {
  std::string name = TempBase() + "/ravelo-gone-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) return "/nonexistent/ravelo";
  rmdir(name.c_str());
  return name;
}

// The library takes '\' for a folder separator on every system, so on POSIX
// a\b_1.Q38 would name the file b_1.Q38 in folder a.
int RefuseBackslash(const std::string& path) {
  if (path.find('\\') == std::string::npos) return kExitOk;
  return UsageError("convert", Say("'{1}': a path with a backslash cannot be used here: the "
                                    "library reads '\\' as a folder separator",
                                    {path}));
}

// A folder the library is given, as realpath made it: a folder on the way
// whose name holds a backslash (reached through a symbolic link, or the
// current folder) would be read as two. what: the message, of {1} as given
// and {2} as realpath made it.
const char kDestWithBackslash[] = N_(
    "the destination '{1}' is '{2}', which contains a backslash: the library would read it as a "
    "folder separator");
const char kWorkWithBackslash[] = N_(
    "the work folder '{1}' is '{2}', which contains a backslash: the library would read it as a "
    "folder separator");
int RefuseBackslashIn(const char* what, const std::string& given, const std::string& real) {
  if (real.find('\\') == std::string::npos) return kExitOk;
  return UsageError("convert", Say(what, {given, real}));
}

// What DEST will be, before it is made: the canonical path of the deepest
// part of path that exists (at least the current or the root folder), with
// the rest of path as given.
std::string CanonicalBeforeMade(const std::string& path) {
  std::string part = path;
  for (;;) {
    struct stat st;
    if (!part.empty() && stat(part.c_str(), &st) == 0) break;
    const size_t cut = part.find_last_of('/');
    if (cut == std::string::npos) {
      part.clear();
      break;
    }
    part.resize(cut);
    if (part.empty()) break;  // the root folder
  }
  const std::string rest = path.substr(part.size());
  if (part.empty() && path[0] != '/') return Canonical(".") + "/" + rest;
  return (part.empty() ? std::string() : Canonical(part)) + rest;
}

int OptionsFrom(const Parsed& p, Options* o) {
  o->files = p.arguments;
  o->out = p.Value("--out");
  if (p.Has("--out") && o->out.empty()) return UsageError("convert", Tr(kNeedsOut));
  if (p.Has("--month")) o->csvFileKind = 1;
  if (p.Has("--direct")) o->directOutput = 1;
  if (p.Has("--replace")) o->makeMethod = 0;
  if (p.Has("--midnight-as-24")) o->dayCntlType = 1;
  o->allowOtherLogger = p.Has("--allow-other-logger");
  o->noWait = p.Has("--no-wait");
  o->keepGoing = !p.Has("--stop-on-error");
  if (p.Has("--quiet")) o->verbosity = 0;
  if (p.Has("--verbose")) o->verbosity = 2;
  o->workDir = p.Value("--work-dir");
  if (p.Has("--work-dir") && o->workDir.empty()) return UsageError("convert", Tr(kNeedsWorkDir));
  if (p.Has("--id")) {
    int64_t id = 0;
    if (!ParseInt(p.Value("--id").c_str(), INT32_MIN, INT32_MAX, &id)) {
      return UsageError("convert", Tr(kNeedsId));
    }
    o->id = static_cast<int32_t>(id);
  }
  o->newBatch = p.Has("--new-batch");
  o->endBatch = p.Has("--end-batch");
  if (o->files.empty()) return UsageError("convert", Tr("no logger file given"));
  if (o->out.empty()) return UsageError("convert", Tr("the destination --out DEST is missing"));
  if (o->workDir.empty() && (o->newBatch || o->endBatch)) {
    return UsageError("convert", Tr("--new-batch and --end-batch need --work-dir"));
  }
  for (const std::string& file : o->files) {
    if (int r = RefuseBackslash(file); r != kExitOk) return r;
  }
  if (int r = RefuseBackslash(o->out); r != kExitOk) return r;
  if (int r = RefuseBackslash(o->workDir); r != kExitOk) return r;
  return kExitOk;
}

// Progress on a terminal: one line, rewritten, with how far the library has
// read the logger file in hand (the position of its open file, a few times a
// second), where the system shows it.
class Progress {
 public:
  explicit Progress(bool on) : on_(on && isatty(STDERR_FILENO) == 1) {}
  ~Progress() { Stop(); }

  void Start(size_t index, size_t count, const std::string& file, uint64_t size) {
    if (!on_) return;
    std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", index + 1, count, file.c_str());
    std::string target = Canonical(file);
    if (target.empty() || size == 0) return;
    stop_ = false;
    thread_ = std::thread([this, index, count, file, size, target] {
      std::unique_lock<std::mutex> hold(mutex_);
      while (!wake_.wait_for(hold, std::chrono::milliseconds(250), [this] { return stop_; })) {
        // The library opens the logger file at once and closes it when its
        // records end; while the last CSV file is finished it is closed.
        const int fd = FindOpenFile(target);
        uint64_t position = size;
        if (fd >= 0) {
          position = PositionOf(fd);
          if (position > size) position = size;
        }
        std::fprintf(stderr, "\r\033[K[%zu/%zu] %s  %.1f / %.1f MB (%d%%)%s", index + 1, count,
                     file.c_str(), static_cast<double>(position) / 1e6,
                     static_cast<double>(size) / 1e6, static_cast<int>(position * 100 / size),
                     fd >= 0 ? "" : ", finishing");
      }
    });
  }
  void Stop() {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> hold(mutex_);
        stop_ = true;
      }
      wake_.notify_all();
      thread_.join();
    }
  }
  void Clear() {
    Stop();
    if (on_) std::fputs("\r\033[K", stderr);
  }

 private:
  // The descriptor under which the process holds target open, or -1.
  static int FindOpenFile(const std::string& target) {
    int found = -1;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (struct dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      char link[PATH_MAX];
      std::string path = std::string("/proc/self/fd/") + entry->d_name;
      ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
      if (n <= 0) continue;
      link[n] = '\0';
      if (target == link) found = std::atoi(entry->d_name);
    }
    closedir(dir);
    return found;
  }
  static uint64_t PositionOf(int fd) {
    std::string path = "/proc/self/fdinfo/" + std::to_string(fd);
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return 0;
    unsigned long long position = 0;
    char line[128];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::sscanf(line, "pos: %llu", &position) == 1) break;
    }
    std::fclose(f);
    return position;
  }

  bool on_;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

void Print(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

int RunConvert(const Parsed& parsed) {
  Options o;
  if (int r = OptionsFrom(parsed, &o); r != kExitOk) return r;

  // The batch's work folder, given or made below; named, as DEST, by its
  // canonical path.
  const bool privateBatch = o.workDir.empty();
  std::string work;
  if (!privateBatch) {
    work = IsDirectory(o.workDir) ? Canonical(o.workDir) : std::string();
    if (work.empty()) {
      Print(Say("ravelo convert: the work folder {1} does not exist", {o.workDir}));
      return kExitSetup;
    }
    if (int r = RefuseBackslashIn(kWorkWithBackslash, o.workDir, work); r != kExitOk) return r;
  }

  // The destination, made once and named by its canonical path for the
  // whole run: the INI files list the CSV files by the path they were given.
  // Where that path leads through a folder named with a backslash, the
  // library would take it for two; refused before DEST is made.
  if (int r = RefuseBackslashIn(kDestWithBackslash, o.out, CanonicalBeforeMade(o.out)); r != kExitOk) {
    return r;
  }
  if (!MakeFolders(o.out)) {
    Print(Say("ravelo convert: cannot make the destination folder {1}: {2}",
              {o.out, SystemReason(errno)}));
    return kExitSetup;
  }
  const std::string dest = Canonical(o.out);
  if (dest.empty()) {
    Print(Say("ravelo convert: cannot make the destination folder {1}: {2}",
              {o.out, SystemReason(errno)}));
    return kExitSetup;
  }
  if (int r = RefuseBackslashIn(kDestWithBackslash, o.out, dest); r != kExitOk) return r;
  const std::string outputFolder =
      o.directOutput != 0 ? dest : dest + (o.csvFileKind == 0 ? "/CSV/Day" : "/CSV/Month");
  for (const std::string& folder : {dest, dest + "/CSV", outputFolder}) {
    struct stat st;
    if (folder != dest && lstat(folder.c_str(), &st) != 0 && errno == ENOENT) continue;
    if (int e = FolderUsable(folder); e != 0) {
      Print(Say("ravelo convert: cannot write into the destination folder {1}: {2}", {folder, SystemReason(e)}));
      return kExitSetup;
    }
    if (o.directOutput != 0) break;
  }

  // The batch's work folder (--work-dir checked above).
  if (privateBatch) {
    const std::string temp = Canonical(TempBase());
    if (temp.empty() || temp.find('\\') != std::string::npos) {
      Print(Say("ravelo convert: cannot make a work folder in {1}: {2}",
                {temp.empty() ? TempBase() : temp,
                 temp.empty() ? SystemReason(errno) : "a path with a backslash cannot be used"}));
      return kExitSetup;
    }
    RemoveDeadBatchFolders(temp);
    if (int e = MakeBatchFolder(temp, &work); e != 0) {
      Print(Say("ravelo convert: cannot make a work folder in {1}: {2}",
                {temp, SystemReason(e)}));
      return kExitSetup;
    }
  }

  RaveloInit(work.c_str(), o.id, o.dayCntlType);
  bool started = false;  // the folders are locked: the batch is this run's to end
  auto endRun = [&](int exitCode) {
    if (privateBatch) {
      RaveloINIFileDelete();
      if (int e = RemoveBatchFolder(work); e != 0) {
        Print(Say("ravelo convert: warning: cannot remove the work folder {1}: {2}", {work, SystemReason(e)}));
      }
    } else {
      if (o.endBatch && started) {
        int32_t r = RaveloINIFileDelete();
        if (r != 0) {
          Print(Say("ravelo convert: cannot end the batch in {1}: {2}",
                    {work, ResultText(r)}));
          if (exitCode == kExitOk) exitCode = kExitSetup;
        }
      }
      RaveloInit(VanishedFolder().c_str(), o.id, o.dayCntlType);
    }
    return exitCode;
  };

  // One conversion at a time per folder: the lock files of DEST and of the
  // work folder (once where they are one), taken in that order as the Python
  // package takes them; they go with the process, however it ends. The
  // private batch folder is this run's alone.
  CatchInterrupts();
  auto take = [&](FolderLock& lock, const std::string& folder, int opened,
                  const std::string& problem) {
    if (opened != 0) {
      Print(problem.empty() ? Say("ravelo convert: cannot lock {1}: {2}",
                                  {folder, SystemReason(opened)})
                            : "ravelo convert: " + problem);
      return kExitSetup;
    }
    int locked = lock.TryLock();
    if (locked == EWOULDBLOCK && o.noWait) {
      Print(Say("ravelo convert: another conversion is writing into {1} (--no-wait)",
                {folder}));
      return kExitSetup;
    }
    if (locked == EWOULDBLOCK) {
      // Said whatever -q: a run that waits must say for what.
      // On a terminal, the other run's progress line may stand unfinished.
      if (isatty(STDERR_FILENO) == 1) std::fputs("\r\033[K", stderr);
      Print(Say("ravelo convert: waiting for {1}: another conversion is writing there", {folder}));
      do {
        locked = lock.WaitLock();
      } while (locked == EINTR && interrupted == 0);
    }
    if (interrupted != 0) {
      Print(Say("ravelo convert: interrupted; {1} file(s) not converted",
                {std::to_string(o.files.size())}));
      return 128 + interrupted;
    }
    if (locked != 0) {
      Print(Say("ravelo convert: cannot lock {1}: {2}",
                {folder, SystemReason(locked)}));
      return kExitSetup;
    }
    return kExitOk;
  };
  FolderLock destLock, workLock;
  std::string problem;
  if (int r = take(destLock, dest, destLock.Open(dest, &problem), problem); r != kExitOk) {
    return endRun(r);
  }
  if (!privateBatch && !SameFolder(work, dest)) {
    problem.clear();
    if (int r = take(workLock, work, workLock.Open(work, &problem), problem); r != kExitOk) {
      return endRun(r);
    }
  }
  if (!privateBatch) {
    // The library locks its own lock file in the work folder while it
    // rewrites the INI files, and waits for it without a word: another host
    // of the library that holds it is waited for here, where the run can say
    // so, or refused with --no-wait.
    FolderLock library;
    problem.clear();
    if (int r = take(library, work, library.Open(work, &problem, kListingLockName), problem);
        r != kExitOk) {
      return endRun(r);
    }
  }

  started = true;
  if (privateBatch || o.newBatch) {
    int32_t r = RaveloINIFileDelete();
    if (r != 0) {
      Print(Say("ravelo convert: cannot begin a batch in {1}: {2}",
                {work, ResultText(r)}));
      return endRun(kExitSetup);
    }
  }

  // The CSV paths as the library lists them in the batch.
  const std::string listedFolder =
      o.directOutput != 0 ? dest : dest + (o.csvFileKind == 0 ? "\\CSV\\Day" : "\\CSV\\Month");

  Progress progress(o.verbosity > 0);
  const FolderSnapshot atStart = SnapshotCsvFiles(outputFolder);
  std::set<std::string> created, merged;
  // The hash of each CSV file that existed at the start, as it was then and
  // as the last conversion left it: a merge that changed no byte leaves the
  // file unchanged.
  std::map<std::string, uint64_t> hashAtStart, hashNow;
  size_t failed = 0, converted = 0, done = 0;
  uint64_t rows = 0, newRows = 0, changedRows = 0;
  for (size_t i = 0; i < o.files.size() && interrupted == 0; ++i) {
    const std::string& file = o.files[i];
    ++done;
    auto fail = [&](const std::string& text) {
      ++failed;
      progress.Clear();
      Print(text);
    };
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      fail(Say("{1}: not a regular file", {file}));
      if (!o.keepGoing) break;
      continue;
    }

    // What the command line can see before the library converts the file.
    const LoggerScan scan = ScanLogger(file, NameStem(file, o.directOutput != 0), o.csvFileKind,
                                       o.directOutput != 0, o.dayCntlType == 1);
    // Said after the conversion, unless the file gave no rows at all.
    std::string areaWarning;
    if (scan.headerRead && scan.missingBytes > 0) {
      areaWarning = Say("{1}: warning: the record area is incomplete: the file ends {2} bytes "
                        "short of it; the records it holds are converted", {file, std::to_string(scan.missingBytes)});
    } else if (scan.headerRead && scan.tailBytes > 0) {
      areaWarning = Say("{1}: warning: the record area is not a multiple of 8 bytes; its last {2} "
                        "bytes are ignored", {file, std::to_string(scan.tailBytes)});
    }
    bool refused = false;
    if (scan.impossibleIndex != 0) {
      // Bytes no logger wrote: the library would make files of dates such as
      // 2000/00/00 from them. Refused before anything of it is written.
      fail(Say("{1}: record {2} has a time that cannot exist ({3}): is this a logger file? "
               "Nothing was converted",
               {file, std::to_string(scan.impossibleIndex), scan.impossibleTime}));
      refused = true;
    } else if (scan.headerRead) {
      const std::set<std::string> listed =
          o.makeMethod == 0 ? BatchListing(work, o.id) : std::set<std::string>();
      // The memo lines as the library writes them.
      std::string memos[6];
      for (size_t m = 0; m < 6; ++m) memos[m] = MemoAsWritten(scan.memos[m]);
      std::vector<std::string> differing;
      for (const std::string& name : scan.csvNames) {
        // Under --replace a file the batch has not written yet is replaced, not merged.
        if (o.makeMethod == 0 && listed.count(listedFolder + "\\" + name) == 0) continue;
        std::vector<std::string> lines;
        const std::string csv = outputFolder + "/" + name;
        if (!ReadCsvMemos(csv, &lines)) continue;
        bool same = lines.size() == 6;
        for (size_t m = 0; same && m < 6; ++m) same = lines[m] == memos[m];
        if (!same) differing.push_back(csv);
      }
      // One line per logger file: the first CSV file, and how many more (a
      // warning under -v: each).
      std::string where = differing.empty() ? std::string() : differing.front();
      if (differing.size() > 1 && (o.verbosity < 2 || !o.allowOtherLogger)) {
        where += Say(" (and {1} more CSV file(s))",
                     {std::to_string(differing.size() - 1)});
      }
      if (!differing.empty() && !o.allowOtherLogger) {
        fail(Say("{1}: not converted: its memo texts differ from those in {2}: a file of another "
                 "logger? (--allow-other-logger converts it anyway)", {file, where}));
        refused = true;
      } else if (!differing.empty() && o.verbosity > 0) {
        for (size_t d = 0; d < (o.verbosity > 1 ? differing.size() : 1); ++d) {
          Print(Say("{1}: warning: its memo texts differ from those in {2}: a file of another "
                    "logger?", {file, d == 0 ? where : differing[d]}));
        }
      }
    }
    if (refused) {
      if (!o.keepGoing) break;
      continue;
    }

    const FolderSnapshot before = SnapshotCsvFiles(outputFolder);
    // The rows of the files it will write into, to count the new and changed ones.
    std::map<std::string, CsvRows> rowsBefore;
    for (const std::string& name : scan.csvNames) {
      if (before.count(name) == 0) continue;
      CsvRows& content = rowsBefore[name] = ReadCsvRows(outputFolder + "/" + name);
      if (atStart.count(name) != 0 && content.read) hashAtStart.try_emplace(name, content.hash);
    }
    progress.Start(i, o.files.size(), file, scan.size);
    int32_t r = RaveloProc(file.c_str(), dest.c_str(), o.csvFileKind, o.makeMethod, o.directOutput);
    progress.Stop();
    const FolderSnapshot after = SnapshotCsvFiles(outputFolder);
    std::vector<std::string> lines;  // -v: the files this logger file wrote
    uint64_t fileNew = 0, fileChanged = 0;
    for (const auto& [name, state] : after) {
      auto was = before.find(name);
      if (was != before.end() && was->second == state) continue;
      const bool isNew = atStart.count(name) == 0;
      if (isNew) {
        created.insert(name);
      } else {
        merged.insert(name);
      }
      const CsvRows now = ReadCsvRows(outputFolder + "/" + name);
      const auto old = rowsBefore.find(name);
      CountRowChanges(old != rowsBefore.end() ? old->second : CsvRows{}, now, &fileNew, &fileChanged);
      const bool same = old != rowsBefore.end() && old->second.read && now.read &&
                        old->second.hash == now.hash;
      if (hashAtStart.count(name) != 0 && now.read) hashNow[name] = now.hash;
      const std::string path = outputFolder + "/" + name;
      lines.push_back(was == before.end() ? Say("  created {1}", {path})
                      : same              ? Say("  unchanged {1}", {path})
                                          : Say("  merged {1}", {path}));
    }
    if (o.verbosity > 1) {
      progress.Clear();
      for (const std::string& line : lines) Print(line);
    }
    const bool noRows = r == 0 && (lines.empty() || scan.rows == 0);
    if (!noRows && !areaWarning.empty() && o.verbosity > 0) {
      progress.Clear();
      Print(areaWarning);
    }
    if (noRows) {
      fail(Say("{1}: no records converted: is this a logger file?", {file}));
    } else if (r != 0) {
      fail(file + ": " + ResultText(r));
      for (const std::string& hint : HintsFor(r, file, dest, outputFolder, scan.csvNames)) {
        Print(Say("  hint: {1}", {hint}));
      }
    } else {
      ++converted;
      rows += scan.rows;
      newRows += fileNew;
      changedRows += fileChanged;
      continue;
    }
    if (!o.keepGoing) break;
  }
  progress.Clear();
  if (done < o.files.size()) {
    const std::string left = std::to_string(o.files.size() - done);
    Print(interrupted != 0
              ? Say("ravelo convert: interrupted; {1} file(s) not converted", {left})
              : Say("ravelo convert: stopped at the first failure; {1} file(s) not converted", {left}));
  }
  if (o.verbosity > 0) {
    // Merged files whose bytes are what they were at the start are unchanged.
    size_t unchanged = 0;
    for (const auto& [name, hash] : hashNow) unchanged += merged.count(name) != 0 && hashAtStart[name] == hash;
    const std::initializer_list<std::string> counts = {
        std::to_string(converted),    std::to_string(failed),
        std::to_string(rows),         std::to_string(newRows),
        std::to_string(changedRows),  std::to_string(created.size()),
        std::to_string(merged.size() - unchanged), std::to_string(unchanged)};
    Print(o.makeMethod == 0
              ? Say("ravelo convert: {1} logger file(s) converted, {2} failed; {3} rows read, {4} "
                    "new, {5} changed; {6} CSV file(s) created, {7} replaced or merged, {8} "
                    "unchanged",
                    counts)
              : Say("ravelo convert: {1} logger file(s) converted, {2} failed; {3} rows read, {4} "
                    "new, {5} changed; {6} CSV file(s) created, {7} merged, {8} unchanged",
                    counts));
  }
  if (interrupted != 0) return endRun(128 + interrupted);
  return endRun(failed > 0 ? kExitFailed : kExitOk);
}

}  // namespace

const CommandDecl& ConvertCommand() {
  static const char kBatch[] = N_(
      "An option may be given once; --month/--day/--direct, --merge/--replace,\n"
      "--stop-on-error/--keep-going, --strict/--allow-other-logger and\n"
      "--quiet/--verbose exclude each other.\n"
      "\n"
      "The batch: within one batch, --replace replaces a file only once, so the\n"
      "rows of several logger files can go into one CSV file. By default one run\n"
      "is one batch, kept in a private folder in $TMPDIR (or /tmp) that is removed\n"
      "at the end; the next run removes those of runs that were killed (only\n"
      "folders it made itself, known by their marker file).");
  static const CommandDecl decl{
      "convert",
      "[OPTIONS] FILE.Q38... --out DEST",
      "convert FILE.Q38... --out DEST",
      N_("convert logger files into CSV files below DEST"),
      N_("Converts each logger file in turn into CSV files below DEST: one file per\n"
         "day in DEST/CSV/Day, or one per month in DEST/CSV/Month. Rows are merged\n"
         "into CSV files that exist already, in time order: a row replaces an existing\n"
         "line of the same time, and every other line is kept. So each new download\n"
         "can be converted into the same folder. The CSV files are code page 932 text\n"
         "with CR LF line ends.\n"
         "\n"
         "File names: a CSV file is named after the logger file's name up to and\n"
         "including its first '_', then the date: A1_0520.Q38 writes A1_20240520.CSV,\n"
         "A1_20240521.CSV and so on. So STATION_A1.Q38 and STATION_B2.Q38, two loggers,\n"
         "would write into the same STATION_YYYYMMDD.CSV files: before converting,\n"
         "the logger's six memo texts are compared with the memo lines of each CSV\n"
         "file it will write into, and where they differ the logger file is refused\n"
         "(--allow-other-logger: converted with a warning). Give two loggers names\n"
         "that differ before the first '_', or separate folders.\n"
         "\n"
         "A logger file with a record whose time cannot exist (month 0, 31 April,\n"
         "25 o'clock and so on) is refused before anything of it is written: such\n"
         "bytes were not written by a logger ('ravelo info' shows them)."),
      {{"-o,--out", "DEST", N_("the destination folder; made if it does not exist"), kNeedsOut},
       {"--month", nullptr, N_("one CSV file per month instead of one per day")},
       {"--day", nullptr, N_("one CSV file per day (the default)")},
       {"--replace", nullptr,
        N_("replace a CSV file that exists already the first time this batch writes to it (its "
           "old lines are lost); later rows of the batch are merged into it")},
       {"--merge", nullptr, N_("always merge into existing CSV files (the default)")},
       {"--direct", nullptr,
        N_("write one CSV file per logger file straight into DEST, named after the logger file "
           "(LOG_1.Q38 -> LOG_1.CSV)")},
       {"--midnight-as-24", nullptr,
        N_("write a record taken at 00:00:00 as 24:00:00 of the day before, so it closes that day "
           "(and its file)")},
       {"--allow-other-logger", nullptr,
        N_("convert a logger file whose memo texts differ from those of a CSV file it writes into, "
           "with a warning; its rows and memo lines replace those of the other")},
       {"--strict", nullptr, N_("refuse such a logger file (the default)")},
       {"--stop-on-error", nullptr, N_("stop at the first file that fails")},
       {"--keep-going", nullptr, N_("convert the remaining files after a failure (the default)")},
       {"--no-wait", nullptr,
        N_("fail at once (exit 3) when another conversion holds DEST or the work folder, instead "
           "of waiting for it")},
       {"-q,--quiet", nullptr, N_("print failures only")},
       {"-v,--verbose", nullptr, N_("also list each CSV file created, merged or left unchanged")},
       {"--work-dir", "DIR",
        N_("keep the batch's INI files in DIR (which must exist) instead, so that the batch goes "
           "on over several runs (or is shared with another program using DIR and ID)"),
        kNeedsWorkDir, kBatch},
       {"--id", "N", N_("the id number in the INI file names (default 1)"), kNeedsId, kBatch},
       {"--new-batch", nullptr, N_("with --work-dir: begin a new batch at the start"), nullptr,
        kBatch},
       {"--end-batch", nullptr, N_("with --work-dir: end the batch when the run is done"), nullptr,
        kBatch}},
      "",
      -1,
      {{"--month", "--day", "--direct"},
       {"--merge", "--replace"},
       {"--stop-on-error", "--keep-going"},
       {"--strict", "--allow-other-logger"},
       {"--quiet", "--verbose"}},
      N_("DEST and DIR are used as absolute paths without '.', '..' or symbolic\n"
         "links, however they are spelled, so the runs of one batch meet the same\n"
         "files. Paths with a backslash are refused, also where DEST or DIR leads\n"
         "through one (a symbolic link, the current folder): the library reads '\\'\n"
         "as a folder separator.\n"
         "\n"
         "One conversion at a time per folder: a run holds the lock file .ravelo.lock\n"
         "(made if missing, mode 0600, kept) of DEST and of the work folder from start\n"
         "to end, as the Python package does; another run waits (saying so, also\n"
         "with -q, and for which folder) and then converts, as if the two had run\n"
         "one after the other. A lock file that is not a regular file of this user\n"
         "or that other users can open is refused (exit 3).\n"
         "\n"
         "What is printed, on standard error: warnings and failures, each naming the\n"
         "logger file ('FILE: code N: message', with hints such as a full disk or\n"
         "missing permissions), and at the end a summary: logger files converted and\n"
         "failed; rows read, how many of them were new and how many changed a row of\n"
         "the same time; CSV files created, merged, and left unchanged (merged, but\n"
         "not a byte changed). A logger file that gives no rows fails ('no records\n"
         "converted'). On a terminal the progress within the current file is shown.\n"
         "Messages are in Japanese where the language of LC_ALL, LC_MESSAGES or LANG\n"
         "(the first one set) is Japanese, else English.\n"
         "\n"
         "Exit codes:\n"
         "  0  every file was converted\n"
         "  1  one or more files failed, gave no rows, or were refused (another\n"
         "     logger's memo texts, a time that cannot exist); the others were\n"
         "     converted, unless --stop-on-error stopped the run\n"
         "  2  usage error (also: a path with a backslash)\n"
         "  3  the run could not start: DEST or the work folder cannot be made or\n"
         "     written into or locked, another conversion holds one (--no-wait), or\n"
         "     the batch cannot be begun\n"
         "  130  interrupted (Ctrl-C): the file being converted is finished first;\n"
         "     a second Ctrl-C stops at once (143 for SIGTERM, 129 for SIGHUP)"),
      RunConvert};
  return decl;
}

}  // namespace ravelo::cli
