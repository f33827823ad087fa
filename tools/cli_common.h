// Shared pieces of the ravelo command line: exit codes, what a command
// declares of its arguments, the messages in the user's language and the
// text conversion for the terminal.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace ravelo::cli {

// Exit codes of every command.
inline constexpr int kExitOk = 0;       // done; nothing failed
inline constexpr int kExitFailed = 1;   // a file failed (convert) or has problems (info)
inline constexpr int kExitUsage = 2;    // bad command line
inline constexpr int kExitSetup = 3;    // the run could not start (folders, batch)

// ---- Commands ----------------------------------------------------------------
// A command declares its options and arguments; ravelo.cc parses the command
// line with CLI11 from these declarations, makes the help texts and reports
// usage errors, and hands the command what was given.

// Marks an English text for the catalogue; it is translated where it is shown.
#define N_(text) text

struct OptionDecl {
  const char* names;      // "-o,--out"
  const char* valueName;  // "FILE"; nullptr for an option without a value
  const char* help;       // continuation lines begin with '\n'
  const char* needs = nullptr;  // the usage error when the value is missing
  const char* section = nullptr;  // help section (its paragraph); nullptr: "Options"
};

// What was given: the values of the options by their long name ("--out"),
// flags with an empty value, and the arguments.
struct Parsed {
  std::map<std::string, std::string> options;
  std::vector<std::string> arguments;
  bool Has(const char* name) const { return options.count(name) != 0; }
  std::string Value(const char* name) const {
    auto it = options.find(name);
    return it == options.end() ? std::string() : it->second;
  }
};

struct CommandDecl {
  const char* name;
  const char* synopsis;     // the arguments on the Usage line
  const char* brief;        // the command in the overview of all commands
  const char* overview;     // what it does, there
  const char* description;  // the paragraphs before the options
  std::vector<OptionDecl> options;
  const char* tooMany;      // the usage error for one argument too many
  int maxArguments;         // -1: any number
  std::vector<std::vector<const char*>> exclusive;  // long names that exclude each other
  const char* footer;       // the paragraphs after the options (exit codes)
  int (*run)(const Parsed&);
};

const CommandDecl& ConvertCommand();
const CommandDecl& InfoCommand();
const CommandDecl& SampleCommand();
const CommandDecl& ExportCommand();
const CommandDecl& ReportCommand();

// Prints "ravelo CMD: TEXT" and a hint to the command's help on stderr;
// returns kExitUsage.
int UsageError(const char* command, const std::string& text);

// A whole decimal integer within [min, max].
bool ParseInt(const char* text, int64_t min, int64_t max, int64_t* out);

// ---- Messages in the user's language ------------------------------------------
// Japanese where the language of the first of LC_ALL, LC_MESSAGES and LANG
// that is set is Japanese, from the catalogue po/ja.po; otherwise English, as
// the texts stand in the source. Texts take their arguments as {1}, {2}, ...
// in any order.

// True when the user's messages locale is Japanese.
bool JapaneseWanted();

// Sets up the catalogue for a Japanese run; called once at the start.
void InitMessages();

// The text in the user's language, in the encoding of the terminal; the
// English text where the terminal cannot show the translation.
std::string Tr(const char* english);

// Tr(english) with {1}, {2}, ... replaced by the arguments.
std::string Say(const char* english, std::initializer_list<std::string> args = {});

// {1}, {2}, ... of text replaced by the arguments.
std::string Format(const std::string& text, std::initializer_list<std::string> args);

// The system's reason for errno value e (in English: the program's own
// locale is "C").
std::string SystemReason(int e);

// ---- Text for the terminal ------------------------------------------------------

// Columns on the terminal of a UTF-8 text: two for a wide (East Asian)
// character, one for others.
size_t Columns(const std::string& text);

// Converts code page 932 bytes into the encoding of the user's locale
// (LC_ALL / LC_CTYPE / LANG; UTF-8 where that locale is not installed). The
// program's own locale stays "C": the library is never run under another
// locale. Returns false when the bytes cannot be shown exactly (invalid
// bytes, or characters the terminal's encoding lacks).
bool Cp932ToTerminal(const std::string& cp932, std::string* out);

// UTF-8 text in the encoding of the user's locale, or fallback where that
// encoding cannot show it.
std::string Utf8ToTerminal(const std::string& utf8, const std::string& fallback);

// The text for the terminal, or the bytes with every byte outside printable
// ASCII written as \xNN when they cannot be converted.
std::string Cp932ForTerminalOrEscaped(const std::string& cp932);

// "code N: message": for a Japanese user the library's message for a result
// code, converted for the terminal; otherwise, or where the terminal cannot
// show it, an English description.
std::string ResultText(int32_t code);

// English description of result codes 2..26 (empty for others).
const char* ResultDescription(int32_t code);

}  // namespace ravelo::cli
