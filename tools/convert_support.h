// What ravelo convert sees of the files around a conversion: the logger file's
// header and days, the CSV files of the destination, the batch's listing, the
// locks of the folders, the private batch folders, and hints after a failure.
// All of it through the file system; the library is only called by the caller.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ravelo::cli {

// The logger file as the library will read it, found without converting.
struct LoggerScan {
  bool opened = false;      // the file could be read at all
  bool headerRead = false;  // the six memo fields are present
  std::string memos[6];     // each up to its first zero byte (at most 16 bytes)
  uint64_t size = 0;
  uint64_t missingBytes = 0;  // the record area reaches this far beyond the file
  uint32_t tailBytes = 0;     // bytes after the last whole record of the area
  uint64_t rows = 0;          // runs of records with one time (mode 127 skipped)
  // The first record (from 1, every record counted) whose time cannot exist:
  // month 0 or above 12, day 0 or past the month's end, hour above 23,
  // minute or second above 59. 0 when there is none.
  uint64_t impossibleIndex = 0;
  std::string impossibleTime;  // "YYYY-MM-DD HH:MM:SS" as recorded
  std::set<std::string> csvNames;  // the CSV files the rows go to
};

// nameStem: what the CSV names begin with; kind 0 day, 1 month; direct: one
// file named stem + ".CSV"; midnightAs24: 00:00:00 counts for the day before.
LoggerScan ScanLogger(const std::string& path, const std::string& nameStem, int kind, bool direct,
                      bool midnightAs24);

// The library's name stem of a logger file's CSV files: the base name up to
// and including its first '_' (all of it when it has none); with direct
// output the whole base name.
std::string NameStem(const std::string& loggerPath, bool direct);

// Lines 2 to 7 of a CSV file: its six memo lines. False when it cannot be read.
bool ReadCsvMemos(const std::string& path, std::vector<std::string>* memos);

// A memo text as the library writes it into lines 2 to 7: each CR and LF
// byte becomes a space, so that the memo stays one line.
std::string MemoAsWritten(const std::string& memo);

// The content of a CSV file as a conversion changes it: a hash of all its
// lines, and the data lines as (time YYYYMMDDHHMMSS, hash of the line) in
// time order.
struct CsvRows {
  bool read = false;  // the file exists and was read
  uint64_t hash = 0;
  std::vector<std::pair<uint64_t, uint64_t>> rows;
};
CsvRows ReadCsvRows(const std::string& path);

// The rows of after whose time before lacks (*added), or has with another
// line (*changed).
void CountRowChanges(const CsvRows& before, const CsvRows& after, uint64_t* added,
                     uint64_t* changed);

// The files of a folder that end in ".CSV", by name, with what changes when a
// file is written or replaced.
struct FileState {
  ino_t inode;
  off_t size;
  int64_t modified;  // ns
  int64_t changed;   // ns
  bool operator==(const FileState&) const = default;
};
using FolderSnapshot = std::map<std::string, FileState>;
FolderSnapshot SnapshotCsvFiles(const std::string& folder);

// The CSV paths that the batch of workFolder and id lists in its INI files.
std::set<std::string> BatchListing(const std::string& workFolder, int32_t id);

// The lock file of a conversion's run (DEST and work folder), and the one that
// the library locks in the work folder while it rewrites the INI files there.
inline constexpr char kRunLockName[] = ".ravelo.lock";
inline constexpr char kListingLockName[] = "MakeCSVExecAttr.lock";

// The lock of one conversion on a folder: its lock file .ravelo.lock, made if
// missing (mode 0600) and kept, as the Python package has it, so that the two
// take turns. Only a regular file of this user that no one else can open is
// taken: any reader of a folder could lock the folder itself. The lock goes
// with the object, and with the process however it ends.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // Opens the lock file of folder (.ravelo.lock, or the name given): 0, or
  // an errno with *problem saying what is wrong with it (not a regular file,
  // another user's, open to others).
  int Open(const std::string& folder, std::string* problem, const char* name = kRunLockName);
  // 0 locked; EWOULDBLOCK held by another open file.
  int TryLock();
  // 0 locked; EINTR a signal came while waiting.
  int WaitLock();
  void Release();

 private:
  int fd_ = -1;
};

// True when a and b are one folder (the same device and inode).
bool SameFolder(const std::string& a, const std::string& b);

// Makes the private batch folder tempFolder/ravelo-PID-XXXXXX (mode 0700)
// with its marker file: 0 and *folder, or an errno.
int MakeBatchFolder(const std::string& tempFolder, std::string* folder);
// Removes what a run leaves in its private batch folder after the library has
// deleted the INI files (the marker), then the folder: 0 or an errno.
int RemoveBatchFolder(const std::string& folder);
// Removes the private batch folders of processes that no longer run: only a
// folder of this user named as MakeBatchFolder names them that holds the
// marker file as a regular file of this user. Only its INI files and the
// marker are removed, then the folder if that leaves it empty.
void RemoveDeadBatchFolders(const std::string& tempFolder);

// Hints for a failure with library code 3, 9, 10, 11 or 21 to 26: what the
// command line finds afterwards in the files and folders of the job.
std::vector<std::string> HintsFor(int32_t code, const std::string& loggerFile,
                                  const std::string& dest,
                                  const std::string& outputFolder,
                                  const std::set<std::string>& csvNames);

// A folder that exists, is a folder and can be written into; otherwise the
// errno that says why (ENOTDIR for a file in the way).
int FolderUsable(const std::string& path);

}  // namespace ravelo::cli
