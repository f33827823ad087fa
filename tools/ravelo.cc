// ravelo: converts logger files (.Q38) into day or month CSV files through the
// Ravelo library, shows what a logger file holds, and writes sample files.
//
// The command line is parsed here, with CLI11, from what each command declares
// (cli_common.h); so every command has the same parsing, help and usage errors.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "cli_common.h"

namespace ravelo::cli {
namespace {

// Kept untranslated here; Tr turns it into the message language where the overview and the
// top-level parser use it.
const char kMainDescription[] = N_(
    "Converts data-logger recordings (.Q38 files) into CSV files, one per day or\n"
    "per month (code page 932 text with CR LF line ends).");

// Printed at the end of the overview that make_help builds when no command is named.
const char kMainFooter[] = N_(
    "Run 'ravelo COMMAND --help' or 'ravelo help COMMAND' for the options of a\n"
    "command. Options take their value as '--opt VALUE' or '--opt=VALUE'.\n"
    "Messages are in Japanese where the language of LC_ALL, LC_MESSAGES or LANG\n"
    "(the first one set) is Japanese, otherwise in English.\n"
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  1  a file failed to convert (convert), the file has problems (info),\n"
    "     the file cannot be written (sample), or a source cannot be read or is\n"
    "     not such a CSV file (export)\n"
    "  2  usage error: unknown, repeated or conflicting option, missing or bad\n"
    "     argument\n"
    "  3  convert could not start: the destination or work folder cannot be\n"
    "     made or written into, another run holds the destination (--no-wait),\n"
    "     or the batch cannot be begun\n"
    "  130  convert was interrupted (Ctrl-C) after the file in hand");

// The help command has a null run: Main answers it itself, after Collect has held it to one
// argument, and calls run only for the other commands.
const CommandDecl kHelpCommand{
    "help",
    "[COMMAND]",
    "help [COMMAND]",
    N_("show this text or the help of a command"),
    N_("Shows the overview of ravelo, or the help of COMMAND (convert, info,\n"
       "sample, export, report, help): the same text as 'ravelo COMMAND --help'."),
    {},
    N_("only one command can be given"),
    1,
    {},
    N_("Exit codes: 0 shown, 2 unknown command."),
    nullptr};

// This order is the order of the overview's command list and of the short usage, and it settles
// ties among equally near suggestions.
std::vector<const CommandDecl*> Commands() {
  return {&ConvertCommand(), &InfoCommand(), &SampleCommand(), &ExportCommand(), &ReportCommand(), &kHelpCommand};
}

// nullptr for any name that is not a command, such as "ravelo", the top parser's own name;
// make_help uses this to tell the overview from a command's help.
const CommandDecl* CommandNamed(const std::string& name) {
  for (const CommandDecl* c : Commands()) {
    if (name == c->name) return c;
  }
  return nullptr;
}

// ---- Did you mean ----------------------------------------------------------------

size_t Distance(const std::string& a, const std::string& b) {
  // Edit distance (insertions, deletions, substitutions) kept in one row of the table; diagonal
  // carries the previous row's value at j - 1 before that cell is overwritten.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // Example: "exprot" and "export" differ at two places, so they are 2 apart.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean 'X'?)" for the candidate nearest to what was given, or "".
std::string DidYouMean(const std::string& given, const std::vector<std::string>& candidates) {
  // Only the option name is compared: "--outt=a.csv" becomes "--outt", which is 1 from "--out".
  std::string word = given.substr(0, given.find('='));
  const std::string* best = nullptr;
  size_t bestDistance = 0;
  for (const std::string& c : candidates) {
    const size_t d = Distance(word, c);
    // A prefix of at least three characters suggests a candidate however far it is, so "exp" finds
    // "export" at distance 3.
    const bool prefix = word.size() >= 3 && c.compare(0, word.size(), word) == 0;
    // Only a strictly smaller distance replaces the best, so among equals the earliest candidate
    // wins.
    if ((d <= 2 || prefix) && (best == nullptr || d < bestDistance)) {
      best = &c;
      bestDistance = d;
    }
  }
  return best == nullptr ? std::string() : Say(" (did you mean '{1}'?)", {*best});
}

// ---- Help --------------------------------------------------------------------------

// "-o, --out FILE" of an option; long options alone are indented to line up
// with those that have a short name too.
std::string OptionName(const CLI::Option* opt, bool shortNames) {
  std::string name;
  // Each short name comes first as "-o, ".
  for (const std::string& s : opt->get_snames()) name += "-" + s + ", ";
  // Four blanks take the place of "-o, " when other options of the same help have short names, so
  // that all long names line up.
  if (name.empty() && shortNames) name = "    ";
  bool first = true;
  for (const std::string& l : opt->get_lnames()) {
    name += (first ? "--" : ", --") + l;
    first = false;
  }
  // Only an option that takes a value gets its value name, as in "--out FILE"; a flag ends with
  // its names.
  if (opt->get_type_size() != 0 && !opt->get_type_name().empty()) name += " " + opt->get_type_name();
  return name;
}

// The text with its lines broken to at most width columns, at blanks or
// next to a wide (East Asian) character; its own line breaks stay.
std::string Wrap(const std::string& text, size_t width) {
  std::string out;
  std::istringstream lines(text);
  for (std::string given; std::getline(lines, given);) {
    std::string line;
    size_t cut = 0, earlierCut = 0;  // where line can be broken (0: nowhere yet)
    // earlierCut keeps the break point before the latest one, so that a closing mark can move the
    // break back to it.
    auto canCut = [&](size_t at) {
      if (at != cut) earlierCut = cut;
      cut = at;
    };
    for (size_t i = 0; i < given.size();) {
      const unsigned char c = static_cast<unsigned char>(given[i]);
      // The byte count of the UTF-8 character comes from its lead byte: "、" starts with 0xE3, so
      // it takes three bytes.
      const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      const std::string point = given.substr(i, length);
      i += length;
      const bool wide = Columns(point) == 2;
      // Never before a closing mark.
      const bool closing = point == "、" || point == "。" || point == "）" || point == ")" ||
                           point == "," || point == ".";
      // A break right before a closing mark is withdrawn for the earlier one: in "日本、" the break
      // after "本" moves back to after "日", so "、" never starts a line.
      if (closing && cut == line.size()) cut = earlierCut;
      // A line may break before a wide character, but never before its very first character.
      if (wide && !closing && !line.empty()) canCut(line.size());
      if (point == " ") {
        // Blanks at the start of a line, indentation included, are dropped; any other blank is a
        // break point before itself.
        if (line.empty()) continue;
        canCut(line.size());
      }
      line += point;
      // Once the line is wider than width and has a break point, the part before it goes out
      // without trailing blanks; with no break point yet the line is let grow past width.
      if (Columns(line) > width && cut > 0) {
        std::string rest = line.substr(cut);
        line.resize(cut);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
        // The rest starts the next line without the blank it was cut at, and break points are
        // sought afresh from here on.
        line = rest[0] == ' ' ? rest.substr(1) : rest;
        cut = earlierCut = 0;
      } else if (wide) {
        canCut(line.size());
      }
    }
    out += line + "\n";
  }
  // The last line gets no "\n", so the caller's own line end closes it.
  if (!out.empty()) out.pop_back();
  return out;
}

// The help of a command, made from its declaration and its options in the
// parser: the usage, the description, the options in their sections, the
// exit codes.
class HelpFormatter : public CLI::Formatter {
 public:
  // The same formatter serves the top app and every command; the app's name tells which help to
  // build.
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    const CommandDecl* decl = CommandNamed(app->get_name());
    std::ostringstream out;
    if (decl == nullptr) {  // the overview
      out << Tr("Usage:") << " ravelo COMMAND [OPTIONS] [ARGUMENTS]\n\n"
          << Tr(kMainDescription) << "\n\n"
          << Tr("Commands:") << "\n";
      // Each command's brief line with its translated overview, the descriptions starting at
      // column 35.
      for (const CommandDecl* c : Commands()) CLI::detail::format_help(out, c->brief, Tr(c->overview), 35);
      CLI::detail::format_help(out, "-V, --version", Tr("show the version of ravelo"), 35);
      CLI::detail::format_help(out, "-h, --help", Tr("show this text"), 35);
      out << "\n" << Tr(kMainFooter) << "\n";
      return out.str();
    }
    out << Tr("Usage:") << " ravelo " << decl->name << " " << decl->synopsis << "\n\n"
        << Tr(decl->description) << "\n";
    // Only named options are listed; a command's positional "arguments" is not.
    const auto options = app->get_options([](const CLI::Option* o) { return !o->get_positional(); });
    bool shortNames = false;
    size_t width = 0;
    // A single option with a short name makes every long-only name indented by OptionName.
    for (const CLI::Option* o : options) shortNames = shortNames || !o->get_snames().empty();
    for (const CLI::Option* o : options) width = std::max(width, OptionName(o, shortNames).size());
    // The description column is the longest name plus four, at most 26: a longest name of 15
    // characters gives 19, and descriptions are then wrapped to the 60 columns left of 79.
    width = std::min<size_t>(width + 4, 26);
    // The options in the order declared, under the heading of their section;
    // --help last of the first.
    const CLI::Option* help = app->get_help_ptr();
    // Prints one option: its name, then its description wrapped to the columns after width.
    auto line = [&](const CLI::Option* o) {
      CLI::detail::format_help(out, OptionName(o, shortNames), Wrap(o->get_description(), 79 - width),
                               width);
    };
    // "" stands for no section yet; a declared section of nullptr is the untitled first group,
    // headed "Options:".
    const char* section = "";
    for (const OptionDecl& declared : decl->options) {
      if (declared.section != section) {
        // On leaving the untitled group for a titled one, --help is printed as the last option of
        // the untitled group.
        if (section == nullptr) line(help);
        section = declared.section;
        out << "\n" << Tr(section != nullptr ? section : "Options:") << "\n";
      }
      const std::string name = declared.names;
      // The option is looked up by the first of its declared names, "-o" of "-o,--out".
      line(app->get_option(name.substr(0, name.find(','))));
    }
    // When the untitled group comes last, or no options are declared at all (then under an
    // "Options:" heading of its own), --help comes at the end.
    if (section == nullptr || decl->options.empty()) {
      if (decl->options.empty()) out << "\n" << Tr("Options:") << "\n";
      line(help);
    }
    out << "\n" << Tr(decl->footer) << "\n";
    return out.str();
  }
};

// ---- Parsing -------------------------------------------------------------------------

// A command; its options only where it is the one run or whose help is
// shown (declaring them all would double the start time of the program).
void AddCommand(CLI::App& top, const CommandDecl& decl, bool withOptions) {
  // Every command is added so the parser knows all names; allow_extras leaves unknown words and
  // options in remaining(), for Collect to report with a suggestion instead of CLI11's own error.
  CLI::App* sub = top.add_subcommand(decl.name, decl.overview);
  sub->allow_extras();
  if (!withOptions) return;
  for (const OptionDecl& o : decl.options) {
    // A valued option keeps every value given (TakeAll) so Collect can tell a repeat; a flag
    // refuses "--flag=value", which MissingValue reports as taking no value.
    CLI::Option* opt = o.valueName != nullptr
                           ? sub->add_option(o.names)
                                 ->type_name(o.valueName)
                                 ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                           : sub->add_flag(o.names)->disable_flag_override();
    opt->description(Tr(o.help));
  }
  sub->set_help_flag("-h,--help", Tr("show this help"));
  // Any number of positional arguments, gathered under the name "arguments"; the command's own
  // limit is checked in Collect.
  sub->add_option("arguments")->expected(0, -1);
}

// The key an option has in parsed->options: its first long name with "--", or its first short name
// with "-" when it has no long one.
std::string LongName(const CLI::Option* opt) {
  return opt->get_lnames().empty() ? "-" + opt->get_snames().front() : "--" + opt->get_lnames().front();
}

// What a subcommand was given, or a usage error.
// afterMark: the arguments after "--", up to argv's closing nullptr.
int Collect(const CommandDecl& decl, CLI::App* sub, char** afterMark, Parsed* parsed) {
  // Suggestions for an unknown option come from this command's long names only.
  std::vector<std::string> candidates;
  for (const CLI::Option* o : sub->get_options()) {
    for (const std::string& l : o->get_lnames()) candidates.push_back("--" + l);
  }
  for (const std::string& extra : sub->remaining()) {
    // A lone "-" counts as an argument, not as an option.
    if (extra.size() > 1 && extra[0] == '-') {
      return UsageError(decl.name, Say("unknown option '{1}'", {extra}) + DidYouMean(extra, candidates));
    }
  }
  std::vector<std::string> given;
  // parse_order can list an option more than once; only its first entry is handled, and a count()
  // above one is a repeat.
  for (const CLI::Option* o : sub->parse_order()) {
    if (o->get_positional()) continue;
    const std::string name = LongName(o);
    if (std::find(given.begin(), given.end(), name) != given.end()) continue;
    given.push_back(name);
    if (o->count() > 1) return UsageError(decl.name, Say("{1} is given more than once", {name}));
    // A flag gets the empty string, a valued option its value.
    parsed->options[name] = o->get_type_size() != 0 && !o->results().empty() ? o->results().back() : "";
  }
  // Each group in exclusive names options of which at most one may be given; the error names the
  // first two met, in the order given.
  for (const auto& group : decl.exclusive) {
    const char* first = nullptr;
    for (const std::string& name : given) {
      if (std::find_if(group.begin(), group.end(), [&](const char* g) { return name == g; }) ==
          group.end()) {
        continue;
      }
      if (first != nullptr) {
        return UsageError(decl.name, Say("{1} and {2} exclude each other", {first, name}));
      }
      first = parsed->options.find(name)->first.c_str();
    }
  }
  // Arguments in order: those CLI11 took as positional, then leftover words, then everything after
  // "--".
  if (CLI::Option* args = sub->get_option("arguments"); args->count() > 0) {
    parsed->arguments = args->results();
  }
  for (const std::string& extra : sub->remaining()) parsed->arguments.push_back(extra);
  for (char** a = afterMark; *a != nullptr; ++a) parsed->arguments.push_back(*a);
  // A negative maxArguments means no limit; help allows one.
  if (decl.maxArguments >= 0 && parsed->arguments.size() > static_cast<size_t>(decl.maxArguments)) {
    return UsageError(decl.name, Tr(decl.tooMany));
  }
  return kExitOk;
}

// The usage error for an option given without its value.
int MissingValue(const CommandDecl& decl, const std::string& what) {
  // The option's name is taken as the message text up to its first ':' or blank.
  const std::string name = what.substr(0, what.find_first_of(": "));
  for (const OptionDecl& o : decl.options) {
    // Commas on both sides match whole names only: ",-o,--out," holds ",--out," but not ",--o,".
    std::string names = std::string(",") + o.names + ",";
    // An option's own needs text, where declared, explains the value it wants.
    if (names.find("," + name + ",") != std::string::npos && o.needs != nullptr) {
      return UsageError(decl.name, Tr(o.needs));
    }
  }
  // A value given to a flag, refused by disable_flag_override, shows in the message as "flag
  // override".
  if (what.find("flag override") != std::string::npos) {
    // A name without a leading dash gets "--" put before it.
    return UsageError(decl.name, Say("{1} takes no value", {name[0] == '-' ? name : "--" + name}));
  }
  return UsageError(decl.name, Say("{1} needs a value", {name}));
}

// The short overview goes to stderr, also for a bare "ravelo", and always ends in a usage exit.
int ShortUsage() {
  std::string names;
  for (const CommandDecl* c : Commands()) names += (names.empty() ? "" : ", ") + std::string(c->name);
  std::fprintf(stderr, "%s ravelo COMMAND [OPTIONS] [ARGUMENTS]\n%s\n%s\n", Tr("Usage:").c_str(),
               Say("Commands: {1}.", {names}).c_str(), Say("Try '{1} --help'.", {"ravelo"}).c_str());
  return kExitUsage;
}

int TopLevelError(const std::string& text) {
  std::fprintf(stderr, "ravelo: %s\n%s\n", text.c_str(), Say("Try '{1} --help'.", {"ravelo"}).c_str());
  return kExitUsage;
}

int Main(int argc, char** argv) {
  InitMessages();
  if (argc < 2) return ShortUsage();

  CLI::App top(Tr(kMainDescription), "ravelo");
  top.formatter(std::make_shared<HelpFormatter>());
  top.set_help_flag("-h,--help");
  top.allow_extras();
  top.require_subcommand(0, 1);
  CLI::Option* version = top.add_flag("-V,--version");
  std::vector<const CommandDecl*> commands = Commands();
  for (const CommandDecl* c : commands) {
    // Options are declared for argv[1]'s command, and for COMMAND in "ravelo help COMMAND", so
    // that its help can list them.
    const bool inUse = std::strcmp(argv[1], c->name) == 0 ||
                       (std::strcmp(argv[1], "help") == 0 && argc > 2 && std::strcmp(argv[2], c->name) == 0);
    AddCommand(top, *c, inUse);
  }
  // Found from argv[1] before parsing so that parse errors can name the command; nullptr when
  // argv[1] is not a command.
  const CommandDecl* decl = argc > 1 ? CommandNamed(argv[1]) : nullptr;
  // What follows "--" is arguments only; CLI11 is given what comes before.
  int parseCount = argc;
  // The search starts after the command word; parseCount stays argc when no "--" is given.
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      parseCount = i;
      break;
    }
  }
  try {
    top.parse(parseCount, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(top.help().c_str(), stdout);
    return kExitOk;
  } catch (const CLI::ArgumentMismatch& e) {
    // An option missing its value, or a flag given one, arrives as ArgumentMismatch and gets the
    // command's own wording.
    return decl != nullptr ? MissingValue(*decl, e.what()) : TopLevelError(e.what());
  } catch (const CLI::ParseError& e) {
    return decl != nullptr ? UsageError(decl->name, e.what()) : TopLevelError(e.what());
  }
  // No command was recognised: a leftover word or option is reported first, so --version shows the
  // version only when nothing else was given.
  if (top.get_subcommands().empty()) {
    std::vector<std::string> names;
    for (const CommandDecl* c : commands) names.push_back(c->name);
    for (const std::string& extra : top.remaining()) {
      if (extra.size() > 1 && extra[0] == '-') {
        // The top level has only --help and --version, so these are the suggestions.
        return TopLevelError(Say("unknown option '{1}'", {extra}) +
                             DidYouMean(extra, {"--help", "--version"}));
      }
      return TopLevelError(Say("unknown command '{1}'", {extra}) + DidYouMean(extra, names));
    }
    if (version->count() > 0) {
      std::printf("ravelo %s\n", RAVELO_VERSION);
      return kExitOk;
    }
    return ShortUsage();
  }
  CLI::App* sub = top.get_subcommands().front();
  decl = CommandNamed(sub->get_name());
  Parsed parsed;
  // Without "--", parseCount is argc and the arguments after the mark start at argv + argc, the
  // null pointer that ends argv; with "--" at i they start at argv + i + 1.
  if (int r = Collect(*decl, sub, argv + std::min(parseCount + 1, argc), &parsed); r != kExitOk) return r;
  // Every command but help is run here with what Collect gathered.
  if (decl != &kHelpCommand) return decl->run(parsed);

  // ravelo help [COMMAND]: the overview, or the help of the command.
  if (parsed.arguments.empty()) {
    // The overview is built by the formatter directly, as the top app's help.
    std::fputs(top.get_formatter()->make_help(&top, "", CLI::AppFormatMode::Normal).c_str(), stdout);
    return kExitOk;
  }
  const std::string& topic = parsed.arguments.front();
  const CommandDecl* about = CommandNamed(topic);
  if (about == nullptr) {
    std::vector<std::string> names;
    for (const CommandDecl* c : commands) names.push_back(c->name);
    return UsageError("help", Say("unknown command '{1}'", {topic}) + DidYouMean(topic, names));
  }
  // The command's help, listing its options because Main declared them for "help COMMAND".
  std::fputs(top.get_subcommand(about->name)->help().c_str(), stdout);
  return kExitOk;
}

}  // namespace
}  // namespace ravelo::cli

int main(int argc, char** argv) {
  // A file size limit makes a write fail (and the conversion report it)
  // instead of ending the process in the middle of a file.
  std::signal(SIGXFSZ, SIG_IGN);
  return ravelo::cli::Main(argc, argv);
}
