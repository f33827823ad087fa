/*
 * Inspects, through the file system alone, the files around a conversion. It predicts from a
 * logger file's header and records which CSV files the rows go to and how many rows they make. It
 * reads CSV memo lines and data rows so that a run can be compared before and after, and it
 * snapshots a folder's CSV files and reads a batch's INI listings. FolderLock must be opened
 * before TryLock or WaitLock. MakeBatchFolder, RemoveBatchFolder and RemoveDeadBatchFolders share
 * the marker file name, which is how a batch folder is recognised. HintsFor probes the job's paths
 * after a failure and returns readable hints.
 */
#include "convert_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

#include "cli_common.h"
#include "common/logger_file.h"
#include "logger_layout.h"

namespace ravelo::cli {
namespace {

// Compares bytes exactly, so ".csv" in lower case does not match ".CSV".
bool EndsWith(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

std::string NameStem(const std::string& loggerPath, bool direct) {
  size_t slash = loggerPath.find_last_of('/');
  std::string base = slash == std::string::npos ? loggerPath : loggerPath.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.resize(dot);
  if (!direct) {
    // Example: "/x/SITE_A1.dat" gives the base "SITE_A1", cut after its first '_' to "SITE_"; only
    // the last dot is removed, so "a.b.dat" becomes "a.b".
    size_t cut = base.find('_');
    if (cut != std::string::npos) base.resize(cut + 1);
  }
  return base;
}

LoggerScan ScanLogger(const std::string& path, const std::string& nameStem, int kind, bool direct,
                      bool midnightAs24) {
  LoggerScan scan;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the S_ISREG check below then
  // stops before any read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return scan;
  FdCloser closer{fd};
  scan.opened = true;
  struct stat st;
  // If fstat fails, size stays 0 and the header is still read.
  if (fstat(fd, &st) == 0) {
    scan.size = static_cast<uint64_t>(st.st_size);
    if (!S_ISREG(st.st_mode)) return scan;  // a folder, say: nothing to read
  }
  // Covers everything up to the end of the sixth memo field; a shorter file leaves headerRead
  // false.
  uint8_t head[q38::kMemoOffset + 6 * q38::kMemoSize];
  if (ReadAt(fd, 0, head, sizeof head) < static_cast<long long>(sizeof head)) return scan;
  const uint32_t dataEnd = q38::GetU32(&head[2]);
  const uint32_t dataStart = q38::GetU32(&head[6]);
  scan.headerRead = true;
  q38::MemoTexts(&head[q38::kMemoOffset], scan.memos);
  if (dataStart >= 0x80000000u) return scan;  // the library cannot reach the records
  const q38::RecordArea area = q38::RecordAreaOf(dataEnd, dataStart, scan.size);
  scan.missingBytes = area.MissingBytes();
  scan.tailBytes = area.TailBytes();

  // A key enters the set only when it differs from the previous record's key, so a run of records
  // of one day costs a single insert.
  std::set<int> keys;
  int lastKey = -1;
  bool haveLast = false;
  q38::Record last;
  uint64_t index = 0;
  WalkRecords(fd, dataStart, area.present, 65536, [&](q38::Record r) {
    ++index;
    // The index is counted before this return, so impossibleIndex numbers mode 127 records too.
    if (r.mode == 127) return;
    // Only the first impossible time is kept, because index starts at 1 and 0 means none yet. The
    // check sees the time as recorded, before the midnight shift below.
    if (scan.impossibleIndex == 0 &&
        (r.month < 1 || r.month > 12 || r.day < 1 || r.day > q38::DaysInMonth(r.year, r.month) ||
         r.hour > 23 || r.minute > 59 || r.second > 59)) {
      char time[32];
      std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d", r.year, r.month, r.day,
                    r.hour, r.minute, r.second);
      scan.impossibleIndex = index;
      scan.impossibleTime = time;
    }
    // Example: 2024-03-01 00:00:00 becomes 2024-02-29 24:00:00, and 2024-01-01 00:00:00 becomes
    // 2023-12-31 24:00:00. The shifted date drives both the row count and the CSV key.
    if (midnightAs24 && r.hour == 0 && r.minute == 0 && r.second == 0) {
      r.hour = 24;
      if (--r.day < 1) {
        if (--r.month < 1) {
          r.month = 12;
          --r.year;
        }
        r.day = q38::DaysInMonth(r.year, r.month);
      }
    }
    // Counts runs of equal consecutive times: the same time met again after another time counts as
    // a new row.
    if (!haveLast || r.year != last.year || r.month != last.month || r.day != last.day ||
        r.hour != last.hour || r.minute != last.minute || r.second != last.second) {
      ++scan.rows;
    }
    last = r;
    haveLast = true;
    // Example: 2024-05-20 gives 20240520 for day files (kind 0) and 202405 for month files; direct
    // output uses key 0 and one name.
    int key = direct ? 0 : (kind == 0 ? r.year * 10000 + r.month * 100 + r.day
                                      : r.year * 100 + r.month);
    if (key != lastKey) {
      keys.insert(key);
      lastKey = key;
    }
  });
  for (int key : keys) {
    char date[16] = "";
    if (!direct) {
      if (kind == 0) {
        // Splits the key back apart: 20240520 / 10000 = 2024, / 100 % 100 = 5, % 100 = 20, giving
        // "20240520".
        std::snprintf(date, sizeof date, "%04d%02d%02d", key / 10000, key / 100 % 100, key % 100);
      } else {
        std::snprintf(date, sizeof date, "%04d%02d", key / 100, key % 100);
      }
    }
    // The set orders the names and merges any duplicates.
    scan.csvNames.insert(nameStem + date + ".CSV");
  }
  return scan;
}

// Only the first 4096 bytes are read, and a line is taken only once its LF is seen. A memo line
// cut off by that limit or by the end of the file is left out, so fewer than six memos can come
// back. An empty file still returns true.
bool ReadCsvMemos(const std::string& path, std::vector<std::string>* memos) {
  memos->clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char text[4096];
  size_t n = std::fread(text, 1, sizeof text, f);
  std::fclose(f);
  std::string line;
  int lineNumber = 1;
  for (size_t i = 0; i < n && lineNumber <= 7; ++i) {
    if (text[i] != '\n') {
      line += text[i];
      continue;
    }
    // Drops the CR of a CRLF line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lineNumber >= 2) memos->push_back(line);
    line.clear();
    ++lineNumber;
  }
  return true;
}

std::string MemoAsWritten(const std::string& memo) {
  std::string written = memo;
  for (char& c : written) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return written;
}

CsvRows ReadCsvRows(const std::string& path) {
  CsvRows content;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return content;
  FdCloser closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) return content;
  // Sized from fstat. If the file shrinks meanwhile, read returns 0 and the text is cut to what
  // came; if it grows, the extra bytes are not read.
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t have = 0;
  while (have < text.size()) {
    const ssize_t got = read(fd, text.data() + have, text.size() - have);
    if (got < 0 && errno == EINTR) continue;
    // A read error returns with read still false, so a failed read is not mistaken for an empty
    // file.
    if (got < 0) return content;
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  text.resize(have);
  const std::hash<std::string_view> hash;
  bool sorted = true;
  // Lines split at LF and keep any CR, so the hashes include it. A final line without LF still
  // counts.
  for (size_t at = 0; at < text.size();) {
    const char* end = static_cast<const char*>(std::memchr(text.data() + at, '\n', text.size() - at));
    const size_t stop = end ? static_cast<size_t>(end - text.data()) : text.size();
    const std::string_view line(text.data() + at, stop - at);
    const uint64_t lineHash = hash(line);
    // Multiplies by the 64-bit FNV prime before the xor, so the result depends on the order of the
    // lines, not just their set.
    content.hash = content.hash * 1099511628211ull ^ lineHash;
    // A data line: "YYYY/MM/DD,HH:MM:SS" and its values.
    static const int kDigitAt[14] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    // Example: "2024/05/20,13:45:00" passes and yields time 20240520134500. The separators at
    // indexes 7 and 16 are not checked.
    bool data = line.size() >= 19 && line[4] == '/' && line[10] == ',' && line[13] == ':';
    uint64_t time = 0;
    for (int i = 0; data && i < 14; ++i) {
      const char c = line[kDigitAt[i]];
      data = c >= '0' && c <= '9';
      time = time * 10 + static_cast<uint64_t>(c - '0');
    }
    if (data) {
      // Tracks whether the rows arrived in order, so the sort runs only when needed. The pair
      // ordering sorts equal times by line hash.
      sorted = sorted && (content.rows.empty() || content.rows.back().first <= time);
      content.rows.emplace_back(time, lineHash);
    }
    at = stop + 1;
  }
  if (!sorted) std::stable_sort(content.rows.begin(), content.rows.end());
  content.read = true;
  return content;
}

// Walks both time-ordered lists once, never moving the before cursor back. Rows of after that
// share a time are each compared with the same before row. Rows only in before are not counted,
// and *added and *changed are increased, not reset.
void CountRowChanges(const CsvRows& before, const CsvRows& after, uint64_t* added,
                     uint64_t* changed) {
  auto was = before.rows.begin();
  for (const auto& [time, line] : after.rows) {
    while (was != before.rows.end() && was->first < time) ++was;
    if (was == before.rows.end() || was->first != time) {
      ++*added;
    } else if (was->second != line) {
      ++*changed;
    }
  }
}

// A folder that cannot be opened yields an empty map, the same as one with no CSV files. The times
// are nanoseconds: tv_sec 1 and tv_nsec 5 give 1000000005.
FolderSnapshot SnapshotCsvFiles(const std::string& folder) {
  FolderSnapshot files;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return files;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (!EndsWith(name, ".CSV")) continue;
    struct stat st;
    // Without following symlinks, a link to a CSV file is not a regular file and is skipped.
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    files[name] = FileState{st.st_ino, st.st_size,
                            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                            static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
  }
  closedir(dir);
  return files;
}

std::set<std::string> BatchListing(const std::string& workFolder, int32_t id) {
  std::set<std::string> listed;
  for (int kind = 0; kind < 2; ++kind) {
    // Tries 31 day files and 12 month files. Example: id 7 and n 3 give
    // "/MakeCSVExecAttrDay03_07.ini".
    for (int n = 1; n <= (kind == 0 ? 31 : 12); ++n) {
      char name[64];
      std::snprintf(name, sizeof name, "/MakeCSVExecAttr%s%02d_%02d.ini", kind == 0 ? "Day" : "Month",
                    n, static_cast<int>(id));
      std::FILE* f = std::fopen((workFolder + name).c_str(), "rb");
      if (f == nullptr) continue;
      char line[1024];
      while (std::fgets(line, sizeof line, f) != nullptr) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // Any key beginning with FILE_PATH matches. The value is everything after the first '=',
        // untrimmed, and a line over 1023 bytes is split by fgets.
        if (text.compare(0, 9, "FILE_PATH") != 0) continue;
        size_t eq = text.find('=');
        if (eq != std::string::npos) listed.insert(text.substr(eq + 1));
      }
      std::fclose(f);
    }
  }
  return listed;
}

namespace {

const char kMarkerName[] = ".ravelo-batch";
const char kMarkerText[] = "ravelo batch folder\n";

}  // namespace

FolderLock::~FolderLock() { Release(); }

void FolderLock::Release() {
  if (fd_ >= 0) close(fd_);  // closing releases the lock
  fd_ = -1;
}

int FolderLock::Open(const std::string& folder, std::string* problem, const char* name) {
  // Drops a lock held from an earlier Open before taking the new file.
  Release();
  const std::string path = folder + "/" + name;
  // O_NOFOLLOW makes a symlink fail with ELOOP. 0600 applies only when the file is created, and
  // the umask can narrow it further.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int e = errno;
    *problem = e == ELOOP || e == EISDIR
                   ? Say("the lock file {1} is not a regular file", {path})
                   : Say("cannot open the lock file {1}: {2}",
                         {path, SystemReason(e)});
    return e;
  }
  struct stat st;
  int e = 0;
  // The checks use the descriptor already opened, so they describe the file that will be locked,
  // whatever the path names later.
  if (fstat(fd, &st) != 0) {
    e = errno;
    *problem = Say("cannot open the lock file {1}: {2}",
                   {path, SystemReason(e)});
  } else if (!S_ISREG(st.st_mode)) {
    e = EINVAL;
    *problem = Say("the lock file {1} is not a regular file", {path});
  } else if (st.st_uid != geteuid()) {
    e = EPERM;
    *problem = Say("the lock file {1} belongs to another user", {path});
  } else if ((st.st_mode & 077) != 0) {
    e = EPERM;
    char mode[8];
    // Example: a file with mode 0644 is reported as "0644".
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *problem = Say("the lock file {1} can be opened by other users (mode {2}, not 0600)", {path, mode});
  }
  if (e != 0) {
    close(fd);
    return e;
  }
  fd_ = fd;
  return 0;
}

// flock locks belong to the open file description, so a second FolderLock in this process on the
// same file also gets EWOULDBLOCK.
int FolderLock::TryLock() { return flock(fd_, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

int FolderLock::WaitLock() { return flock(fd_, LOCK_EX) == 0 ? 0 : errno; }

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // stat follows symlinks, so a link to a folder counts as that folder; either stat failing gives
  // false.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int MakeBatchFolder(const std::string& tempFolder, std::string* folder) {
  // The PID in the name is what RemoveDeadBatchFolders checks to tell whether the owner still
  // runs.
  std::string name = tempFolder + "/ravelo-" + std::to_string(getpid()) + "-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) return errno;  // mode 0700
  const std::string marker = name + "/" + kMarkerName;
  // O_EXCL ensures the marker is created here, not found.
  const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  int e = fd < 0 ? errno : 0;
  if (fd >= 0) {
    const size_t size = sizeof kMarkerText - 1;
    // A short write can leave errno at 0, so EIO stands in.
    if (write(fd, kMarkerText, size) != static_cast<ssize_t>(size)) e = errno != 0 ? errno : EIO;
    if (close(fd) != 0 && e == 0) e = errno;
  }
  // Undoes whatever was made. The unlink fails harmlessly when the marker was never created, and
  // rmdir then removes the empty folder.
  if (e != 0) {
    unlink(marker.c_str());
    rmdir(name.c_str());
    return e;
  }
  *folder = name;
  return 0;
}

int RemoveBatchFolder(const std::string& folder) {
  // The result is ignored because the listing lock may never have been made; rmdir below fails if
  // it is still there.
  unlink((folder + "/" + kListingLockName).c_str());
  if (unlink((folder + "/" + kMarkerName).c_str()) != 0 && errno != ENOENT) return errno;
  return rmdir(folder.c_str()) == 0 ? 0 : errno;
}

void RemoveDeadBatchFolders(const std::string& tempFolder) {
  DIR* dir = opendir(tempFolder.c_str());
  if (dir == nullptr) return;
  while (struct dirent* entry = readdir(dir)) {
    // ravelo-PID-XXXXXX, as MakeBatchFolder names them.
    const char* name = entry->d_name;
    if (std::strncmp(name, "ravelo-", 7) != 0) continue;
    const char* digits = name + 7;
    const char* end = digits;
    while (*end >= '0' && *end <= '9') ++end;
    // Accepts 1 to 9 digits, then '-', then exactly six characters, as mkdtemp fills in.
    if (end == digits || end - digits > 9 || *end != '-' || std::strlen(end + 1) != 6) continue;
    const long pid = std::strtol(digits, nullptr, 10);
    // kill with signal 0 only probes. EPERM means a process of another user holds that PID, so
    // only ESRCH counts as dead.
    if (pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
      continue;
    }
    struct stat st;
    if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid()) {
      continue;
    }
    // The marker is checked and the files deleted relative to this descriptor, so all of it refers
    // to one directory even if the name is replaced meanwhile.
    int fd = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Made by a run of this user: its marker, a regular file of this user.
    struct stat marker;
    if (fstatat(fd, kMarkerName, &marker, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(marker.st_mode) ||
        marker.st_uid != geteuid()) {
      close(fd);
      continue;
    }
    // On success closedir later closes fd as well; on failure fd is closed here.
    if (DIR* batch = fdopendir(fd)) {
      while (struct dirent* file = readdir(batch)) {
        std::string fileName = file->d_name;
        if ((fileName.compare(0, 15, "MakeCSVExecAttr") == 0 && EndsWith(fileName, ".ini")) ||
            fileName == kListingLockName) {
          unlinkat(dirfd(batch), file->d_name, 0);
        }
      }
      unlinkat(dirfd(batch), kMarkerName, 0);
      closedir(batch);
    } else {
      close(fd);
      continue;
    }
    unlinkat(dirfd(dir), name, AT_REMOVEDIR);  // fails, harmlessly, if anything else is left
  }
  closedir(dir);
}

int FolderUsable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  // access checks with the real user and group IDs, not the effective ones.
  return access(path.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

std::vector<std::string> HintsFor(int32_t code, const std::string& loggerFile,
                                  const std::string& dest, const std::string& outputFolder,
                                  const std::set<std::string>& csvNames) {
  std::vector<std::string> hints;
  // Codes 3 and 9 concern the logger file only. A missing file gives no hint, since ENOENT maps to
  // 0.
  if (code == 3 || code == 9) {
    // The reason the system gives for the logger file, where it is not plain.
    struct stat st;
    int e = 0;
    if (stat(loggerFile.c_str(), &st) != 0) {
      e = errno == ENOENT ? 0 : errno;
    } else if (S_ISDIR(st.st_mode)) {
      e = EISDIR;
    } else if (int fd = open(loggerFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); fd < 0) {
      e = errno;
    } else {
      close(fd);
    }
    if (e != 0) {
      hints.push_back(Say("cannot read {1}: {2}", {loggerFile, SystemReason(e)}));
    }
    return hints;
  }
  // Warns below 1 MiB free for unprivileged users. An f_files of 0 means the file system reports
  // no inode counts, so no inode hint is given.
  auto space = [&](const std::string& folder) {
    struct statvfs fs;
    if (statvfs(folder.c_str(), &fs) != 0) return;
    const unsigned long long freeBytes =
        static_cast<unsigned long long>(fs.f_bavail) * static_cast<unsigned long long>(fs.f_frsize);
    if (freeBytes < 1024 * 1024) {
      hints.push_back(Say("only {2} bytes are free on the device of {1} (No space left on device)", {folder, std::to_string(freeBytes)}));
    }
    if (fs.f_files != 0 && fs.f_favail == 0) {
      hints.push_back(Say("the file system of {1} has no free inodes (No space left on device)", {folder}));
    }
  };
  if (code == 10 || code == 11) {
    const std::string folder = code == 10 ? dest + "/CSV" : outputFolder;
    // Example: "/a/b/CSV" gives "/a/b"; a path without '/' stays whole, because substr to npos
    // keeps everything.
    const std::string parent = folder.substr(0, folder.find_last_of('/'));
    struct stat st;
    if (stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      hints.push_back(Say("{1} is a file, not a folder (Not a directory)", {folder}));
    } else if (int e = FolderUsable(parent); e != 0) {
      hints.push_back(Say("cannot write into {1}: {2}", {parent, SystemReason(e)}));
    }
    space(parent);
    return hints;
  }
  if (code < 21 || code > 26) return hints;
  if (int e = FolderUsable(outputFolder); e != 0) {
    hints.push_back(Say("cannot write into {1}: {2}", {outputFolder, SystemReason(e)}));
  }
  space(outputFolder);
  // The file size limit is reported only for codes 21 to 23.
  if (code <= 23) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      hints.push_back(Say("the file size limit of this process (ulimit -f) is {1} bytes (File too large)", {std::to_string(limit.rlim_cur)}));
    }
  }
  for (const std::string& name : csvNames) {
    const std::string path = outputFolder + "/" + name;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      if (errno != ENOENT) {
        hints.push_back(Say("cannot read {1}: {2}", {path, SystemReason(errno)}));
      }
      continue;
    }
    // With l_start and l_len 0, the query covers the whole file and reports a lock held through
    // any other open file description.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) {
      hints.push_back(Say("{1} is held by another program", {path}));
    }
    close(fd);
    if (code == 25) {
      // Example: "/out/S_20240520.CSV" gives "/out/S_20240520.TMP".
      const std::string kept = path.substr(0, path.size() - 4) + ".TMP";
      if (access(kept.c_str(), F_OK) == 0) {
        hints.push_back(Say("the merged rows are kept in {1}: give it the CSV file's name", {kept}));
      }
    }
  }
  if (code == 26) {
    hints.push_back(Say("a CSV file in {1} holds a line the converter cannot read "
                        "(edited by another program?)", {outputFolder}));
  }
  return hints;
}

}  // namespace ravelo::cli
