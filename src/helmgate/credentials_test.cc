/*
 * Tests credFlags and saveCredentials against a credentials file set up by the SetupFileTest
 * fixture, which writes raw bytes with write() and reads them back with read(). One test feeds
 * mixed and malformed files to credFlags. Two check how a save merges into, or replaces, what the
 * file holds. The last races two saves of different keys to show that saves are serialised.
 */
#include "helmgate/credentials.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "common/file_io.h"
#include "helmgate/setup_test_env.h"

namespace kestrix::helmgate {
namespace {

namespace fs = std::filesystem;

using Flags = std::map<std::string, bool>;

class CredentialsTest : public SetupFileTest {
 protected:
  CredentialsTest() : SetupFileTest("setup", "credentials.json") {}
};

TEST_F(CredentialsTest, FlagsTellWhichKeysHoldANonBlankText) {
  // Before any write every key reads false. The map sorts its keys, so github_token sits between
  // the other two.
  const Flags none{{"anthropic_api_key", false}, {"github_token", false}, {"openai_api_key", false}};
  EXPECT_EQ(credFlags(), none);
  // The first case shows that a space plus a no-break space counts as blank and an unknown text
  // member is ignored. A null member is tolerated, but a member that is not text or null, such as
  // "count": 3, makes the whole file read as all false.
  struct Case {
    std::string bytes;
    Flags flags;
  } cases[] = {
      {R"({"anthropic_api_key": "a", "openai_api_key": " \u00a0", "github_token": "g", "x": "y"})",
       {{"anthropic_api_key", true}, {"github_token", true}, {"openai_api_key", false}}},
      {R"({"github_token": "g", "anthropic_api_key": null})",
       {{"anthropic_api_key", false}, {"github_token", true}, {"openai_api_key", false}}},
      {R"({"github_token": "g", "count": 3})", none},  // not an object of texts
      {"[\"g\"]", none},
      {"null", none},
      {"{\"github_token\": \"g\"", none},
  };
  for (const auto& c : cases) {
    write(c.bytes);
    EXPECT_EQ(credFlags(), c.flags) << c.bytes;
  }
}

TEST_F(CredentialsTest, SaveMergesTrimmedKeysAndCarriesOtherMembers) {
  write(R"({"anthropic_api_key": "old-a", "custom": "kept", "count": 5, "github_token": "old-g"})");
  ASSERT_TRUE(saveCredentials({{"github_token", "  new-g \n"},
                               {"anthropic_api_key", "   "},
                               {"openai_api_key", "o"},
                               {"extra", "not stored"}}));
  // The blank anthropic value keeps "old-a", "extra" is dropped, and the number member survives
  // only as an empty text. The file is rewritten with two-space indents and sorted keys.
  EXPECT_EQ(read(),
            "{\n"
            "  \"anthropic_api_key\": \"old-a\",\n"
            "  \"count\": \"\",\n"
            "  \"custom\": \"kept\",\n"
            "  \"github_token\": \"new-g\",\n"
            "  \"openai_api_key\": \"o\"\n"
            "}");
}

TEST_F(CredentialsTest, AFileThatIsNoObjectIsReplaced) {
  // Null, an array, a bare string and broken JSON are each replaced wholesale by an object holding
  // only the saved key.
  for (std::string bytes : {"null", "[1, 2]", "\"text\"", "{broken"}) {
    write(bytes);
    ASSERT_TRUE(saveCredentials({{"openai_api_key", "o"}}));
    EXPECT_EQ(read(), "{\n  \"openai_api_key\": \"o\"\n}") << bytes;
  }
  fs::remove(file);
  // With no file at all, an empty request still writes one, holding "{}".
  ASSERT_TRUE(saveCredentials({}));
  EXPECT_EQ(read(), "{}");
}

TEST_F(CredentialsTest, ConcurrentSavesOfDifferentKeysKeepBoth) {
  // Forty rounds, each releasing both threads together through a two-party barrier so the saves
  // overlap. An unserialised read-merge-write could let one save overwrite the other's key.
  for (int round = 0; round < 40; ++round) {
    fs::remove(file);
    std::barrier start(2);
    auto save = [&](const char* key) {
      return std::thread([&start, key] {
        start.arrive_and_wait();
        ASSERT_TRUE(saveCredentials({{key, "v"}}));
      });
    };
    std::thread a = save("anthropic_api_key");
    std::thread g = save("github_token");
    a.join();
    g.join();
    Flags f = credFlags();
    // A missing key would be inserted as false by operator[], so this also fails if credFlags
    // leaves a key out.
    ASSERT_TRUE(f["anthropic_api_key"] && f["github_token"]) << "lost a key in round " << round;
  }
}

}  // namespace
}  // namespace kestrix::helmgate
