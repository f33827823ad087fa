#include "cli_common.h"

#include <iconv.h>
#include <langinfo.h>
#include <libintl.h>
#include <limits.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ravelo.h"

namespace ravelo::cli {

int UsageError(const char* command, const std::string& text) {
  const std::string name = std::string("ravelo ") + command;
  std::fprintf(stderr, "%s: %s\n%s\n", name.c_str(), text.c_str(),
               Say("Try '{1} --help'.", {name}).c_str());
  return kExitUsage;
}

bool ParseInt(const char* text, int64_t min, int64_t max, int64_t* out) {
  if (text == nullptr || *text == '\0') return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

namespace {

// The codeset named in a locale's name ("ja_JP.UTF-8@x" -> "UTF-8"), or "".
std::string CodesetOfName(const char* name) {
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return std::string();
  std::string codeset = dot + 1;
  if (size_t at = codeset.find('@'); at != std::string::npos) codeset.resize(at);
  return codeset;
}

// The encoding of the user's locale, found without changing the program's
// own locale: printf in the library must keep its "." decimal point. A locale
// that the system has not generated counts by the codeset in its name, and
// as UTF-8 without one.
std::string TerminalCodeset() {
  locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user != static_cast<locale_t>(nullptr)) {
    std::string codeset = nl_langinfo_l(CODESET, user);
    freelocale(user);
    return codeset.empty() ? std::string("ANSI_X3.4-1968") : codeset;
  }
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string codeset = CodesetOfName(value);
    return codeset.empty() ? std::string("UTF-8") : codeset;
  }
  return "ANSI_X3.4-1968";
}

// Converts text from one encoding into the terminal's; exact text only.
bool ToTerminal(const char* from, const std::string& text, std::string* out) {
  out->clear();
  if (text.empty()) return true;
  static const std::string codeset = TerminalCodeset();
  iconv_t cd = iconv_open(codeset.c_str(), from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = text;
  std::string buffer(in.size() * 4 + 16, '\0');
  char* inp = in.data();
  size_t inLeft = in.size();
  char* outp = buffer.data();
  size_t outLeft = buffer.size();
  size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  bool ok = r != static_cast<size_t>(-1) && inLeft == 0;
  if (ok) {
    // Finish any shift sequence of a stateful target encoding.
    ok = iconv(cd, nullptr, nullptr, &outp, &outLeft) != static_cast<size_t>(-1);
  }
  iconv_close(cd);
  // iconv counts a character it had to replace as irreversible; exact text only.
  if (!ok || r != 0) return false;
  out->assign(buffer.data(), buffer.size() - outLeft);
  return true;
}

// Where the catalogue ja/LC_MESSAGES/ravelo.mo is: beside the program in
// the build tree, else in the installed tree relative to the program (which
// can be moved), else where it was installed.
std::string LocaleDir() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    std::string dir(self);
    dir.resize(dir.rfind('/') + 1);
    for (const std::string& candidate : {dir + "locale", dir + RAVELO_BIN_TO_LOCALE}) {
      if (access((candidate + "/ja/LC_MESSAGES/ravelo.mo").c_str(), R_OK) == 0) return candidate;
    }
  }
  return RAVELO_LOCALEDIR;
}

bool gTranslate = false;

}  // namespace

bool JapaneseWanted() {
  static const bool wanted = [] {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(name);
      if (value == nullptr || *value == '\0') continue;
      // "ja", "ja_JP", "ja_JP.UTF-8", "ja_JP.eucJP@...": the language part.
      return std::strncmp(value, "ja", 2) == 0 &&
             (value[2] == '\0' || value[2] == '_' || value[2] == '.' || value[2] == '@');
    }
    return false;
  }();
  return wanted;
}

void InitMessages() {
  if (!JapaneseWanted()) return;
  // gettext translates only under a messages locale other than "C"; where
  // the Japanese one is not generated, C.UTF-8 with the language "ja" does.
  // Only the messages category: numbers and the library stay in "C".
  if (setlocale(LC_MESSAGES, "") == nullptr && setlocale(LC_MESSAGES, "C.UTF-8") == nullptr) return;
  setenv("LANGUAGE", "ja", 1);
  const std::string dir = LocaleDir();
  bindtextdomain("ravelo", dir.c_str());
  bind_textdomain_codeset("ravelo", "UTF-8");
  gTranslate = true;
}

std::string Tr(const char* english) {
  if (!gTranslate || *english == '\0') return english;
  const char* translated = dgettext("ravelo", english);
  std::string shown;
  if (translated == english || !ToTerminal("UTF-8", translated, &shown)) return english;
  return shown;
}

std::string Format(const std::string& text, std::initializer_list<std::string> args) {
  std::string out;
  out.reserve(text.size() + 64);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' &&
        text[i + 2] == '}') {
      size_t n = static_cast<size_t>(text[i + 1] - '1');
      if (n < args.size()) out += *(args.begin() + n);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Say(const char* english, std::initializer_list<std::string> args) {
  return Format(Tr(english), args);
}

std::string SystemReason(int e) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c != static_cast<locale_t>(nullptr) ? strerror_l(e, c) : std::strerror(e);
}

// Columns on the terminal of a UTF-8 text: two for a wide (East Asian)
// character, one for others.
size_t Columns(const std::string& text) {
  size_t columns = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t point = length == 3 ? (c & 0x0Fu) << 12 | (text[i + 1] & 0x3Fu) << 6 | (text[i + 2] & 0x3Fu) : 0;
    columns += length >= 3 && point >= 0x2E80 && !(point >= 0xFF61 && point <= 0xFF9F) ? 2 : 1;
    i += length;
  }
  return columns;
}

bool Cp932ToTerminal(const std::string& cp932, std::string* out) {
  return ToTerminal("CP932", cp932, out);
}

std::string Utf8ToTerminal(const std::string& utf8, const std::string& fallback) {
  std::string shown;
  return ToTerminal("UTF-8", utf8, &shown) ? shown : fallback;
}

std::string Cp932ForTerminalOrEscaped(const std::string& cp932) {
  std::string text;
  if (Cp932ToTerminal(cp932, &text)) return text;
  text.clear();
  for (unsigned char c : cp932) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      text += esc;
    }
  }
  return text;
}

const char* ResultDescription(int32_t code) {
  static const char* const kTexts[27] = {
      "no error",
      "end of an input file",
      "no logger file path was given",
      "the logger file does not exist",
      "the file does not have the .Q38 extension",
      "no destination folder path was given",
      "the destination folder does not exist",
      "the kind of CSV file is out of range",
      "the CSV file creation method is out of range",
      "the logger file cannot be opened",
      "the CSV folder below the destination folder cannot be created",
      "the Day or Month folder below the CSV folder cannot be created",
      "the logger file's id and size fields cannot be read",
      "the logger file's memo fields cannot be reached",
      "the logger file's memo fields cannot be read",
      "the start of the logger file's records cannot be reached",
      "the logger file's records cannot be read",
      "a record's channel number is out of range",
      "a record's recording mode is out of range",
      "a record's recording mode is not defined",
      "a record's value is out of range",
      "writing to a file failed",
      "a CSV file cannot be opened",
      "the temporary file cannot be opened",
      "a file cannot be deleted",
      "a file cannot be renamed",
      "a line of a CSV file cannot be read",
  };
  if (code < 0 || code > 26) return "";
  return kTexts[code];
}

std::string ResultText(int32_t code) {
  const std::string number = std::to_string(code);
  if (JapaneseWanted()) {
    char message[80];
    std::memset(message, 0, sizeof message);
    std::string shown;
    if (RaveloErrMsgGet(code, message) == 1) {
      message[sizeof message - 1] = '\0';
      if (Cp932ToTerminal(message, &shown)) return Say("code {1}: {2}", {number, shown});
    }
  }
  const char* english = ResultDescription(code);
  return "code " + number + ": " + (*english != '\0' ? english : "unknown result");
}

}  // namespace ravelo::cli
