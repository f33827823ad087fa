// ravelo info: what a logger file holds and the problems a conversion would
// meet, found by reading the file as the library reads it. Writes nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_common.h"
#include "common/logger_file.h"
#include "logger_layout.h"
#include "modes.h"
#include "text_utf8.h"

namespace ravelo::cli {
namespace {

// Holds pointers to static texts: the English name, which is empty for an undefined mode, and the
// plain unit.
struct ModeInfo {
  const char* name;
  const char* unit;
};

// The English name and plain unit of a recording mode; an empty name means
// not defined.
ModeInfo ModeOf(int mode) {
  // Mode 127 is answered before the lookup, so it is never reported as undefined. The walk counts
  // such records as skipped before ModeOf is ever called.
  if (mode == 127) return {N_("(skipped)"), ""};
  const analysis::Mode* m = analysis::FindMode(mode);
  // An unknown mode gives an empty name; RunInfo tests for that by the first byte.
  return m != nullptr ? ModeInfo{m->en, m->unit} : ModeInfo{"", ""};
}

// The record walk requires values in 1..17 for these four modes only.
bool IsWindDirection(int mode) { return mode == 21 || mode == 23 || mode == 26 || mode == 29; }

// The kind of a mode (the rule of export --every) as the text output names it.
const char* KindText(analysis::Kind kind) {
  // Returns N_-marked English; callers translate it with Tr when printing. The trailing return
  // covers any value outside the four cases.
  switch (kind) {
    case analysis::Kind::kInstantaneous: return N_("instantaneous");
    case analysis::Kind::kAccumulated: return N_("accumulated");
    case analysis::Kind::kDirection: return N_("direction");
    case analysis::Kind::kMaximum: return N_("maximum");
  }
  return "";
}

// Gives the space-separated form used in the text output; IsoStamp gives the same fields joined
// with a T for JSON. snprintf truncates rather than overflowing the 40-byte buffer.
std::string Stamp(const q38::Record& r) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", r.year, r.month, r.day, r.hour,
                r.minute, r.second);
  return text;
}

using TimeKey = std::tuple<int, int, int, int, int, int>;
// The tuple order (year, month, day, hour, minute, second) makes tuple comparison chronological.
// It drives the row count, the backward steps and the time range.
TimeKey KeyOf(const q38::Record& r) {
  return {r.year, r.month, r.day, r.hour, r.minute, r.second};
}

// Counts one kind of failing record and keeps the first one. firstIndex is its 1-based position
// among all records, mode 127 included.
struct RecordProblem {
  int code = 0;  // 19 or 20
  size_t count = 0;
  size_t firstIndex = 0;
  q38::Record first;
};

// A finding in English (for --json: programs read it) and as shown to the user.
struct Said {
  std::string english, shown;
};
// Builds the English and the shown form from the same text and arguments, so the JSON output and
// the text output report the same finding.
Said Both(const char* english, std::initializer_list<std::string> args = {}) {
  return {Format(english, args), Say(english, args)};
}

// One problem a conversion would meet. code: the result code a conversion
// gives for it, 0 where none applies; inText: the text output names the code
// before the message.
struct Problem {
  // A code of 0 is written as null in JSON. inText only decides whether the text output puts "code
  // N:" before the message. count appears only in JSON.
  int code = 0;
  bool inText = false;
  Said message;
  uint64_t count = 1;
};

// UTF-8 of code page 932 bytes; each byte that does not begin a code page
// 932 character becomes one U+FFFD.
std::string Utf8Of(Cp932ToUtf8& converter, const std::string& cp932) {
  // JSON needs valid UTF-8, so a memo's code page 932 bytes are converted here and undecodable
  // bytes are replaced.
  std::string out;
  converter.AppendReplacing(cp932.data(), cp932.size(), &out);
  return out;
}

// A memo text for the terminal: never a control byte as it stands.
std::string MemoForTerminal(const std::string& cp932) {
  // Used only for the text output; JSON converts memos with Utf8Of instead.
  return WithoutControls(Cp932ForTerminalOrEscaped(cp932));
}

std::string IsoStamp(const q38::Record& r) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", r.year, r.month, r.day,
                r.hour, r.minute, r.second);
  return text;
}

// Opens path for reading if it is a regular file; otherwise returns -1 and
// sets *why. A FIFO is opened without waiting for a writer.
int OpenRegularFile(const std::string& path, uint64_t* size, Said* why) {
  // O_NONBLOCK keeps open from waiting on a FIFO that has no writer. The type is then checked with
  // fstat on this descriptor, so the file checked is the very file read.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    // errno is read before close can change it; the same system text serves as both the English
    // and the shown form.
    why->english = why->shown = SystemReason(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  // Each kind of non-regular file gets its own message, and the file is closed without any read.
  if (!S_ISREG(st.st_mode)) {
    *why = S_ISDIR(st.st_mode)    ? Both("is a folder, not a logger file; only regular files are read")
           : S_ISFIFO(st.st_mode) ? Both("is a FIFO (named pipe), not a logger file; only regular "
                                         "files are read")
           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)
               ? Both("is a device, not a logger file; only regular files are read")
           : S_ISSOCK(st.st_mode) ? Both("is a socket, not a logger file; only regular files are read")
                                  : Both("is something other than a file, not a logger file; only "
                                         "regular files are read");
    close(fd);
    return -1;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

// JSON as written: two spaces of indent, valid UTF-8 (a byte of a file name
// that is none becomes U+FFFD).
void WriteJson(const nlohmann::ordered_json& json) {
  const std::string out =
      json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// Says on stderr why the file cannot be read and, for --json, writes the
// object {"path", "error"} that scripts read instead of the findings.
int CannotRead(const std::string& path, bool json, const Said& why) {
  // The message always goes to stderr. With --json, stdout gets only the path and the English
  // reason, none of the findings.
  std::fprintf(stderr, "ravelo info: %s: %s\n", WithoutControls(path).c_str(), why.shown.c_str());
  if (json) WriteJson({{"path", path}, {"error", why.english}});
  return kExitFailed;
}

// Pads by what Columns reports rather than by byte count. A text already as wide as asked, or
// wider, is returned whole and never cut.
std::string PadLeft(const std::string& text, size_t columns) {
  const size_t have = Columns(text);
  return have >= columns ? text : std::string(columns - have, ' ') + text;
}

std::string PadTo(const std::string& text, size_t columns) {
  const size_t have = Columns(text);
  return have >= columns ? text : text + std::string(columns - have, ' ');
}

// Reads the header, the memos and then the records in the order the library reads them, collecting
// findings along the way. A stage that cannot go on returns through finish, which reports what was
// found so far. Only problems make the exit code 1; notes never do.
int RunInfo(const Parsed& parsed) {
  // Only the first argument is read as the logger file.
  if (parsed.arguments.empty()) return UsageError("info", Tr("the logger file FILE.Q38 is missing"));
  const std::string& path = parsed.arguments.front();
  const bool json = parsed.Has("--json");

  uint64_t size = 0;
  Said why;
  const int fd = OpenRegularFile(path, &size, &why);
  if (fd < 0) return CannotRead(path, json, why);
  // FdCloser closes fd on every return, including the early returns through finish and readError.
  FdCloser closer{fd};
  // readError reads errno when it is called, so it must be called right after the failing read.
  auto readError = [&]() {
    const std::string reason = SystemReason(errno);
    return CannotRead(path, json, Both("read error: {1}", {reason}));
  };

  // What was found; printed at the end as text or as JSON.
  bool haveSizes = false, haveMemos = false;
  // haveSizes and haveMemos let JSON write null for the fields that were never reached when the
  // file ends too early.
  uint32_t dataEnd = 0, dataStart = 0;
  std::string memos[6];
  size_t recordCount = 0, skipped = 0, rows = 0, backwards = 0;
  // std::map keeps the (channel, mode) pairs sorted, so both outputs list them by channel and then
  // by mode.
  std::map<std::pair<int, int>, size_t> channelModes;  // (channel, mode) -> records
  std::set<std::tuple<int, int, int>> days;
  std::set<std::pair<int, int>> months;
  // The first record that is not skipped sets both haveLast and haveRange.
  bool haveLast = false, haveRange = false;
  // first and last are the first and last non-skipped records in file order, used by JSON.
  // earliest and latest are the smallest and largest times, used by the text output.
  q38::Record first, last, earliest, latest;
  std::vector<Problem> problems;   // each makes the exit code 1
  std::vector<Said> notes;         // worth knowing, converted all the same

  // Returns the exit code. In JSON every key is present in insertion order, with null for what was
  // not reached. In text mode, show has already printed the counts, so only notes and problems
  // follow.
  auto finish = [&]() {
    const int exitCode = problems.empty() ? kExitOk : kExitFailed;
    if (json) {
      using Json = nlohmann::ordered_json;
      Cp932ToUtf8 converter;
      Json out;
      out["path"] = path;
      out["size"] = size;
      // haveSizes is false only when the 10 header bytes could not be read.
      out["dataStart"] = haveSizes ? Json(dataStart) : Json();
      out["dataEnd"] = haveSizes ? Json(dataEnd) : Json();
      out["memos"] = Json();
      if (haveMemos) {
        out["memos"] = Json::array();
        // All six memos are written, empty ones included, so the array always has six entries once
        // the memos were read.
        for (const std::string& memo : memos) out["memos"].push_back(Utf8Of(converter, memo));
      }
      out["records"] = recordCount;
      out["skipped"] = skipped;
      out["rows"] = rows;
      // JSON gives the first and last records in file order, whereas the text output shows the
      // earliest and latest times.
      out["first"] = haveRange ? Json(IsoStamp(first)) : Json();
      out["last"] = haveRange ? Json(IsoStamp(last)) : Json();
      out["days"] = Json::array();
      char text[40];
      for (const auto& [y, m, d] : days) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
        out["days"].push_back(text);
      }
      out["months"] = Json::array();
      for (const auto& [y, m] : months) {
        std::snprintf(text, sizeof text, "%04d-%02d", y, m);
        out["months"].push_back(text);
      }
      out["channels"] = Json::array();
      for (const auto& [key, count] : channelModes) {
        const analysis::Mode* m = analysis::FindMode(key.second);
        // An undefined mode gives empty strings for its names and unit, and null for its kind.
        out["channels"].push_back({{"channel", key.first},
                                   {"mode", key.second},
                                   {"name", m ? m->ja : ""},
                                   {"en", m ? m->en : ""},
                                   {"key", m ? m->key : ""},
                                   {"unit", m ? m->unit : ""},
                                   {"kind", m ? Json(analysis::KindName(m->kind)) : Json()},
                                   {"records", count}});
      }
      out["problems"] = Json::array();
      for (const Problem& p : problems) {
        out["problems"].push_back({{"code", p.code != 0 ? Json(p.code) : Json()},
                                   {"message", p.message.english},
                                   {"count", p.count}});
      }
      out["notes"] = Json::array();
      for (const Said& n : notes) out["notes"].push_back(n.english);
      WriteJson(out);
      return exitCode;
    }
    if (!notes.empty()) {
      std::printf("%s\n", Tr("notes:").c_str());
      for (const Said& n : notes) std::printf("  - %s\n", n.shown.c_str());
    }
    if (problems.empty()) {
      std::printf("%s\n", Tr("problems:    none").c_str());
      return exitCode;
    }
    std::printf("%s\n", Tr("problems:").c_str());
    for (const Problem& p : problems) {
      // A problem with inText gets its code in front. For example, code 20 with message X prints "
      // - code 20: X".
      std::printf("  - %s\n", p.inText ? Say("code {1}: {2}", {std::to_string(p.code), p.message.shown}).c_str()
                                       : p.message.shown.c_str());
    }
    return exitCode;
  };
  // Problems are kept in the order found. Only the "probably no logger file" finding is inserted
  // at the front instead.
  auto problem = [&](int code, bool inText, const Said& message, uint64_t count = 1) {
    problems.push_back(Problem{code, inText, message, count});
  };
  // show prints in text mode only; in JSON mode, finish puts the same values into the object.
  auto show = [&](const char* english, std::initializer_list<std::string> args) {
    if (!json) std::printf("%s\n", Say(english, args).c_str());
  };

  show("file:        {1}", {WithoutControls(path)});
  show("size:        {1} bytes", {std::to_string(size)});

  // The header as the library reads it: 10 bytes at 0, 96 memo bytes at 486.
  uint8_t header[10];
  // ReadAt returns a negative value on error, else the number of bytes read. Fewer than 10 bytes
  // ends with code 12, and haveSizes stays false.
  long long got = ReadAt(fd, 0, header, sizeof header);
  if (got < 0) return readError();
  if (got < 10) {
    problem(12, true, Both("the file is shorter than its 10-byte id and size fields"));
    return finish();
  }
  // dataEnd comes from bytes 2..5 and dataStart from bytes 6..9; bytes 0..1 are not examined here.
  dataEnd = q38::GetU32(&header[2]);
  dataStart = q38::GetU32(&header[6]);
  haveSizes = true;
  show("dataStart:   {1}", {std::to_string(dataStart)});
  show("dataEnd:     {1}", {std::to_string(dataEnd)});
  // The six memos end at offset 486 + 96 = 582, which is the length named in the code 14 message.
  uint8_t memoBytes[6 * q38::kMemoSize];
  got = ReadAt(fd, q38::kMemoOffset, memoBytes, sizeof memoBytes);
  if (got < 0) return readError();
  if (got < static_cast<long long>(sizeof memoBytes)) {
    problem(14, true, Both("the file is shorter than its memo fields (582 bytes)"));
    return finish();
  }
  q38::MemoTexts(memoBytes, memos);
  for (int m = 0; m < 6; ++m) show("memo {1}:      {2}", {std::to_string(m + 1), MemoForTerminal(memos[m])});
  haveMemos = true;
  // An offset at 0x80000000 (2 GiB) or beyond ends the check with code 15, before any record is
  // read.
  if (dataStart >= 0x80000000u) {
    problem(15, true, Both("dataStart lies beyond 2 GiB; the records cannot be reached"));
    return finish();
  }

  // The record area as the library reads it: dataEnd - dataStart bytes
  // (wrapping), in blocks of 8192 bytes from dataStart, as far as the file goes.
  const q38::RecordArea area = q38::RecordAreaOf(dataEnd, dataStart, size);
  const uint32_t areaLength = area.length;
  // Only whole 8-byte records count. For example, 8195 bytes present give 1024 records, and the 3
  // bytes left over are not counted.
  recordCount = static_cast<size_t>(area.present / 8);
  Said stopReason;  // how a conversion would end early, if it does
  int stopCode = 0;
  // A wrapping area is reported as a problem without a code, and the walk still goes on.
  if (dataEnd < dataStart) {
    problem(0, false,
            Both("dataEnd lies before dataStart: the record area wraps around, so everything "
                 "from dataStart to the end of the file is read as records"));
  }
  // The area is longer than what the file actually holds.
  if (area.available < areaLength) {
    if (dataEnd >= dataStart) {
      // Only for an area that does not wrap, where the gap is dataEnd minus the file size. For
      // example, dataEnd 10000 in a 9000-byte file gives 1000.
      problem(0, false, Both("truncated record area: the file ends {1} bytes before dataEnd",
                             {std::to_string(dataEnd - size)}));
    }
    if (size <= dataStart && areaLength > 0) {
      problem(0, false, Both("dataStart lies beyond the end of the file"));
    }
    // Whether the conversion reports this depends on where the available bytes end. If they are a
    // multiple of 8192, such as 16384, it ends silently; otherwise, such as 16390, it stops with
    // code 16.
    if (area.available % 8192 == 0) {
      stopReason = Both("the conversion ends after record {1} as if the records were complete (no "
                        "error is reported)",
                        {std::to_string(recordCount)});
    } else {
      stopCode = 16;
      stopReason = Both("the conversion stops with code 16 ({1}) after the {2} complete records",
                        {ResultDescription(16), std::to_string(recordCount)});
    }
  } else if (areaLength % 8 != 0) {
    problem(0, false,
            Both("the record area's length {1} is not a multiple of 8: its last {2} bytes are "
                 "ignored",
                 {std::to_string(areaLength), std::to_string(areaLength % 8)}));
  }
  // Walk the records as the record loop checks them, one block at a time.
  RecordProblem undefinedMode{19, 0, 0, {}}, badWind{20, 0, 0, {}}, impossibleTime{0, 0, 0, {}};
  std::set<int> undefinedModes;
  // firstFailure points at whichever of badWind or undefinedMode occurred first, because a
  // conversion stops at the first failing record.
  const RecordProblem* firstFailure = nullptr;
  size_t index = 0;
  // index counts every record delivered, skipped ones included, so firstIndex is the record's
  // 1-based position in the file.
  const WalkEnd end = WalkRecords(fd, dataStart, area.present, 8192, [&](const q38::Record& r) {
    ++index;
    // Skipped records count nowhere else: not in channels, rows, days or the time range.
    if (r.mode == 127) {
      ++skipped;
      return;
    }
    RecordProblem* p = nullptr;
    // A record counts toward at most one of the two problems, and the wind check comes first.
    if (IsWindDirection(r.mode) && (r.value < 1 || r.value > 17)) {
      p = &badWind;
    } else if (ModeOf(r.mode).name[0] == '\0') {
      p = &undefinedMode;
      undefinedModes.insert(r.mode);
    }
    if (p != nullptr) {
      if (p->count++ == 0) {
        p->firstIndex = index;
        p->first = r;
      }
      if (firstFailure == nullptr) firstFailure = p;
    }
    ++channelModes[{r.channel, r.mode}];
    // A new row starts whenever the time differs from the previous record's. For example, records
    // at 10:00, 10:00, 10:10 and 10:00 give 3 rows and 1 backward step.
    if (!haveLast || KeyOf(r) != KeyOf(last)) {
      ++rows;
      if (haveLast && KeyOf(r) < KeyOf(last)) ++backwards;
    }
    // Short-circuiting ensures DaysInMonth is called only once month is known to be within 1..12.
    if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > q38::DaysInMonth(r.year, r.month) ||
        r.hour > 23 || r.minute > 59 || r.second > 59) {
      if (impossibleTime.count++ == 0) {
        impossibleTime.firstIndex = index;
        impossibleTime.first = r;
      }
    }
    // Records with impossible times still count in the days, the months and the range.
    days.insert({r.year, r.month, r.day});
    months.insert({r.year, r.month});
    if (!haveRange || KeyOf(r) < KeyOf(earliest)) earliest = r;
    if (!haveRange || KeyOf(r) > KeyOf(latest)) latest = r;
    if (!haveRange) first = r;
    haveRange = true;
    last = r;
    haveLast = true;
  });
  // A read error drops the findings and returns the error object instead.
  if (end == WalkEnd::kReadError) return readError();
  if (end == WalkEnd::kShort) {
    // The file shrank while it was read: what is left counts as cut off.
    recordCount = index;
    problem(0, false, Both("the file became shorter while it was read"));
  }

  if (!json) {
    const std::string n = std::to_string(recordCount);
    if (skipped > 0) {
      show("records:     {1} ({2} of mode 127, skipped)", {n, std::to_string(skipped)});
    } else {
      show("records:     {1}", {n});
    }
    if (haveRange) {
      show("time range:  {1} .. {2}", {Stamp(earliest), Stamp(latest)});
      show("rows:        {1}", {std::to_string(rows)});
      show("days:        {1}", {std::to_string(days.size())});
      show("months:      {1}", {std::to_string(months.size())});
      std::set<int> channels;
      for (const auto& entry : channelModes) channels.insert(entry.first.first);
      show("channels:    {1}", {std::to_string(channels.size())});
      // The table's columns are as wide as their headings, at least.
      const std::string heads[6] = {Tr("channel"), Tr("mode"), Tr("name"),
                                    Tr("unit"),    Tr("kind"), Tr("records")};
      // Each column is at least this wide (7 for channel, 4 for mode), or wider when the
      // translated heading needs it.
      const size_t channelWidth = std::max<size_t>(Columns(heads[0]), 7);
      const size_t modeWidth = std::max<size_t>(Columns(heads[1]), 4);
      std::printf("  %s  %s  %s  %s  %s  %s\n", PadLeft(heads[0], channelWidth).c_str(),
                  PadLeft(heads[1], modeWidth).c_str(), PadTo(heads[2], 32).c_str(),
                  PadTo(heads[3], 7).c_str(), PadTo(heads[4], 13).c_str(), heads[5].c_str());
      for (const auto& [key, count] : channelModes) {
        // The name in the user's language: as the CSV files name the column
        // for a Japanese user, else in English; the unit in plain Unicode.
        const analysis::Mode* m = analysis::FindMode(key.second);
        ModeInfo info = ModeOf(key.second);
        // The N_-marked English name is translated with Tr. A defined mode, when Japanese is
        // wanted, shows its ja name instead, with en passed as the second argument.
        std::string name = Tr(info.name[0] != '\0' ? info.name : "(not defined)");
        if (m != nullptr && JapaneseWanted()) name = Utf8ToTerminal(m->ja, m->en);
        std::printf("  %s  %s  %s  %s  %s  %zu\n",
                    PadLeft(std::to_string(key.first), channelWidth).c_str(),
                    PadLeft(std::to_string(key.second), modeWidth).c_str(), PadTo(name, 32).c_str(),
                    PadTo(Utf8ToTerminal(info.unit, info.unit), 7).c_str(),
                    PadTo(m != nullptr ? Tr(KindText(m->kind)) : "", 13).c_str(), count);
      }
    } else {
      show("time range:  no records to convert", {});
    }
  }

  // A backward step is only a note, so it does not affect the exit code.
  if (backwards > 0) {
    notes.push_back(Both("the time goes back {1} time(s); such rows are written where they arrive",
                         {std::to_string(backwards)}));
  }
  if (impossibleTime.count > 0) {
    // Times that cannot exist: a conversion refuses the file. Where most
    // records carry one, the bytes were never written by a logger.
    const size_t timed = index - skipped;
    const std::string count = std::to_string(impossibleTime.count);
    // Fires when more than half of the timed records carry an impossible time. For example, 6 of
    // 10 triggers it (12 > 10), but 5 of 10 does not.
    if (impossibleTime.count * 2 > timed) {  // said first: it explains the rest
      problems.insert(problems.begin(),
                      Problem{0, false,
                              Both("the file is probably no logger file: {1} of its {2} records "
                                   "carry a time that cannot exist",
                                   {count, std::to_string(timed)}),
                              impossibleTime.count});
    }
    problem(0, false,
            Both("a time that cannot exist in {1} record(s) (first: record {2}, {3}); ravelo "
                 "convert refuses the file",
                 {count, std::to_string(impossibleTime.firstIndex), Stamp(impossibleTime.first)}),
            impossibleTime.count);
  }
  // The wind problem is listed before the undefined-mode problem. modes lists every undefined mode
  // in ascending order as {7}; the wind message does not use it.
  for (const RecordProblem* p : {&badWind, &undefinedMode}) {
    if (p->count == 0) continue;
    std::string modes;
    for (int m : undefinedModes) modes += (modes.empty() ? "" : ", ") + std::to_string(m);
    const std::initializer_list<std::string> args = {
        std::to_string(p->count),         std::to_string(p->firstIndex),
        Stamp(p->first),                  std::to_string(p->first.channel),
        std::to_string(p->first.mode),    std::to_string(p->first.value),
        modes};
    problem(p->code, true,
            p->code == 20 ? Both("wind direction outside 1..17 in {1} record(s); first: record {2}, "
                                 "{3}, channel {4}, mode {5}, value {6}",
                                 args)
                          : Both("recording mode not defined ({7}) in {1} record(s); first: record "
                                 "{2}, {3}, channel {4}, mode {5}, value {6}",
                                 args),
            p->count);
  }
  // Only one stop is reported, and a failing record takes precedence over an early end of the
  // record area.
  if (firstFailure != nullptr) {
    problem(0, false,
            Both("a conversion stops with code {1} at record {2}; the rows before it are converted",
                 {std::to_string(firstFailure->code), std::to_string(firstFailure->firstIndex)}));
  } else if (!stopReason.english.empty()) {
    // stopCode is 0 when the conversion ends silently at a block boundary, and 16 otherwise.
    problem(stopCode, false, stopReason);
  }
  return finish();
}

}  // namespace

// A function-local static holds the declaration, so it is built once and the same reference is
// returned on every call.
const CommandDecl& InfoCommand() {
  static const CommandDecl decl{
      "info",
      "[--json] FILE.Q38",
      "info [--json] FILE.Q38",
      N_("show what a logger file holds and the problems\n"
         "a conversion would meet; writes nothing"),
      N_("Shows the header of a logger file (record area, the six memo texts), the\n"
         "number of records, their time range, the days and months they cover, the\n"
         "channels with their recording modes (name, unit and kind: the rule of\n"
         "ravelo export --every), and the problems a conversion would meet:\n"
         "  - records with a recording mode that is not defined (code 19)\n"
         "  - wind directions (modes 21, 23, 26, 29) outside 1..17 (code 20)\n"
         "  - a record area that the file does not hold completely, or whose length\n"
         "    is not a multiple of 8 bytes, or whose end lies before its start\n"
         "  - a header that cannot be read (codes 12, 14, 15)\n"
         "  - records whose time cannot exist (month 0 or above 12, day 0 or past\n"
         "    the month's end, hour above 23, minute or second above 59), which\n"
         "    ravelo convert refuses; when most records are such, the file is\n"
         "    probably no logger file\n"
         "A conversion stops at the first failing record; the rows before it are\n"
         "converted. Nothing is written."),
      {{"--json", nullptr,
        N_("write one JSON object (UTF-8) instead: path, size, dataStart, "
           "dataEnd, memos, records, skipped, rows, first and last (the times of "
           "the first and last record in the file), days, months, channels "
           "(channel, mode, name as the files hold it, en, key, unit, kind, "
           "records), problems (code, message, "
           "count; code is null where no result code applies) and notes, in "
           "English; a file that cannot be read gives one object with path and "
           "error")}},
      N_("only one logger file can be given"),
      1,
      {},
      N_("The file is read in blocks; only regular files are read (not folders,\n"
         "devices or FIFOs).\n"
         "\n"
         "Exit codes: 0 no problems, 1 problems found or the file cannot be read,\n"
         "2 usage error."),
      RunInfo};
  return decl;
}

}  // namespace ravelo::cli
