#include "host/command_line.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
    if (IsWord(a)) {
      parsed->words.push_back(a);
      if (stopAtWord) {
        parsed->rest.assign(args.begin() + std::ptrdiff_t(i) + 1, args.end());
        return true;
      }
      continue;
    }
    const OptionRule* rule = nullptr;
    for (const OptionRule& o : options)
      if (a == o.name) rule = &o;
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

bool ParseInt(const std::string& text, int32_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *value = int32_t(v);
  return true;
}

}  // namespace fiohost
