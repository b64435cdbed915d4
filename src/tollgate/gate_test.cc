/*
 * Pins the gate's decisions: which bodies decode, how deep nesting and numbers beyond binary64 are
 * refused, how a passing answer is re-encoded, the exact failure line for each answer that falls
 * short, and how local verification stands in when the control plane is unreachable.
 */
#include "tollgate/gate.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrix::tollgate {
namespace {

// An unverified answer body for the 424 case; its keys already sit in sorted order.
constexpr char kUnverifiedBody[] =
    "{\n  \"error\": \"sse_bypass_unverified\",\n  \"message\": \"signed-supervisor SSE bypass "
    "not verified \u2014 failed deployment\",\n  \"ok\": false\n}\n";

// Builds an answer whose body is marked complete unless told otherwise, the flag decode_answer
// checks first.
HttpAnswer answer(long status, std::string body, bool complete = true) {
  return HttpAnswer{.status = status, .body = std::move(body), .body_complete = complete};
}

TEST(DecodeAnswer, OnlyAWholeJsonObject) {
  struct Case {
    const char* body;
    bool decoded;
  } cases[] = {
      {R"({"ok":true})", true},
      {" {\"ok\":true}\n", true},
      {"{}", true},
      {"", false},
      {"null", false},
      {"[1]", false},
      {"\"ok\"", false},
      {"internal error", false},
      {R"({"ok":true} trailing)", false},
      {R"({"ok":true}{"ok":false})", false},
      {R"({"ok":tru)", false},
      {R"({"n":1e400})", false},  // beyond binary64
      {"{\"s\":\"\xff\"}", false},
  };
  // Surrounding whitespace is accepted, but trailing text, a second value, a truncated value,
  // 1e400 and an invalid UTF-8 byte all fail to decode.
  for (const auto& c : cases) {
    EXPECT_EQ(decode_answer(answer(200, c.body)).has_value(), c.decoded) << c.body;
  }
}

TEST(DecodeAnswer, IncompleteBodyDecodesToNothing) {
  // The body is valid JSON, yet an incomplete transfer never decodes.
  EXPECT_FALSE(decode_answer(answer(200, R"({"ok":true})", /*complete=*/false)));
}

TEST(DecodeAnswer, DeepNestingIsRefusedNotWalked) {
  // 200000 brackets exceed kMaxDepth of 10000, so normalise refuses them; 100 levels stay well
  // inside the limit and decode.
  const std::string deep = "{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_FALSE(decode_answer(answer(200, deep)));
  const std::string fine = "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_TRUE(decode_answer(answer(200, fine)));
}

TEST(DecodeAnswer, NumbersAreBinary64AndLastDuplicateWins) {
  // Both the large integer and 424 come back as floats, and the repeated key d keeps its last
  // value, 2.
  const auto v = decode_answer(answer(200, R"({"n":12345678901234567890,"i":424,"d":1,"d":2})"));
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)["n"].is_number_float());
  EXPECT_TRUE((*v)["i"].is_number_float());
  EXPECT_EQ((*v)["d"], 2.0);
}

TEST(JudgeAnswer, VerifiedAnswerIsReencodedSorted) {
  // The output sorts members, so mode comes before ok although the body lists ok first.
  const Verdict v = judge_answer(answer(200, R"({"ok":true,"mode":"lab_or_file_verified"})"));
  EXPECT_EQ(v.exit_status, 0);
  EXPECT_EQ(v.out, "{\n  \"mode\": \"lab_or_file_verified\",\n  \"ok\": true\n}\n");
  EXPECT_EQ(v.err, "");
}

TEST(JudgeAnswer, ReencodingIsHtmlSafeAndNumbersAreShortest) {
  const Verdict v =
      judge_answer(answer(200, R"({"ok":true,"note":"<a&b>","n":424,"big":1e21,"x":[0.5]})"));
  EXPECT_EQ(v.exit_status, 0);
  EXPECT_EQ(v.out,
            "{\n  \"big\": 1e+21,\n  \"n\": 424,\n  \"note\": \"\\u003ca\\u0026b\\u003e\",\n"
            "  \"ok\": true,\n  \"x\": [\n    0.5\n  ]\n}\n");
}

// A string ok of "true" renders exactly like the boolean, since answer_text prints strings
// unquoted.
TEST(JudgeAnswer, EveryOtherAnswerFails) {
  struct Case {
    long status;
    const char* body;
    bool complete;
    const char* err;
  } cases[] = {
      {424, kUnverifiedBody, true,
       "FAILED: sse bypass check failed (424): map[error:sse_bypass_unverified "
       "message:signed-supervisor SSE bypass not verified \u2014 failed deployment ok:false]\n"},
      {500, "internal error\n", true, "FAILED: sse bypass check failed (500): map[]\n"},
      {502, "", true, "FAILED: sse bypass check failed (502): map[]\n"},
      // A verified-looking body does not help any status but 200.
      {201, R"({"ok":true})", true, "FAILED: sse bypass check failed (201): map[ok:true]\n"},
      {404, R"({"ok":true,"mode":"m"})", true,
       "FAILED: sse bypass check failed (404): map[mode:m ok:true]\n"},
      // A 200 passes only with "ok" true.
      {200, R"({"ok":false,"mode":"m"})", true,
       "FAILED: sse bypass check failed (200): map[mode:m ok:false]\n"},
      {200, R"({"ok":"true"})", true, "FAILED: sse bypass check failed (200): map[ok:true]\n"},
      {200, R"({"ok":1})", true, "FAILED: sse bypass check failed (200): map[ok:1]\n"},
      {200, R"({"mode":"lab_or_file_verified"})", true,
       "FAILED: sse bypass check failed (200): map[mode:lab_or_file_verified]\n"},
      {200, "<html>It works!</html>", true, "FAILED: sse bypass check failed (200): map[]\n"},
      {200, "[true]", true, "FAILED: sse bypass check failed (200): map[]\n"},
      {200, "null", true, "FAILED: sse bypass check failed (200): map[]\n"},
      {200, R"({"ok":true})", false, "FAILED: sse bypass check failed (200): map[]\n"},
  };
  // Every case must exit 1 with nothing on standard output; the error line shows map[] whenever
  // decoding failed.
  for (const auto& c : cases) {
    const Verdict v = judge_answer(answer(c.status, c.body, c.complete));
    EXPECT_EQ(v.exit_status, 1) << c.status << " " << c.body;
    EXPECT_EQ(v.out, "") << c.status << " " << c.body;
    EXPECT_EQ(v.err, c.err) << c.status << " " << c.body;
  }
}

TEST(JudgeUnreachable, LocalVerificationStandsIn) {
  constexpr char kLocal[] =
      "{\n  \"mode\": \"local_only\",\n  \"note\": \"CP unreachable; lab local marker "
      "accepted\",\n  \"ok\": true\n}\n";
  const char* error = "Get \"http://127.0.0.1:1/v1/sse-bypass/check\": refused";
  // Either source of local verification, or both, yields the same local_only document.
  for (const LocalVerification local : {LocalVerification{.env_ok = true, .marker_present = false},
                                        LocalVerification{.env_ok = false, .marker_present = true},
                                        LocalVerification{.env_ok = true, .marker_present = true}}) {
    const Verdict v = judge_unreachable(error, local);
    EXPECT_EQ(v.exit_status, 0);
    EXPECT_EQ(v.out, kLocal);
    EXPECT_EQ(v.err, "");
  }
  // With neither source set the run fails and quotes the transport error unchanged after the fixed
  // prefix.
  const Verdict v = judge_unreachable(error, LocalVerification{});
  EXPECT_EQ(v.exit_status, 1);
  EXPECT_EQ(v.out, "");
  EXPECT_EQ(v.err,
            "FAILED: control plane unreachable and local SSE bypass unverified: Get "
            "\"http://127.0.0.1:1/v1/sse-bypass/check\": refused\n");
}

}  // namespace
}  // namespace kestrix::tollgate
