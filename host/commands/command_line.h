// The reference host's one command line parser: the options before the
// command and each command's own words and options, as the command table
// declares them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fiohost {

using Args = std::vector<std::string>;

// An option: a flag, or, when value names what follows it ("OUT.png"), an
// option that takes the next word.
struct OptionRule {
  const char* name;
  const char* value = nullptr;
};

// What the parser found: the words in order and the options given.
struct ParsedArgs {
  Args words;
  std::vector<std::pair<std::string, std::string>> options;  // name, value ("" for a flag)
  // Whatever follows the first word when the parse stops there.
  Args rest;

  bool Has(const std::string& name) const;
  // The last value given for the option, or null.
  const std::string* Value(const std::string& name) const;
};

// Parses args against the options. Any other word that starts with '-' is
// an unknown option, except "-" itself (standard input or output) and a
// negative number that is not an option's name. With stopAtWord the parse ends at the first word, which
// goes to words and everything after it to rest. On a wrong option returns
// false with the message ("unknown option '-x'", "-o needs OUT.png").
bool ParseArgs(const Args& args, const std::vector<OptionRule>& options, bool stopAtWord,
               ParsedArgs* parsed, std::string* error);

// The names of a list given one per line (LF or CR LF) or, with separator
// '\0', NUL-separated; empty names are left out.
std::vector<std::string> SplitNameList(const std::string& text, char separator);

// A whole number of 32 bits, as a word gives it ("-1", "12").
bool ParseInt(const std::string& text, int32_t* value);

}  // namespace fiohost
