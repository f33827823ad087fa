// ravelo export's table. Two passes over the files: the first reads every
// line for the columns (header lines), each file's station, memo 1, first
// time and whether its times ascend, and the step between rows; the second
// reads the files station by station, in the order of their first times,
// merging files whose times overlap, and hands each row once to the writer
// (CSV, a summary by interval, or NetCDF). Memory holds one read buffer per
// file open at a time (one, or as many as overlap), the column list and the
// row in hand; a file whose times go back is read whole and sorted.
#include "export_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <queue>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "netcdf_writer.h"
#include "cli_common.h"
#include "text_utf8.h"

namespace ravelo::cli {
namespace {

using analysis::Kind;
using analysis::Mode;
using analysis::Names;

constexpr size_t kReadBuffer = 1 << 20;   // the longest line that is read
constexpr size_t kWriteBuffer = 1 << 18;  // output handed to the system in pieces
constexpr uint64_t kIntroLines = 7;       // the title and the six memo lines
constexpr int64_t kNoTime = std::numeric_limits<int64_t>::max();

// ---- Reading ------------------------------------------------------------------

// Lines of one file through one fixed buffer. A line ends at an LF, a CR LF
// or a CR alone, and is handed out without them.
class LineReader {
 public:
  LineReader() : buffer_(kReadBuffer) {}

  bool Open(const std::string& path) {
    Close();
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    begin_ = end_ = 0;
    lfAt_ = kNone;
    lfFrom_ = 0;
    eof_ = false;
    lineNumber_ = 0;
    return fd_ >= 0;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  ~LineReader() { Close(); }

  enum Result { kLine, kEnd, kReadError, kTooLong };

  Result Next(const char** line, size_t* size) {
    for (;;) {
      char* start = buffer_.data() + begin_;
      char* const stop = buffer_.data() + end_;
      char* lf = NextLf();
      char* cr = static_cast<char*>(std::memchr(start, '\r', (lf ? lf : stop) - start));
      if (cr != nullptr && (cr + 1 < stop || eof_)) {  // a CR, and what follows it is known
        const size_t n = static_cast<size_t>(cr - start);
        begin_ += n + (cr + 1 == lf ? 2 : 1);
        return Deliver(start, n, line, size);
      }
      if (cr == nullptr && lf != nullptr) {
        const size_t n = static_cast<size_t>(lf - start);
        begin_ += n + 1;
        return Deliver(start, n, line, size);
      }
      if (eof_) {
        if (begin_ == end_) return kEnd;
        const size_t n = end_ - begin_;
        begin_ = end_;
        return Deliver(start, n, line, size);  // a last line without a line end
      }
      if (begin_ > 0) {
        std::memmove(buffer_.data(), start, end_ - begin_);
        end_ -= begin_;
        lfFrom_ = lfFrom_ > begin_ ? lfFrom_ - begin_ : 0;
        lfAt_ = kNone;
        begin_ = 0;
      }
      if (end_ == buffer_.size()) return kTooLong;
      ssize_t got = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
      if (got < 0) {
        if (errno == EINTR) continue;
        return kReadError;
      }
      if (got == 0) eof_ = true;
      end_ += static_cast<size_t>(got);
    }
  }

  // The number of the line handed out last, from 1.
  uint64_t LineNumber() const { return lineNumber_; }

 private:
  // The first LF at or after begin_, or nullptr; remembers what it searched,
  // so that a file without LFs is not searched again for every line.
  char* NextLf() {
    if (lfAt_ != kNone && lfAt_ >= begin_) return buffer_.data() + lfAt_;
    const size_t from = lfFrom_ > begin_ ? lfFrom_ : begin_;
    char* found = static_cast<char*>(std::memchr(buffer_.data() + from, '\n', end_ - from));
    lfAt_ = found ? static_cast<size_t>(found - buffer_.data()) : kNone;
    lfFrom_ = found ? 0 : end_;
    return found;
  }

  Result Deliver(char* start, size_t n, const char** line, size_t* size) {
    ++lineNumber_;
    *line = start;
    *size = n;
    return kLine;
  }

  std::vector<char> buffer_;
  int fd_ = -1;
  static constexpr size_t kNone = ~size_t{0};
  size_t begin_ = 0, end_ = 0;
  size_t lfAt_ = kNone;  // where NextLf found the next LF
  size_t lfFrom_ = 0;    // no LF lies in [begin_, lfFrom_)
  bool eof_ = false;
  uint64_t lineNumber_ = 0;
};

bool IsHeaderLine(const char* line, size_t size) {
  return size >= 9 && std::memcmp(line, "date,time", 9) == 0;
}

// The shape the library gives its data lines: at least 19 characters, the
// first ":" at index 13.
bool HasDataLineShape(const char* line, size_t size) {
  if (size < 19) return false;
  const void* colon = std::memchr(line, ':', 14);
  return colon == line + 13;
}

// ---- Sections -----------------------------------------------------------------

struct Column {
  std::string name;   // UTF-8
  std::string unit;   // UTF-8, as the file holds it
  std::string label;  // name [unit], with #n where it repeats in the section
  std::string longName;  // name, with #n where name and unit repeat
  int repeat = 1;        // the n of #n
};

// Splits a line at its commas.
void SplitFields(const char* line, size_t size, std::vector<std::pair<size_t, size_t>>* fields) {
  fields->clear();
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || line[i] == ',') {
      fields->emplace_back(start, i - start);
      start = i + 1;
    }
  }
}

// Whether a line holds a control byte (below 0x20, or 0x7F).
bool HasControlByte(const std::string& line) {
  for (unsigned char c : line) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

enum class SectionResult {
  kOk,
  kNotText,    // the header or unit line is not code page 932 text
  kSameLabel,  // two columns would have one label (in the wide or the long
               // form); *clash says which
};

// The columns of a header section from its header line and unit line (the
// unit line may be empty).
SectionResult ParseSection(Cp932ToUtf8& converter, const std::string& header,
                           const std::string& units, std::vector<Column>* columns,
                           std::string* clash) {
  std::string headerText, unitText;
  if (HasControlByte(header) || HasControlByte(units) ||
      !converter.Append(header.data(), header.size(), &headerText) ||
      !converter.Append(units.data(), units.size(), &unitText)) {
    return SectionResult::kNotText;
  }
  std::vector<std::pair<size_t, size_t>> names, unitFields;
  SplitFields(headerText.data(), headerText.size(), &names);
  SplitFields(unitText.data(), unitText.size(), &unitFields);
  columns->clear();
  // How often each name and unit occurred so far (the key is name NUL unit:
  // neither holds a control byte), and the labels given.
  std::unordered_map<std::string, int> seen;
  std::unordered_set<std::string> labels, longLabels;
  seen.reserve(names.size());
  labels.reserve(names.size());
  longLabels.reserve(names.size());
  for (size_t i = 2; i < names.size(); ++i) {
    Column c;
    c.name = headerText.substr(names[i].first, names[i].second);
    if (i < unitFields.size()) c.unit = unitText.substr(unitFields[i].first, unitFields[i].second);
    std::string base = c.unit.empty() ? c.name : c.name + " [" + c.unit + "]";
    const int count = ++seen[c.name + '\0' + c.unit];
    std::string suffix = count > 1 ? " #" + std::to_string(count) : "";
    c.repeat = count;
    c.label = base + suffix;
    c.longName = c.name + suffix;
    if (!labels.insert(c.label).second) {
      *clash = c.label;
      return SectionResult::kSameLabel;
    }
    if (!longLabels.insert(c.longName + '\0' + c.unit).second) {
      *clash = c.unit.empty() ? c.longName : c.longName + " [" + c.unit + "]";
      return SectionResult::kSameLabel;
    }
    columns->push_back(std::move(c));
  }
  return SectionResult::kOk;
}

// ---- Values -------------------------------------------------------------------

// A field as export writes it: a number without blanks, plus sign or leading
// zeros; a text as UTF-8. Returns false when the field is not text.
bool AppendValue(Cp932ToUtf8& converter, const char* field, size_t size, std::string* out) {
  const char* p = field;
  const char* end = field + size;
  while (p < end && *p == ' ') ++p;
  const char* q = end;
  while (q > p && q[-1] == ' ') --q;
  // A number: [+-]digits[.digits]
  const char* s = p;
  bool minus = false;
  if (s < q && (*s == '+' || *s == '-')) {
    minus = *s == '-';
    ++s;
  }
  const char* digits = s;
  while (s < q && *s >= '0' && *s <= '9') ++s;
  const char* intEnd = s;
  bool number = intEnd > digits;
  if (number && s < q && *s == '.') {
    ++s;
    const char* frac = s;
    while (s < q && *s >= '0' && *s <= '9') ++s;
    number = s > frac;
  }
  if (number && s == q) {
    if (minus) out->push_back('-');
    while (digits + 1 < intEnd && *digits == '0') ++digits;
    out->append(digits, static_cast<size_t>(q - digits));
    return true;
  }
  // A text, as it stands.
  for (const char* c = field; c < end; ++c) {
    unsigned char b = static_cast<unsigned char>(*c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  if (size == 0) return true;
  std::string text;
  if (!converter.Append(field, size, &text)) return false;
  AppendCsvText(text.data(), text.size(), out);
  return true;
}

// ---- Messages -----------------------------------------------------------------

// The command whose messages these are.
std::string messagePrefix = "ravelo export";

// "ravelo export: WHAT" (or the report's) on stderr; returns false.
bool Tell(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", messagePrefix.c_str(), WithoutControls(what).c_str());
  return false;
}

// "ravelo export: FILE: line N: WHAT" (WHAT already in the user's language).
bool Fail(const std::string& path, uint64_t number, const std::string& what) {
  if (number > 0) return Tell(Say("{1}: line {2}: {3}", {path, std::to_string(number), what}));
  return Tell(path + ": " + what);
}

std::string IsoOf(int64_t t) {
  char text[20] = {};
  analysis::FormatTime(t, text);
  return text;
}

// ---- The files ----------------------------------------------------------------

struct FileInfo {
  std::string path;
  size_t index = 0;      // in the order given
  std::string stem;      // the station: the file name's stem without its date
  std::string memo1;     // UTF-8
  std::string name;      // the file name (for --source)
  int64_t first = kNoTime, last = kNoTime;
  bool ascending = true;  // every row's time at or after the one before
  uint64_t rows = 0;      // data lines
  // Times that go back: how often, and the first (its line, the time before).
  uint64_t backCount = 0, backLine = 0;
  int64_t backFrom = 0, backTo = 0;
  // The differences between consecutive times met most (a few kept, each
  // with its count), for the station's step.
  static constexpr int kSteps = 4;
  int64_t step[kSteps] = {}, stepCount[kSteps] = {};
  void CountStep(int64_t d) {
    int low = 0;
    for (int i = 0; i < kSteps; ++i) {
      if (step[i] == d) {
        ++stepCount[i];
        return;
      }
      if (stepCount[i] < stepCount[low]) low = i;
    }
    step[low] = d;  // makes room: the rarest goes
    stepCount[low] = 1;
  }
  std::string prefix;     // station,memo1,[source], as CSV fields
};

// Whether text holds digits only and reads as a date YYYYMMDD (8 digits) or
// a month YYYYMM (6).
bool IsDateStamp(std::string_view text) {
  if (text.size() != 8 && text.size() != 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const int month = (text[4] - '0') * 10 + (text[5] - '0');
  if (month < 1 || month > 12) return false;
  if (text.size() == 6) return true;
  const int day = (text[6] - '0') * 10 + (text[7] - '0');
  return day >= 1 && day <= 31;
}

// The station of a CSV file. The library names a day or month file after
// the logger file's name up to and including its first '_' (all of it when
// it has none) and the date: STATION_20240520.CSV, STATION_202405.CSV,
// SITE20240520.CSV; the station is that name without the date and the '_'.
// A file without such a date (direct output, STATION_A1.CSV, or another
// program's) is of the station its name up to the first '_' gives.
std::string StemOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  for (size_t digits : {8, 6}) {
    if (name.size() > digits && IsDateStamp(std::string_view(name).substr(name.size() - digits))) {
      name.resize(name.size() - digits);
      if (name.back() == '_' && name.size() > 1) name.pop_back();
      return name;
    }
  }
  const size_t under = name.find('_');
  if (under != std::string::npos && under > 0) name.resize(under);
  return name;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file name as UTF-8 text: valid sequences as they are, other bytes as U+FFFD.
std::string Utf8Name(const std::string& bytes) {
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n > 0 && i + n <= bytes.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 2;
    if (ok) {
      out.append(bytes, i, n);
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

// ---- Rows ---------------------------------------------------------------------

struct Cell {
  uint32_t begin = 0, size = 0;
  uint64_t generation = 0;
};

struct Row {
  int64_t time = 0;
  const FileInfo* file = nullptr;
  uint64_t line = 0;
  uint64_t generation = 0;
  std::string values;       // the texts of the cells, one after another
  std::vector<Cell> cells;  // by column of the table

  bool Has(size_t column) const { return cells[column].generation == generation; }
  std::string_view Get(size_t column) const {
    const Cell& c = cells[column];
    return c.generation == generation ? std::string_view(values).substr(c.begin, c.size)
                                      : std::string_view();
  }
};

bool SameValues(const Row& a, const Row& b) {
  for (size_t i = 0; i < a.cells.size(); ++i) {
    if (a.Get(i) != b.Get(i)) return false;
  }
  return true;
}

// The columns of the whole table.
struct TableColumns {
  std::vector<Column> all;
  std::unordered_map<std::string, size_t> index;  // by label
  std::vector<const Mode*> modes;                  // of each, or nullptr
  std::vector<std::string> labels;                 // in the chosen names
  std::vector<std::string> longNames, longUnits;   // for the long form
};

// What a file open for reading needs: the 1 MiB line buffer and a
// converter. A file that is done gives them back for the next one.
struct Reading {
  LineReader reader;
  Cp932ToUtf8 converter;
};

class ReadingPool {
 public:
  std::unique_ptr<Reading> Take() {
    if (free_.empty()) return std::make_unique<Reading>();
    std::unique_ptr<Reading> r = std::move(free_.back());
    free_.pop_back();
    return r;
  }
  void Give(std::unique_ptr<Reading> r) {
    r->reader.Close();
    free_.push_back(std::move(r));
  }

 private:
  std::vector<std::unique_ptr<Reading>> free_;
};

// The rows of one file, in time order.
class Cursor {
 public:
  Cursor(const FileInfo& file, const TableColumns& columns, ReadingPool& pool, size_t slot = 0)
      : file_(file), columns_(columns), slot_(slot), pool_(pool), reading_(pool.Take()),
        reader_(reading_->reader), converter_(reading_->converter) {}
  ~Cursor() { pool_.Give(std::move(reading_)); }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Where the merge keeps it.
  size_t Slot() const { return slot_; }

  // Opens the file and reads its first row. Returns false after a message.
  bool Open() {
    if (!reader_.Open(file_.path)) {
      return Fail(file_.path, 0, Say("cannot be opened: {1}", {SystemReason(errno)}));
    }
    row_.cells.assign(columns_.all.size(), Cell{});
    row_.file = &file_;
    if (!file_.ascending) {
      // Times that go back: the file is read whole and its rows sorted.
      for (;;) {
        Row r;
        r.file = &file_;
        r.cells.assign(columns_.all.size(), Cell{});
        r.generation = 1;
        if (!ReadRow(&r)) return false;
        if (done_) break;
        rows_.push_back(std::move(r));
      }
      std::stable_sort(rows_.begin(), rows_.end(),
                       [](const Row& a, const Row& b) { return a.time < b.time; });
      std::reverse(rows_.begin(), rows_.end());
      done_ = false;
    }
    return Advance();
  }

  // The row in hand, until Done.
  Row& Current() { return row_; }
  const Row& Current() const { return row_; }
  bool Done() const { return done_; }

  // Reads the next row. Returns false after a message.
  bool Advance() {
    if (!file_.ascending) {
      if (rows_.empty()) {
        done_ = true;
        return true;
      }
      std::swap(row_, rows_.back());
      rows_.pop_back();
      return true;
    }
    ++row_.generation;
    if (!ReadRow(&row_)) return false;
    if (done_) return true;
    if (row_.time < lastTime_) {
      // The first pass found the times ascending.
      return Fail(file_.path, row_.line,
                  Tr("the file changed while it was exported (a time goes back)"));
    }
    lastTime_ = row_.time;
    return true;
  }

 private:
  bool ReadRow(Row* row) {
    const char* line;
    size_t size;
    LineReader::Result r;
    while ((r = reader_.Next(&line, &size)) == LineReader::kLine) {
      const uint64_t number = reader_.LineNumber();
      if (number <= kIntroLines) {
        introHeader_ = introHeader_ || IsHeaderLine(line, size);
        continue;
      }
      if (IsHeaderLine(line, size)) {
        if (afterHeader_) {
          if (!StartSection(number - 1, "")) return false;
          inSection_ = true;
        }
        header_.assign(line, size);
        afterHeader_ = true;
        continue;
      }
      const bool dataShape = HasDataLineShape(line, size);
      if (afterHeader_) {
        afterHeader_ = false;
        if (!StartSection(number, dataShape ? std::string() : std::string(line, size))) {
          return false;
        }
        inSection_ = true;
        if (!dataShape) continue;  // the unit line
      }
      if (size == 0) continue;
      if (!dataShape) {
        if (!inSection_) continue;  // the title and memo lines
        return Fail(file_.path, number, Tr("neither a header, a unit nor a data line"));
      }
      if (!inSection_) {
        return Fail(file_.path, number, Tr("a data line before any 'date,time' header line"));
      }
      return DataLine(number, line, size, row);
    }
    if (r == LineReader::kReadError) {
      return Fail(file_.path, reader_.LineNumber() + 1,
                  Say("read error: {1}", {SystemReason(errno)}));
    }
    if (r == LineReader::kTooLong) {
      return Fail(file_.path, reader_.LineNumber() + 1, Tr("the line is longer than 1 MiB"));
    }
    if (afterHeader_) {
      afterHeader_ = false;
      if (!StartSection(reader_.LineNumber(), "")) return false;
      inSection_ = true;
    }
    if (!inSection_) {
      return Fail(file_.path, reader_.LineNumber(),
                  introHeader_ ? Tr("no 'date,time' header line in the file (lines 1 to 7 are "
                                    "the title and the six memo lines, never a header line)")
                               : Tr("no 'date,time' header line in the file"));
    }
    reader_.Close();
    done_ = true;
    return true;
  }

  bool StartSection(uint64_t number, const std::string& units) {
    std::string clash;
    switch (ParseSection(converter_, header_, units, &section_, &clash)) {
      case SectionResult::kOk: break;
      case SectionResult::kNotText:
        return Fail(file_.path, number, Tr("the header or unit line is not code page 932 text"));
      case SectionResult::kSameLabel:
        return Fail(file_.path, number, Say("two columns of the section are named '{1}'", {clash}));
    }
    fieldColumn_.clear();
    for (const Column& c : section_) {
      auto it = columns_.index.find(c.label);
      if (it == columns_.index.end()) {
        return Fail(file_.path, number, Tr("the file changed while it was exported (a new column)"));
      }
      fieldColumn_.push_back(it->second);
    }
    return true;
  }

  bool DataLine(uint64_t number, const char* line, size_t size, Row* row) {
    if ((size > 19 && line[19] != ',') || !analysis::ParseLineTime(line, &row->time)) {
      return Fail(file_.path, number, Tr("the date or time cannot be read"));
    }
    row->line = number;
    row->file = &file_;
    row->values.clear();
    const char* p = line + 19;
    const char* end = line + size;
    size_t field = 0;
    while (p < end) {
      ++p;  // the comma
      const char* next = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
      if (next == nullptr) next = end;
      if (field >= fieldColumn_.size()) {
        return Fail(file_.path, number, Tr("the data line has more fields than its header line"));
      }
      Cell& cell = row->cells[fieldColumn_[field]];
      cell.begin = static_cast<uint32_t>(row->values.size());
      if (!AppendValue(converter_, p, static_cast<size_t>(next - p), &row->values)) {
        return Fail(file_.path, number, Tr("a field is not code page 932 text"));
      }
      cell.size = static_cast<uint32_t>(row->values.size() - cell.begin);
      cell.generation = row->generation;
      p = next;
      ++field;
    }
    return true;
  }

  const FileInfo& file_;
  const TableColumns& columns_;
  const size_t slot_;
  ReadingPool& pool_;
  std::unique_ptr<Reading> reading_;
  LineReader& reader_;
  Cp932ToUtf8& converter_;
  Row row_;
  std::vector<Row> rows_;  // of a file read whole, the last first
  int64_t lastTime_ = std::numeric_limits<int64_t>::min();
  bool done_ = false;
  bool inSection_ = false, afterHeader_ = false, introHeader_ = false;
  std::string header_;
  std::vector<Column> section_;
  std::vector<size_t> fieldColumn_;
};

// ---- Writers ------------------------------------------------------------------

// What the rows go to: begins with the stations and columns known, takes
// each station's rows in time order.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool Begin() = 0;
  virtual bool BeginStation(const std::vector<const FileInfo*>& files, int64_t step) = 0;
  virtual bool Take(const Row& row) = 0;
  virtual bool EndStation() = 0;
  virtual bool End() = 0;
};

// Output through a buffer to a file descriptor.
class Writer {
 public:
  Writer(int fd, const std::string& outPath) : fd_(fd), outPath_(outPath) {
    out_.reserve(kWriteBuffer + 65536);
  }
  std::string& Text() { return out_; }
  void Discard(bool discard) { discard_ = discard; }
  bool MaybeFlush() { return out_.size() < kWriteBuffer || Flush(); }
  bool Flush() {
    if (discard_) {
      out_.clear();
      return true;
    }
    size_t done = 0;
    while (done < out_.size()) {
      ssize_t n = write(fd_, out_.data() + done, out_.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        out_.clear();
        return Tell((outPath_.empty() ? Tr("standard output") : outPath_) + ": " +
                    SystemReason(errno));
      }
      done += static_cast<size_t>(n);
    }
    out_.clear();
    return true;
  }

 private:
  int fd_;
  std::string outPath_;
  std::string out_;
  bool discard_ = false;
};

bool SkippedTime(const Row& row, const TableOptions& options) {
  return Fail(row.file->path, row.line,
              Say("{1} does not exist in {2} (a daylight-saving change skips it); if the "
                  "logger's clock keeps no daylight saving, give its offset, for example --tz "
                  "+01:00",
                  {IsoOf(row.time), options.zone}));
}

class CsvSink : public Sink {
 public:
  CsvSink(const TableOptions& options, const TableColumns& columns, Writer& writer,
          analysis::TimeWriter& times)
      : options_(options), columns_(columns), w_(writer), times_(times),
        lineEnd_(options.crlf ? "\r\n" : "\n") {}

  bool Begin() override {
    std::string& out = w_.Text();
    if (options_.bom) out.append("\xEF\xBB\xBF");
    out.append(options_.source ? "station,memo1,source,time" : "station,memo1,time");
    if (options_.longForm) {
      out.append(",column,unit,value");
    } else {
      for (const std::string& label : columns_.labels) {
        out.push_back(',');
        AppendCsvText(label.data(), label.size(), &out);
      }
    }
    out.append(lineEnd_);
    return w_.Flush();
  }
  bool BeginStation(const std::vector<const FileInfo*>&, int64_t) override { return true; }
  bool Take(const Row& row) override {
    std::string& out = w_.Text();
    if (options_.longForm) {
      time_.clear();
      if (!times_.Append(row.time, &time_)) return SkippedTime(row, options_);
      for (size_t i = 0; i < row.cells.size(); ++i) {
        if (!row.Has(i)) continue;
        out.append(row.file->prefix);
        out.append(time_);
        out.push_back(',');
        out.append(columns_.longNames[i]);
        out.push_back(',');
        out.append(columns_.longUnits[i]);
        out.push_back(',');
        out.append(row.Get(i));
        out.append(lineEnd_);
      }
      return w_.MaybeFlush();
    }
    out.append(row.file->prefix);
    if (!times_.Append(row.time, &out)) return SkippedTime(row, options_);
    for (size_t i = 0; i < row.cells.size(); ++i) {
      out.push_back(',');
      if (row.Has(i)) out.append(row.Get(i));
    }
    out.append(lineEnd_);
    return w_.MaybeFlush();
  }
  bool EndStation() override { return true; }
  bool End() override { return w_.Flush(); }

 private:
  const TableOptions& options_;
  const TableColumns& columns_;
  Writer& w_;
  analysis::TimeWriter& times_;
  const char* lineEnd_;
  std::string time_;
};

class SummarySink : public Sink {
 public:
  SummarySink(const TableOptions& options, const TableColumns& columns, Writer& writer,
              analysis::TimeWriter& times)
      : options_(options), w_(writer), times_(times), lineEnd_(options.crlf ? "\r\n" : "\n"),
        summary_(options.interval, SummaryColumns(columns), options.shares,
                 options.names == Names::kKey ? '_' : ' ') {
    values_.resize(columns.all.size());
  }

  static std::vector<analysis::SummaryColumn> SummaryColumns(const TableColumns& columns) {
    std::vector<analysis::SummaryColumn> out(columns.all.size());
    for (size_t i = 0; i < out.size(); ++i) {
      out[i].label = columns.labels[i];
      const Mode* m = columns.modes[i];
      if (m == nullptr) continue;
      out[i].known = true;
      out[i].kind = m->kind;
      out[i].value = m->value;
      if (m->pairedWith >= 0) {
        // The maximum it belongs to: the nearest column before it of that mode.
        for (size_t k = i; k-- > 0;) {
          if (columns.modes[k] != nullptr && columns.modes[k]->mode == m->pairedWith) {
            out[i].paired = static_cast<int>(k);
            break;
          }
        }
        if (out[i].paired < 0) out[i].kind = Kind::kMaximum;  // alone: its own rule
      }
    }
    return out;
  }

  bool Begin() override {
    std::string& out = w_.Text();
    if (options_.bom) out.append("\xEF\xBB\xBF");
    out.append("station,memo1,time");
    for (const std::string& name : summary_.Header()) {
      out.push_back(',');
      AppendCsvText(name.data(), name.size(), &out);
    }
    out.append(lineEnd_);
    emit_ = [this](int64_t label, const std::vector<std::string>& cells) {
      std::string& text = w_.Text();
      const size_t mark = text.size();
      text.append(prefix_);
      if (!times_.Append(label, &text)) {
        // An interval without rows that the zone's clock skips (a logger
        // that keeps daylight saving) is no interval of that clock.
        if (cells.front() == "0") {
          text.resize(mark);
          return true;
        }
        return Tell(Say("station {1}: the interval beginning or ending at {2} does not exist "
                        "in {3} (a daylight-saving change skips it); give the logger's offset, "
                        "for example --tz +01:00",
                        {station_, IsoOf(label), options_.zone}));
      }
      for (const std::string& c : cells) {
        text.push_back(',');
        text.append(c);
      }
      text.append(lineEnd_);
      return w_.MaybeFlush();
    };
    return w_.Flush();
  }
  bool BeginStation(const std::vector<const FileInfo*>& files, int64_t step) override {
    prefix_ = files.front()->prefix;
    station_ = files.front()->stem;
    summary_.BeginStation(step);
    return true;
  }
  bool Take(const Row& row) override {
    for (size_t i = 0; i < values_.size(); ++i) values_[i] = row.Get(i);
    return summary_.Add(row.time, values_.data(), emit_);
  }
  bool EndStation() override { return summary_.Finish(emit_); }
  bool End() override { return w_.Flush(); }

 private:
  const TableOptions& options_;
  Writer& w_;
  analysis::TimeWriter& times_;
  const char* lineEnd_;
  analysis::Summary summary_;
  analysis::Summary::Emit emit_;
  std::vector<std::string_view> values_;
  std::string prefix_, station_;
};

// ---- NetCDF -------------------------------------------------------------------

// The six memo lines of a file (lines 2 to 7), UTF-8, control bytes as \xNN.
std::vector<std::string> MemosOf(const std::string& path) {
  std::vector<std::string> memos(6);
  LineReader reader;
  Cp932ToUtf8 converter;
  if (!reader.Open(path)) return memos;
  const char* line;
  size_t size;
  while (reader.Next(&line, &size) == LineReader::kLine && reader.LineNumber() <= kIntroLines) {
    if (reader.LineNumber() < 2) continue;
    std::string memo;
    converter.AppendReplacing(line, size, &memo);
    memos[reader.LineNumber() - 2] = WithoutControls(memo);
  }
  return memos;
}

// The rows to a program of its own.
class StreamSink : public Sink {
 public:
  StreamSink(RowStream& stream, const TableColumns& columns) : stream_(stream), columns_(columns) {
    values_.resize(columns.all.size());
  }
  bool Begin() override {
    std::vector<StreamColumn> list(columns_.all.size());
    for (size_t i = 0; i < list.size(); ++i) {
      const Column& c = columns_.all[i];
      const Mode* m = columns_.modes[i];
      list[i].label = columns_.labels[i];
      list[i].name = c.name + (c.repeat > 1 ? " #" + std::to_string(c.repeat) : "");
      list[i].unit = m != nullptr ? m->unit : c.unit;
      list[i].mode = m;
    }
    return stream_.Begin(list);
  }
  bool BeginStation(const std::vector<const FileInfo*>& files, int64_t step) override {
    StreamStation station;
    station.name = Utf8Name(files.front()->stem);
    const std::vector<std::string> memos = MemosOf(files.front()->path);
    for (int k = 0; k < 6; ++k) station.memos[k] = memos[k];
    station.step = step;
    bool any = false;
    for (const FileInfo* f : files) {
      StreamFile s;
      s.path = Utf8Name(f->path);
      s.rows = f->rows;
      if (f->first != kNoTime) {
        s.first = f->first;
        s.last = f->last;
        if (!any || f->first < station.first) station.first = f->first;
        if (!any || f->last > station.last) station.last = f->last;
        any = true;
      } else {
        s.first = 1;
        s.last = 0;
      }
      s.backCount = f->backCount;
      s.backLine = f->backLine;
      s.backFrom = f->backFrom;
      s.backTo = f->backTo;
      station.files.push_back(std::move(s));
    }
    return stream_.BeginStation(station);
  }
  bool Take(const Row& row) override {
    for (size_t i = 0; i < values_.size(); ++i) values_[i] = row.Get(i);
    return stream_.Row(row.time, values_.data());
  }
  bool EndStation() override { return stream_.EndStation(); }
  bool End() override { return true; }

 private:
  RowStream& stream_;
  const TableColumns& columns_;
  std::vector<std::string_view> values_;
};

class NetcdfSink : public Sink {
 public:
  NetcdfSink(const TableOptions& options, const TableColumns& keys, analysis::TimeWriter& times,
             const std::string& path, const std::vector<std::vector<const FileInfo*>>& stations,
             const std::vector<FileInfo>& files)
      : options_(options), columns_(keys), times_(times), path_(path), stations_(stations),
        files_(files) {
    values_.resize(keys.all.size());
  }

  bool Begin() override {
    std::vector<std::string> ids;
    for (const auto& s : stations_) ids.push_back(Utf8Name(s.front()->stem));
    std::vector<analysis::NcVariable> variables;
    std::unordered_set<std::string> taken = {"time", "station", "obs"};
    for (size_t i = 0; i < columns_.all.size(); ++i) {
      const Column& c = columns_.all[i];
      const Mode* m = columns_.modes[i];
      analysis::NcVariable v;
      v.name = columns_.labels[i];
      if (v.name[0] >= '0' && v.name[0] <= '9') v.name = "column_" + v.name;
      while (!taken.insert(v.name).second) v.name = "column_" + v.name;
      const std::string ja = c.name + (c.repeat > 1 ? " #" + std::to_string(c.repeat) : "");
      if (m != nullptr) {
        v.mode = m->mode;
        const std::string repeat = c.repeat > 1 ? " #" + std::to_string(c.repeat) : "";
        v.attributes = {{"long_name", m->en + repeat},
                        {"long_name_ja", ja},
                        {"standard_name", m->standardName},
                        {"units", m->cfUnits},
                        {"unit_label", m->unit},
                        {"kind", analysis::KindName(m->kind)}};
        if (m->value == analysis::Value::kCompass) {
          v.attributes.push_back(
              {"comment", "the compass point as degrees clockwise from north: NNE 22.5 .. N 360; "
                          "0 is calm"});
        } else if (m->value == analysis::Value::kTimeOfDay) {
          v.attributes.push_back(
              {"comment", "the time of day of the maximum as seconds after midnight (hh:mm:ss "
                          "in the CSV files)"});
        }
      } else {
        v.attributes = {{"long_name", ja}, {"long_name_ja", ja}, {"units", c.unit}};
      }
      variables.push_back(std::move(v));
    }
    std::vector<std::pair<std::string, std::string>> globals = {
        {"Conventions", "CF-1.8"},
        {"featureType", "timeSeries"},
        {"title", "data-logger recordings"},
        {"source", "ravelo export of CSV files written by the Ravelo library"},
        {"history", options_.commandLine}};
    for (size_t s = 0; s < stations_.size(); ++s) {
      const std::string prefix = stations_.size() > 1 ? "station_" + std::to_string(s + 1) + "_" : "";
      const std::vector<std::string> memos = MemosOf(stations_[s].front()->path);
      for (int k = 0; k < 6; ++k) {
        globals.push_back({prefix + "memo_" + std::to_string(k + 1), memos[k]});
      }
    }
    std::string sources;
    for (const FileInfo& f : files_) sources += (sources.empty() ? "" : "\n") + Utf8Name(f.path);
    globals.push_back({"source_files", sources});
    const std::string units = "seconds since 1970-01-01 00:00:00";
    const std::string comment =
        times_.HasZone() ? "UTC, from the logger's clock in " + options_.zone
                         : "the logger's own clock; no time zone is known (ravelo export --tz "
                           "ZONE gives UTC)";
    std::string error;
    if (!writer_.Create(path_, ids, variables, globals, units, comment, &error)) {
      return Tell(options_.outPath + ": " + error);
    }
    return true;
  }
  bool BeginStation(const std::vector<const FileInfo*>&, int64_t) override {
    std::string error;
    if (!writer_.BeginStation(station_++, &error)) return Tell(options_.outPath + ": " + error);
    return true;
  }
  bool Take(const Row& row) override {
    for (size_t i = 0; i < values_.size(); ++i) {
      const std::string_view text = row.Get(i);
      if (text.empty()) {
        values_[i] = std::nan("");
        continue;
      }
      const Mode* m = columns_.modes[i];
      const analysis::Value kind = m != nullptr ? m->value : analysis::Value::kNumber;
      bool ok = true;
      if (kind == analysis::Value::kCompass) {
        values_[i] = analysis::CompassDegrees(text);
        ok = values_[i] >= 0;
      } else if (kind == analysis::Value::kTimeOfDay) {
        int h, mi, s;
        char end;
        const std::string t(text);
        ok = std::sscanf(t.c_str(), "%d:%d:%d%c", &h, &mi, &s, &end) == 3;
        values_[i] = h * 3600.0 + mi * 60.0 + s;
      } else {
        const char* end = text.data() + text.size();
        const auto r = std::from_chars(text.data(), end, values_[i], std::chars_format::fixed);
        ok = r.ec == std::errc() && r.ptr == end;
      }
      if (!ok) {
        return Fail(row.file->path, row.line,
                    Say("'{1}' in the column '{2}' is no number; NetCDF holds numbers only",
                        {std::string(text), columns_.all[i].label}));
      }
    }
    int64_t time;
    if (!times_.ToUtc(row.time, &time)) return SkippedTime(row, options_);
    std::string error;
    if (!writer_.Append(time, values_.data(), &error)) return Tell(options_.outPath + ": " + error);
    return true;
  }
  bool EndStation() override { return true; }
  bool End() override {
    std::string error;
    if (!writer_.Close(&error)) return Tell(options_.outPath + ": " + error);
    return true;
  }

 private:
  const TableOptions& options_;
  const TableColumns& columns_;
  analysis::TimeWriter& times_;
  std::string path_;
  const std::vector<std::vector<const FileInfo*>>& stations_;
  const std::vector<FileInfo>& files_;
  analysis::NetcdfWriter writer_;
  std::vector<double> values_;
  size_t station_ = 0;
};

// ---- Names --------------------------------------------------------------------

// An identifier of ASCII letters, digits and '_' from any text.
std::string KeyOf(const std::string& text) {
  std::string key;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      key.push_back(static_cast<char>(c));
    } else if (c >= 'A' && c <= 'Z') {
      key.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (!key.empty() && key.back() != '_') {
      key.push_back('_');
    }
  }
  while (!key.empty() && key.back() == '_') key.pop_back();
  return key.empty() ? "column" : key;
}

// The labels of the columns in the chosen names. Returns false after a
// message when two columns would get one label.
bool NameColumns(Names names, TableColumns* columns) {
  const size_t n = columns->all.size();
  columns->labels.resize(n);
  columns->longNames.resize(n);
  columns->longUnits.resize(n);
  columns->modes.resize(n);
  std::unordered_map<std::string, size_t> seen;
  for (size_t i = 0; i < n; ++i) {
    const Column& c = columns->all[i];
    const Mode* m = analysis::FindColumn(c.name, c.unit);
    columns->modes[i] = m;
    const std::string unit = m != nullptr ? m->unit : c.unit;
    const std::string repeat = c.repeat > 1 ? " #" + std::to_string(c.repeat) : "";
    std::string name, label;
    switch (names) {
      case Names::kJa:
        name = c.name + repeat;
        label = (unit.empty() ? c.name : c.name + " [" + unit + "]") + repeat;
        break;
      case Names::kEn: {
        const std::string en = m != nullptr ? m->en : c.name;
        name = en + repeat;
        label = (unit.empty() ? en : en + " [" + unit + "]") + repeat;
        break;
      }
      case Names::kKey:
        name = (m != nullptr ? std::string(m->key) : KeyOf(c.name)) +
               (c.repeat > 1 ? "_" + std::to_string(c.repeat) : "");
        // A column of no mode keeps its unit in its key, as it keeps it in its label.
        label = m != nullptr || c.unit.empty() ? name : KeyOf(c.name + " " + c.unit) +
                                                           (c.repeat > 1 ? "_" + std::to_string(c.repeat) : "");
        break;
    }
    auto [it, fresh] = seen.emplace(label, i);
    if (!fresh) {
      return Tell(Say("the columns '{1}' and '{2}' would both be named '{3}'; choose other --names",
                      {columns->all[it->second].label, c.label, label}));
    }
    columns->labels[i] = label;
    std::string text;
    AppendCsvText(name.data(), name.size(), &text);
    columns->longNames[i] = std::move(text);
    text.clear();
    AppendCsvText(unit.data(), unit.size(), &text);
    columns->longUnits[i] = std::move(text);
  }
  return true;
}

// ---- The first pass -----------------------------------------------------------

class Planner {
 public:
  explicit Planner(TableColumns* columns) : columns_(columns) {}

  // Reads a file for its columns, memo 1 and times. A file it cannot read
  // adds nothing; the second pass reports it.
  void Read(FileInfo* file) {
    std::vector<Column> section;
    if (!reader_.Open(file->path)) return;
    const char* line;
    size_t size;
    std::string header;
    bool afterHeader = false, inSection = false;
    int64_t previous = kNoTime;
    while (reader_.Next(&line, &size) == LineReader::kLine) {
      const uint64_t number = reader_.LineNumber();
      if (number <= kIntroLines) {
        if (number == 2) converter_.AppendReplacing(line, size, &file->memo1);
        continue;
      }
      if (IsHeaderLine(line, size)) {
        if (afterHeader) AddColumns(header, "", &section);
        header.assign(line, size);
        afterHeader = true;
        inSection = true;
        continue;
      }
      const bool dataShape = HasDataLineShape(line, size);
      if (afterHeader) {
        afterHeader = false;
        AddColumns(header, dataShape ? std::string() : std::string(line, size), &section);
        if (!dataShape) continue;
      }
      int64_t t;
      if (!inSection || !dataShape || !analysis::ParseLineTime(line, &t)) continue;
      ++file->rows;
      if (previous == kNoTime) {
        file->first = t;
      } else if (t < previous) {
        file->ascending = false;
        if (file->backCount++ == 0) {
          file->backLine = reader_.LineNumber();
          file->backFrom = previous;
          file->backTo = t;
        }
      } else if (t > previous) {
        file->CountStep(t - previous);
      }
      if (file->first > t) file->first = t;
      if (file->last == kNoTime || file->last < t) file->last = t;
      previous = t;
    }
    if (afterHeader) AddColumns(header, "", &section);
    reader_.Close();
  }

 private:
  void AddColumns(const std::string& header, const std::string& units, std::vector<Column>* section) {
    std::string clash;
    if (ParseSection(converter_, header, units, section, &clash) != SectionResult::kOk) return;
    for (Column& c : *section) {
      if (columns_->index.try_emplace(c.label, columns_->all.size()).second) {
        columns_->all.push_back(c);
      }
    }
  }

  TableColumns* columns_;
  LineReader reader_;
  Cp932ToUtf8 converter_;
};

// ---- Metadata -----------------------------------------------------------------

bool WriteMetadata(const TableOptions& options, const TableColumns& columns,
                   const std::vector<std::vector<const FileInfo*>>& stations,
                   const std::vector<int64_t>& steps) {
  using nlohmann::ordered_json;
  ordered_json doc;
  doc["time"] = {{"zone", options.zone.empty() ? ordered_json(nullptr) : ordered_json(options.zone)},
                 {"utc", options.utc},
                 {"clock", options.zone.empty() ? "the logger's own clock; no time zone is known"
                                                 : "the logger's clock in the zone given"}};
  if (options.every) {
    static const char* kEvery[] = {"10min", "1h", "1d", "1mo"};
    char dayStart[8];
    std::snprintf(dayStart, sizeof dayStart, "%02d:%02d", options.interval.dayStart / 3600,
                  options.interval.dayStart / 60 % 60);
    doc["every"] = {{"interval", kEvery[static_cast<int>(options.interval.every)]},
                    {"label", options.interval.labelEnd ? "end" : "start"},
                    {"dayStart", dayStart}};
  }
  ordered_json stationList = ordered_json::array();
  for (size_t s = 0; s < stations.size(); ++s) {
    ordered_json files = ordered_json::array();
    for (const FileInfo* f : stations[s]) files.push_back(Utf8Name(f->path));
    stationList.push_back({{"station", Utf8Name(stations[s].front()->stem)},
                           {"memo1", stations[s].front()->memo1},
                           {"step", steps[s] > 0 ? ordered_json(steps[s]) : ordered_json(nullptr)},
                           {"files", files}});
  }
  doc["stations"] = stationList;
  ordered_json list = ordered_json::array();
  for (size_t i = 0; i < columns.all.size(); ++i) {
    const Column& c = columns.all[i];
    const Mode* m = columns.modes[i];
    ordered_json entry = {{"number", i + 1}, {"column", columns.labels[i]}};
    if (m != nullptr) {
      entry["mode"] = m->mode;
      entry["ja"] = m->ja;
      entry["en"] = m->en;
      entry["key"] = m->key;
      entry["unit"] = m->unit;
      entry["kind"] = analysis::KindName(m->kind);
    } else {
      entry["mode"] = nullptr;
      entry["ja"] = c.name;
      entry["en"] = nullptr;
      entry["key"] = nullptr;
      entry["unit"] = c.unit;
      entry["kind"] = nullptr;
    }
    if (c.repeat > 1) entry["repeat"] = c.repeat;
    list.push_back(entry);
  }
  doc["columns"] = list;
  const std::string part = options.metadataPath + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    out.close();
    if (!out) {
      std::remove(part.c_str());
      return Tell(options.metadataPath + ": " + Tr("cannot be written"));
    }
  }
  if (std::rename(part.c_str(), options.metadataPath.c_str()) != 0) {
    const std::string why = SystemReason(errno);
    std::remove(part.c_str());
    return Tell(options.metadataPath + ": " + why);
  }
  return true;
}

// The step of a station: the difference between consecutive times met most.
int64_t StepOf(const std::vector<const FileInfo*>& files) {
  std::unordered_map<int64_t, int64_t> steps;
  for (const FileInfo* f : files) {
    for (int i = 0; i < FileInfo::kSteps; ++i) {
      if (f->stepCount[i] > 0) steps[f->step[i]] += f->stepCount[i];
    }
  }
  int64_t best = 0, bestCount = 0;
  for (const auto& [step, count] : steps) {
    if (count > bestCount || (count == bestCount && step < best)) {
      best = step;
      bestCount = count;
    }
  }
  return best;
}

}  // namespace

bool WriteTable(const TableOptions& options, const std::vector<std::string>& paths, int outFd,
                bool checkFirst, const std::string& netcdfPath) {
  if (!options.command.empty()) messagePrefix = options.command;
  analysis::TimeWriter times;
  if (times.Configure(options.zone, options.utc) != analysis::ZoneResult::kOk) {
    return Tell(options.zone);  // checked with the command line already
  }

  // Pass 1.
  TableColumns columns;
  std::vector<FileInfo> files(paths.size());
  {
    Planner planner(&columns);
    for (size_t i = 0; i < paths.size(); ++i) {
      FileInfo& f = files[i];
      f.path = paths[i];
      f.index = i;
      f.stem = StemOf(paths[i]);
      f.name = BaseName(paths[i]);
      planner.Read(&f);
      std::string memo = WithoutControls(f.memo1);
      const std::string stem = Utf8Name(f.stem), name = Utf8Name(f.name);
      AppendCsvText(stem.data(), stem.size(), &f.prefix);
      f.prefix.push_back(',');
      AppendCsvText(memo.data(), memo.size(), &f.prefix);
      f.prefix.push_back(',');
      if (options.source) {
        AppendCsvText(name.data(), name.size(), &f.prefix);
        f.prefix.push_back(',');
      }
    }
  }
  if (!NameColumns(options.names, &columns)) return false;

  // Station by station; a station's files by their first times.
  std::vector<const FileInfo*> order;
  for (const FileInfo& f : files) order.push_back(&f);
  std::sort(order.begin(), order.end(), [](const FileInfo* a, const FileInfo* b) {
    if (a->stem != b->stem) return a->stem < b->stem;
    if (a->first != b->first) return a->first < b->first;
    return a->index < b->index;
  });
  std::vector<std::vector<const FileInfo*>> stations;
  for (const FileInfo* f : order) {
    if (stations.empty() || stations.back().front()->stem != f->stem) stations.emplace_back();
    stations.back().push_back(f);
  }
  std::vector<int64_t> steps;
  for (const auto& s : stations) steps.push_back(StepOf(s));

  ReadingPool pool;  // outlives every cursor

  // What stands first is read through once before anything is written.
  if (checkFirst && !order.empty()) {
    Cursor cursor(*order.front(), columns, pool);
    if (!cursor.Open()) return false;
    while (!cursor.Done()) {
      if (!cursor.Advance()) return false;
    }
  }

  Writer writer(outFd, options.outPath);
  std::unique_ptr<Sink> sink;
  TableColumns keys;
  if (options.stream != nullptr) {
    sink = std::make_unique<StreamSink>(*options.stream, columns);
  } else if (options.netcdf) {
    keys = columns;
    if (!NameColumns(Names::kKey, &keys)) return false;
    sink = std::make_unique<NetcdfSink>(options, keys, times, netcdfPath, stations, files);
  } else if (options.every) {
    sink = std::make_unique<SummarySink>(options, columns, writer, times);
  } else {
    sink = std::make_unique<CsvSink>(options, columns, writer, times);
  }
  if (!sink->Begin()) return false;

  uint64_t resolved = 0;
  for (size_t s = 0; s < stations.size(); ++s) {
    const std::vector<const FileInfo*>& group = stations[s];
    if (!sink->BeginStation(group, steps[s])) return false;
    // The open files, the one with the earliest row on top (ties: the file
    // given first).
    auto later = [](const Cursor* a, const Cursor* b) {
      const Row& x = a->Current();
      const Row& y = b->Current();
      return x.time != y.time ? x.time > y.time : x.file->index > y.file->index;
    };
    std::priority_queue<Cursor*, std::vector<Cursor*>, decltype(later)> open(later);
    std::vector<std::unique_ptr<Cursor>> cursors(group.size());
    Row pending;
    pending.cells.assign(columns.all.size(), Cell{});
    bool havePending = false;
    // After a failure the rows before it are written (to standard output they
    // cannot be taken back anyway; a file -o is left as it was).
    auto failed = [&]() {
      if (havePending) sink->Take(pending);
      writer.Flush();
      return false;
    };
    size_t next = 0;
    for (;;) {
      while (next < group.size() &&
             (open.empty() || group[next]->first <= open.top()->Current().time)) {
        cursors[next] = std::make_unique<Cursor>(*group[next], columns, pool, next);
        Cursor* c = cursors[next].get();
        if (!c->Open()) return failed();
        if (c->Done()) {
          cursors[next].reset();
        } else {
          open.push(c);
        }
        ++next;
      }
      if (open.empty()) break;
      Cursor* c = open.top();
      open.pop();
      Row& row = c->Current();
      if (havePending && pending.time == row.time) {
        if (!SameValues(pending, row) && options.stream != nullptr) {
          options.stream->Conflict(row.time, Utf8Name(pending.file->path), pending.line,
                                   Utf8Name(row.file->path), row.line);
        } else if (!SameValues(pending, row)) {
          if (options.onConflict == TableOptions::Conflict::kRefuse) {
            writer.Flush();  // the rows before this time
            return Tell(Say("station {1}, {2}: different values in {3} (line {4}) and {5} (line "
                            "{6}); --on-conflict first or --on-conflict last keeps one of them",
                            {Utf8Name(group.front()->stem), IsoOf(row.time), pending.file->path,
                             std::to_string(pending.line), row.file->path,
                             std::to_string(row.line)}));
          }
          ++resolved;
          const bool rowFirst = row.file->index < pending.file->index;
          if (rowFirst == (options.onConflict == TableOptions::Conflict::kFirst)) {
            std::swap(pending, row);
          }
        }
      } else {
        if (havePending && !sink->Take(pending)) return false;
        std::swap(pending, row);
        havePending = true;
      }
      if (!c->Advance()) return failed();
      if (!c->Done()) {
        open.push(c);
      } else {
        cursors[c->Slot()].reset();  // its read buffer goes now, not with the station
      }
    }
    if (havePending && !sink->Take(pending)) return false;
    if (!sink->EndStation()) return false;
  }
  if (!sink->End()) return false;
  if (resolved > 0) {
    const bool first = options.onConflict == TableOptions::Conflict::kFirst;
    const std::string count = std::to_string(resolved);
    Tell(first ? Say("{1} timestamp(s) held with different values resolved (--on-conflict "
                     "first: the value read first kept)",
                     {count})
               : Say("{1} timestamp(s) held with different values resolved (--on-conflict "
                     "last: the value read last kept)",
                     {count}));
  }
  if (!options.metadataPath.empty() && !WriteMetadata(options, columns, stations, steps)) return false;
  return true;
}

}  // namespace ravelo::cli
