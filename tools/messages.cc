/*
 * Say picks the Japanese text when it is wanted, given and converts for the terminal, else the
 * English, then fills in args.
 */
#include "messages.h"

#include "cli_common.h"

namespace ravelo::cli {

std::string Say(const char* english, const char* japaneseCp932,
                std::initializer_list<std::string> args) {
  std::string text;
  if (!(JapaneseWanted() && japaneseCp932 != nullptr && Cp932ToTerminal(japaneseCp932, &text))) {
    text = english;
  }
  return Format(text, args);
}

}  // namespace ravelo::cli
