/*
 * Tests MaxBoundary::parse and load. Most cases start from kBase, a valid document, change one
 * piece of its text with base_with, and compare the reader's message with its line and column
 * through yaml_failure, which also checks that each error is "yaml: " plus its cause. The
 * BoundaryParse tests cover field values, document order, empty keys, scalars as text, ignored
 * keys, integer ranges, wrong shapes, repeated and missing keys, and whole-document errors. The
 * BoundaryLoad fixture writes files into a fresh temporary directory to check io errors and the
 * cause chain.
 */
#include "policy/boundary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace kestrix::policy {
namespace {

using Strings = std::vector<std::string>;

// A valid document; the cases below change one line of it.
constexpr const char* kBase = R"(version: 1
filesystem:
  read_write: [/workspace/**]
  read_only: [/usr/**]
  deny: [/home/*/.ssh/**]
process:
  allow_binaries: [/usr/bin/git]
network:
  endpoints:
    - host: localhost
      port: 8080
      methods: [GET, POST]
      path_globs: [/api/**]
      deny_git_write: true
)";

// kBase with the first occurrence of `from` replaced by `to`.
std::string base_with(std::string_view from, std::string_view to) {
  // Only the first match is replaced; if from is absent the test fails and kBase comes back
  // unchanged.
  std::string s = kBase;
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// The reader's message ("" when the document loads), after checking that the
// error reads "yaml: " + cause.
std::string yaml_failure(const std::string& text) {
  // Returns "" on success, so success rows compare against "".
  auto b = MaxBoundary::parse(text);
  if (b) return "";
  const Error& e = b.error();
  EXPECT_NE(e.cause(), nullptr);
  // With no cause the outer message is returned, so the failing comparison still shows what came
  // back.
  if (e.cause() == nullptr) return e.message();
  EXPECT_EQ(e.message(), "yaml: " + e.cause()->message());
  return e.cause()->message();
}

// Every field of kBase, with flow lists of one and two items.
TEST(BoundaryParse, ReadsEveryField) {
  auto b = MaxBoundary::parse(kBase);
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->version, 1u);
  EXPECT_EQ(b->filesystem.read_write, Strings{"/workspace/**"});
  EXPECT_EQ(b->filesystem.read_only, Strings{"/usr/**"});
  EXPECT_EQ(b->filesystem.deny, Strings{"/home/*/.ssh/**"});
  EXPECT_EQ(b->process.allow_binaries, Strings{"/usr/bin/git"});
  ASSERT_EQ(b->network.endpoints.size(), 1u);
  const Endpoint& e = b->network.endpoints[0];
  EXPECT_EQ(e.host, "localhost");
  EXPECT_EQ(e.port, 8080);
  EXPECT_EQ(e.methods, (Strings{"GET", "POST"}));
  EXPECT_EQ(e.path_globs, Strings{"/api/**"});
  EXPECT_TRUE(e.deny_git_write);
}

// Flow and block styles mixed; lists keep the order they were written in, and quoted items keep
// @sha256 and * as text.
TEST(BoundaryParse, BlockAndFlowStylesKeepDocumentOrder) {
  auto b = MaxBoundary::parse(R"(
version: 7
filesystem: {read_write: [b, a], read_only: [], deny: [z, y, x]}
process:
  allow_binaries:
    - "/bin/sh@sha256:ab"
    - '/usr/bin/*'
network: {endpoints: [{host: a, port: 1, methods: []}, {host: b, port: 2, methods: [GET]}]}
)");
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->version, 7u);
  EXPECT_EQ(b->filesystem.read_write, (Strings{"b", "a"}));
  EXPECT_EQ(b->filesystem.deny, (Strings{"z", "y", "x"}));
  EXPECT_EQ(b->process.allow_binaries, (Strings{"/bin/sh@sha256:ab", "/usr/bin/*"}));
  ASSERT_EQ(b->network.endpoints.size(), 2u);
  EXPECT_EQ(b->network.endpoints[0].host, "a");
  EXPECT_EQ(b->network.endpoints[1].methods, Strings{"GET"});
}

// Removing both optional lines leaves no globs and deny_git_write false.
TEST(BoundaryParse, OptionalEndpointKeysDefault) {
  auto b = MaxBoundary::parse(
      base_with("      path_globs: [/api/**]\n      deny_git_write: true\n", ""));
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_TRUE(b->network.endpoints[0].path_globs.empty());
  EXPECT_FALSE(b->network.endpoints[0].deny_git_write);
}

// "key:" with nothing after it is an empty list; "key: ~" is a type error
// (see ShapeAndKeyErrors).
TEST(BoundaryParse, KeyWithoutValueIsEmpty) {
  // "{allow_binaries: }" shows that an empty value in flow style is also an empty list.
  auto b = MaxBoundary::parse(R"(version: 1
filesystem:
  read_write: [/w/**]
  read_only:
  deny:
process: {allow_binaries: }
network:
  endpoints:
)");
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->filesystem.read_write, Strings{"/w/**"});
  EXPECT_TRUE(b->filesystem.read_only.empty());
  EXPECT_TRUE(b->filesystem.deny.empty());
  EXPECT_TRUE(b->process.allow_binaries.empty());
  EXPECT_TRUE(b->network.endpoints.empty());
}

// Each item keeps its written text: '' gives "", and the !!str tag is dropped.
TEST(BoundaryParse, AnyScalarInAStringListIsItsText) {
  auto b =
      MaxBoundary::parse(base_with("[/usr/bin/git]", "[1, true, ~, null, '', 1.5, 0x10, !!str x]"));
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->process.allow_binaries, (Strings{"1", "true", "~", "null", "", "1.5", "0x10", "x"}));
}

// The repeated extra key is not a duplicate because it is unknown, the undefined alias sits in a
// skipped value, and the complex key is skipped with its value.
TEST(BoundaryParse, UnknownKeysAreIgnoredAtEveryLevel) {
  auto b = MaxBoundary::parse(R"(
extra: [a, {b: [c]}]
version: 3
extra: ~
filesystem:
  extra: {x: [1, 2]}
  read_write: []
  extra: 3
  read_only: [/usr/**]
  deny: []
process: {allow_binaries: [], comment: "harmless"}
network:
  endpoints:
    - host: h
      extra: [a, *undefined]
      port: 1
      comment: hi
      methods: []
? [complex, key]
: ignored
)");
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->version, 3u);
  EXPECT_EQ(b->filesystem.read_only, Strings{"/usr/**"});
  EXPECT_EQ(b->network.endpoints[0].port, 1);
}

// The port value starts at column 13; for "port:" the empty value is placed one column earlier, at
// 12. 0x50 loads as 80, while a quoted number is a string.
TEST(BoundaryParse, IntegerRanges) {
  struct Case {
    const char* from;
    const char* to;
    const char* failure;  // "" when it loads
  } cases[] = {
      {"port: 8080", "port: 65535", ""},
      {"port: 8080", "port: 0", ""},
      {"port: 8080", "port: 0x50", ""},
      {"port: 8080", "port: 65536",
       "invalid value: integer `65536`, expected u16 at line 11 column 13"},
      {"port: 8080", "port: -1", "invalid value: integer `-1`, expected u16 at line 11 column 13"},
      {"port: 8080", "port: 99999999999999999999999",
       "invalid value: integer `99999999999999999999999`, expected u16 at line 11 column 13"},
      {"port: 8080", "port: \"8080\"",
       "invalid type: string \"8080\", expected u16 at line 11 column 13"},
      {"port: 8080", "port: 80.5",
       "invalid type: floating point `80.5`, expected u16 at line 11 column 13"},
      {"port: 8080", "port: http",
       "invalid type: string \"http\", expected u16 at line 11 column 13"},
      {"port: 8080", "port: ~", "invalid type: unit value, expected u16 at line 11 column 13"},
      {"port: 8080", "port:", "invalid type: unit value, expected u16 at line 11 column 12"},
      {"version: 1", "version: 0", ""},
      {"version: 1", "version: 4294967295", ""},
      {"version: 1", "version: 4294967296",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"version: 1", "version: true",
       "invalid type: boolean `true`, expected u32 at line 1 column 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(yaml_failure(base_with(c.from, c.to)), c.failure) << c.to;
}

TEST(BoundaryParse, ShapeAndKeyErrors) {
  struct Case {
    const char* from;
    const char* to;
    const char* failure;
  } cases[] = {
      {"process:\n  allow_binaries: [/usr/bin/git]\n", "",
       "missing field `process` at line 1 column 1"},
      {"  read_only: [/usr/**]\n", "", "missing field `read_only` at line 3 column 3"},
      {"      methods: [GET, POST]\n", "", "missing field `methods` at line 10 column 7"},
      {"  deny: [/home/*/.ssh/**]", "  deny: ~",
       "invalid type: unit value, expected a sequence at line 5 column 9"},
      {"  deny: [/home/*/.ssh/**]", "  deny: null",
       "invalid type: unit value, expected a sequence at line 5 column 9"},
      {"[/workspace/**]", "/tmp/**",
       "invalid type: string \"/tmp/**\", expected a sequence at line 3 column 15"},
      {"[/workspace/**]", "{a: b}", "invalid type: map, expected a sequence at line 3 column 15"},
      {"[/workspace/**]", "[[a]]", "invalid type: sequence, expected a string at line 3 column 16"},
      {"[/workspace/**]", "[{a: b}]", "invalid type: map, expected a string at line 3 column 16"},
      {"process:\n  allow_binaries: [/usr/bin/git]",
       "process:", "missing field `allow_binaries` at line 6 column 9"},
      {"process:\n  allow_binaries: [/usr/bin/git]", "process: ~",
       "invalid type: unit value, expected struct ProcessPolicy at line 6 column 10"},
      {"process:\n  allow_binaries: [/usr/bin/git]", "process: [a]",
       "invalid type: sequence, expected struct ProcessPolicy at line 6 column 10"},
      {"filesystem:\n  read_write: [/workspace/**]\n  read_only: [/usr/**]\n  deny: "
       "[/home/*/.ssh/**]\n",
       "filesystem: x\n",
       "invalid type: string \"x\", expected struct FilesystemPolicy at line 2 column 13"},
      {"  endpoints:\n    - host: localhost", "  endpoints: 5\n  extra:\n    - host: localhost",
       "invalid type: integer `5`, expected a sequence at line 9 column 14"},
      {"    - host: localhost", "    - 5\n    - host: localhost",
       "invalid type: integer `5`, expected struct Endpoint at line 10 column 7"},
      {"network:\n  endpoints:", "network: false\nextra:\n  endpoints:",
       "invalid type: boolean `false`, expected struct NetworkPolicy at line 8 column 10"},
      {"deny_git_write: true", "deny_git_write: yes",
       "invalid type: string \"yes\", expected a boolean at line 14 column 23"},
      {"deny_git_write: true", "deny_git_write: \"true\"",
       "invalid type: string \"true\", expected a boolean at line 14 column 23"},
      {"      port: 8080", "      port: 8080\n      host: other",
       "duplicate field `host` at line 12 column 7"},
      {"version: 1", "version: 1\nversion: 1", "duplicate field `version` at line 2 column 1"},
      {"      methods: [GET, POST]", "      methods: *m",
       "aliases are not supported (*m) at line 12 column 16"},
      {"host: localhost", "host: [a]",
       "invalid type: sequence, expected a string at line 10 column 13"},
  };
  for (const auto& c : cases) EXPECT_EQ(yaml_failure(base_with(c.from, c.to)), c.failure) << c.to;
}

TEST(BoundaryParse, DocumentLevelErrors) {
  struct Case {
    std::string text;
    std::string failure;
  } cases[] = {
      {"", "no YAML document found at line 1 column 1"},
      {"# nothing but a comment\n", "no YAML document found at line 2 column 1"},
      {std::string(kBase) + "---\nversion: 2\n",
       "more than one YAML document found at line 15 column 1"},
      {"---\n", "missing field `version` at line 2 column 1"},
      {"~\n", "invalid type: unit value, expected struct MaxBoundary at line 1 column 1"},
      {"[a]\n", "invalid type: sequence, expected struct MaxBoundary at line 1 column 1"},
      {"version: [1\n",
       "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at line "
       "1 column 10"},
      {"version: 1\n bad: indent\n",
       "mapping values are not allowed in this context at line 2 column 5"},
      {"version: 1\x01\n", "control characters are not allowed at line 1 column 11"},
      {"version: \"a\tb\x7f\"", "control characters are not allowed at line 1 column 14"},
      {"extra: " + std::string(100'000, '[') + "\n" + std::string(kBase),
       "recursion limit exceeded at line 1 column 135"},
  };
  for (const auto& c : cases) EXPECT_EQ(yaml_failure(c.text), c.failure) << c.text;
}

// mkdtemp replaces the trailing XXXXXX in tmpl's buffer and creates a new, unique directory.
class BoundaryLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "boundary-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Binary mode writes bytes such as \xe9 unchanged.
  std::filesystem::path write(const char* name, std::string_view bytes) {
    std::filesystem::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::filesystem::path dir_;
};

TEST_F(BoundaryLoad, ReadsAFile) {
  auto b = MaxBoundary::load(write("max-boundary.yaml", kBase));
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->network.endpoints[0].host, "localhost");
}

// The directory itself gives "Is a directory", and a lone \xe9 byte is not valid UTF-8; each cause
// holds the bare text.
TEST_F(BoundaryLoad, FileErrorsAreIoErrorsWithTheSystemText) {
  struct Case {
    std::filesystem::path path;
    std::string text;
  } cases[] = {
      {dir_ / "missing.yaml", "No such file or directory"},
      {dir_, "Is a directory"},
      {write("latin1.yaml", "version: 1\n# caf\xe9\n"), "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto b = MaxBoundary::load(c.path);
    ASSERT_FALSE(b) << c.path;
    EXPECT_EQ(b.error().message(), "io: " + c.text);
    ASSERT_NE(b.error().cause(), nullptr);
    EXPECT_EQ(b.error().cause()->message(), c.text);
  }
}

// Below the outer "yaml: ..." error, the chain holds only the reader's message.
TEST_F(BoundaryLoad, YamlErrorsKeepTheirCause) {
  auto b = MaxBoundary::load(write("empty.yaml", ""));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().causes(),
            std::vector<std::string>{"no YAML document found at line 1 column 1"});
}

}  // namespace
}  // namespace kestrix::policy
