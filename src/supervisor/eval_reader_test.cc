/*
 * Exercises read_eval_request end to end. It covers the object and array forms with their
 * defaults, the exact wording and position of each kind of error, and trailing white space. It
 * also covers inputs built to exhaust nesting depth, number range, array length or memory.
 */
#include "supervisor/eval_reader.h"

#include <gtest/gtest.h>

namespace kestrix::supervisor {
namespace {

TEST(EvalReader, ObjectFormWithDefaults) {
  // Unknown members such as "extra" and "comment" may hold any JSON, null included, and are passed
  // over. port, path, git_write and body keep their defaults.
  auto req = read_eval_request(R"({
    "fs_reads": ["/a", "/b"], "exec": ["/usr/bin/git"], "extra": {"x": [1, {"y": null}]},
    "net": [{"host": "localhost", "method": "get", "comment": null}]
  })");
  ASSERT_TRUE(req) << req.error().message();
  EXPECT_EQ(req->fs_reads, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(req->fs_writes.empty());
  ASSERT_EQ(req->net.size(), 1u);
  const NetReq& n = req->net[0];
  EXPECT_EQ(n.host, "localhost");
  EXPECT_EQ(n.port, 443);
  EXPECT_EQ(n.method, "get");
  EXPECT_EQ(n.path, "/");
  EXPECT_FALSE(n.git_write);
  EXPECT_EQ(n.body, "");
}

TEST(EvalReader, ArrayForms) {
  // Array forms are positional. The second network request stops after method, so its path stays
  // "/", and the request array itself may stop after fs_reads.
  auto req = read_eval_request(R"([["/r"], [], [], [["h", 8080, "POST", "/x", true, "b"], ["h2", 1, "GET"]]])");
  ASSERT_TRUE(req) << req.error().message();
  EXPECT_EQ(req->fs_reads, std::vector<std::string>{"/r"});
  ASSERT_EQ(req->net.size(), 2u);
  EXPECT_EQ(req->net[0].port, 8080);
  EXPECT_TRUE(req->net[0].git_write);
  EXPECT_EQ(req->net[0].body, "b");
  EXPECT_EQ(req->net[1].path, "/");
  auto shorter = read_eval_request(R"([["/r"]])");
  ASSERT_TRUE(shorter);
  EXPECT_TRUE(shorter->net.empty());
}

TEST(EvalReader, ErrorsNameWhatAndWhere) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
           "literal at line 1 column 0"},
      {"{\"net\": [{\"port\": 1,\n \"method\": \"GET\"}]}", "missing field `host` at line 2 column 17"},
      {R"({"net": [{"host": "h"}]})", "missing field `method` at line 1 column 22"},
      {R"({"fs_reads": [], "fs_reads": []})", "duplicate field `fs_reads` at line 1 column 27"},
      {R"({"net": [{"host": "h", "host": "i", "method": "GET"}]})",
       "duplicate field `host` at line 1 column 29"},
      {R"({"fs_reads": null})", "invalid type: null, expected a sequence at line 1 column 17"},
      {R"({"fs_reads": [1]})", "invalid type: integer `1`, expected a string at line 1 column 15"},
      {R"({"exec": "/bin/sh"})",
       "invalid type: string \"/bin/sh\", expected a sequence at line 1 column 18"},
      {R"({"net": [{"host": "h", "method": "GET", "port": 65536}]})",
       "invalid value: integer `65536`, expected u16 at line 1 column 53"},
      {R"({"net": [{"host": "h", "method": "GET", "port": -1}]})",
       "invalid value: integer `-1`, expected u16 at line 1 column 50"},
      {R"({"net": [{"host": "h", "method": "GET", "git_write": "yes"}]})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 58"},
      {R"({"net": [["h", 443]]})",
       "invalid length 2, expected struct NetReq with 6 elements at line 1 column 19"},
      {R"("text")", "invalid type: string \"text\", expected struct EvalReq at line 1 column 6"},
      {R"({"net": [7]})", "invalid type: integer `7`, expected struct NetReq at line 1 column 10"},
      {"{} x", "syntax error while parsing value - invalid literal; last read: '{} x'; expected "
               "end of input at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto req = read_eval_request(c.text);
    ASSERT_FALSE(req) << c.text;
    EXPECT_EQ(req.error().message(), c.message) << c.text;
  }
}

TEST(EvalReader, WhiteSpaceAfterTheValueIsFine) {
  // Trailing spaces, tabs and line feeds pass the strict end-of-input check.
  EXPECT_TRUE(read_eval_request("{}\n\t \n"));
}

}  // namespace
}  // namespace kestrix::supervisor

namespace kestrix::supervisor {
namespace {

TEST(EvalReader, HostileShapesFailCleanly) {
  // Nesting is refused before it can exhaust the stack, also inside an
  // ignored member.
  std::string deep = "{\"x\": " + std::string(1'000'000, '[');
  // The brace plus 127 brackets fill the 128 allowed containers. The next bracket, whose end is
  // byte 134, is refused.
  auto r = read_eval_request(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "recursion limit exceeded at line 1 column 134");
  std::string shallow = "{\"x\": " + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_TRUE(read_eval_request(shallow));

  auto overflow = read_eval_request(R"({"x": 1e400})");
  ASSERT_FALSE(overflow);
  // Only the absence of nlohmann's bracketed tag is checked, not the wording of the message.
  EXPECT_EQ(overflow.error().message().find("[json.exception"), std::string::npos)
      << overflow.error().message();

  // The fifth element fails as soon as it opens; column 18 is just past its '['.
  auto too_long = read_eval_request(R"([[], [], [], [], []])");
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message(),
            "invalid length 5, expected struct EvalReq with 4 elements at line 1 column 18");
}

TEST(EvalReader, IgnoredMembersAreNotKept) {
  // A large ignored member is skipped, not stored: this must stay cheap.
  std::string big = "{\"x\": [";
  // Every element sits under the unknown member "x", so all of it passes through Skip frames and
  // none of it is stored.
  for (int i = 0; i < 200'000; ++i) big += "{\"a\": [1, 2, \"s\"]},";
  big += "0], \"fs_reads\": [\"/a\"]}";
  auto r = read_eval_request(big);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->fs_reads, std::vector<std::string>{"/a"});
}

}  // namespace
}  // namespace kestrix::supervisor
