#include "host/commands/command_line.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace fiohost {

namespace {

bool IsWord(const std::string& a) {
  if (a.size() < 2 || a[0] != '-') return true;
  return std::isdigit(static_cast<unsigned char>(a[1])) != 0;
}

}  // namespace

bool ParsedArgs::Has(const std::string& name) const { return Value(name) != nullptr; }

const std::string* ParsedArgs::Value(const std::string& name) const {
  for (size_t i = options.size(); i-- > 0;)
    if (options[i].first == name) return &options[i].second;
  return nullptr;
}

bool ParseArgs(const Args& args, const std::vector<OptionRule>& options, bool stopAtWord,
               ParsedArgs* parsed, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option's own name first: "-0" is an option where one is so named.
    const OptionRule* rule = nullptr;
    for (const OptionRule& o : options)
      if (a == o.name) rule = &o;
    if (!rule && IsWord(a)) {
      parsed->words.push_back(a);
      if (stopAtWord) {
        parsed->rest.assign(args.begin() + std::ptrdiff_t(i) + 1, args.end());
        return true;
      }
      continue;
    }
    if (!rule) {
      *error = "unknown option '" + a + "'";
      return false;
    }
    if (!rule->value) {
      parsed->options.emplace_back(a, "");
      continue;
    }
    if (i + 1 >= args.size()) {
      *error = a + " needs " + rule->value;
      return false;
    }
    parsed->options.emplace_back(a, args[++i]);
  }
  return true;
}

std::vector<std::string> SplitNameList(const std::string& text, char separator) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start);
    // A list written on Windows ends its lines with CR LF.
    if (separator == '\n' && !name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty()) names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

bool ParseInt(const std::string& text, int32_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *value = int32_t(v);
  return true;
}

}  // namespace fiohost
