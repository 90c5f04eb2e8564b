// The named sample files that the build generates: demo samples, the
// cross-build comparison set, and seeds for the fuzzer. Any file
// tests/support/fixtures_*.cpp adds to the set with K32PSP_FIXTURE.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace k32psp::test {

struct Fixture {
  std::string name;  // file name, e.g. "v5_header_only.psp"
  std::string about;  // one line for the demo
  std::function<std::vector<uint8_t>()> build;
};

// Every registered fixture, sorted by name.
std::vector<Fixture> AllFixtures();

struct FixtureRegistrar {
  FixtureRegistrar(const char* name, const char* about, std::function<std::vector<uint8_t>()> build);
};

}  // namespace k32psp::test

#define K32PSP_FIXTURE_CAT2(a, b) a##b
#define K32PSP_FIXTURE_CAT(a, b) K32PSP_FIXTURE_CAT2(a, b)
// K32PSP_FIXTURE("name.psp", "what it shows") { return bytes; }
#define K32PSP_FIXTURE(name, about)                                                 \
  static std::vector<uint8_t> K32PSP_FIXTURE_CAT(BuildFixture_, __LINE__)();        \
  static ::k32psp::test::FixtureRegistrar K32PSP_FIXTURE_CAT(fixtureRegistrar_,     \
                                                             __LINE__)(             \
      name, about, K32PSP_FIXTURE_CAT(BuildFixture_, __LINE__));                    \
  static std::vector<uint8_t> K32PSP_FIXTURE_CAT(BuildFixture_, __LINE__)()
