/*
 * Collects fixtures as static registrars run, then hands out copies in name order.
 */
#include "tests/support/fixtures.h"

#include <algorithm>

namespace k32psp::test {

namespace {
std::vector<Fixture>& Registry() {
  // Built on first use, so a registrar in another source file can run before this file's own
  // statics.
  static std::vector<Fixture> fixtures;
  return fixtures;
}
}  // namespace

FixtureRegistrar::FixtureRegistrar(const char* name, const char* about,
                                   std::function<std::vector<uint8_t>()> build) {
  Registry().push_back({name, about, std::move(build)});
}

std::vector<Fixture> AllFixtures() {
  std::vector<Fixture> all = Registry();
  std::sort(all.begin(), all.end(),
            [](const Fixture& a, const Fixture& b) { return a.name < b.name; });
  return all;
}

}  // namespace k32psp::test
