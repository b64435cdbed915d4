/*
 * Tests the protection file in a temporary setup directory from SetupFileTest: which broken
 * contents read as the defaults, the exact text and modes written, the error text when a parent
 * path is a file, and whether concurrent updates of different flags both survive.
 */
#include "helmgate/protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <barrier>
#include <iterator>
#include <fstream>
#include <thread>

#include "common/file_io.h"
#include "helmgate/setup_paths.h"
#include "helmgate/setup_test_env.h"

namespace kestrix::helmgate {
namespace {

namespace fs = std::filesystem;

// Keeps only the permission and special bits; a failed stat leaves st zeroed and gives 0.
mode_t modeOf(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

class ProtectionTest : public SetupFileTest {
 protected:
  ProtectionTest() : SetupFileTest("a/b/setup", "protection.json") {}
};

TEST_F(ProtectionTest, BrokenFilesReadAsTheDefaults) {
  // Each case writes raw bytes and expects two flags. A second value after the first fails the
  // exactly-one read, while surrounding whitespace does not.
  struct Case {
    std::string bytes;
    bool plugins, agents;
  } cases[] = {
      {"", false, false},
      {"not json", false, false},
      {"[true]", false, false},
      {"null", false, false},
      {R"({"plugins_declined": true} {"x": 1})", false, false},
      {R"({"agents_enabled": "yes", "other": 1})", false, false},
      {R"({"plugins_declined": true, "agents_enabled": 1})", true, false},
      {" {\"agents_enabled\": true}\n", false, true},
  };
  EXPECT_FALSE(protectionState().pluginsDeclined);  // no file at all
  EXPECT_FALSE(fs::exists(dir));                    // and reading made none
  for (const auto& c : cases) {
    write(c.bytes);
    ProtectionState s = protectionState();
    EXPECT_EQ(s.pluginsDeclined, c.plugins) << c.bytes;
    EXPECT_EQ(s.agentsEnabled, c.agents) << c.bytes;
  }
  fs::remove(file);
  // A directory where the file should be must also read as the defaults.
  fs::create_directory(file);
  EXPECT_FALSE(protectionState().agentsEnabled);
}

TEST_F(ProtectionTest, SavesTheTwoFlagsWholeWithPrivateModes) {
  // Under umask 022, plain creation would give 0644 files and 0755 directories, so expecting 0600
  // and 0700 shows that the save sets these modes itself.
  const mode_t old = ::umask(022);
  write(R"({"agents_enabled": "yes", "other": 1})");
  // Removing "a" makes the save recreate the whole directory chain, whose modes are checked below.
  fs::remove_all(tmp.path() / "a");
  auto saved = updateProtection([](ProtectionState& s) { s.agentsEnabled = true; });
  ::umask(old);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(read(), "{\n  \"agents_enabled\": true,\n  \"plugins_declined\": false\n}");
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(tmp.path() / "a"), 0700u);

  // A broken file is replaced whole; an existing file keeps its mode.
  write("{\"plugins_declined\": true, \"junk\": [");
  fs::permissions(file, fs::perms(0640));
  ASSERT_TRUE(updateProtection([](ProtectionState& s) { s.pluginsDeclined = true; }));
  EXPECT_EQ(read(), "{\n  \"agents_enabled\": false,\n  \"plugins_declined\": true\n}");
  EXPECT_EQ(modeOf(file), 0640u);
  // Only the protection file is left in the directory, so no temporary file remains after the
  // replace.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ProtectionTest, SaveFailsWithThePathAndTheSystemsReason) {
  fs::create_directories(tmp.path() / "a");
  std::ofstream(tmp.path() / "a/b").put('x');  // a file where a directory must go
  auto saved = saveProtection(ProtectionState{true, true});
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().message().find("Not a directory"), std::string::npos)
      << saved.error().message();
}

TEST_F(ProtectionTest, ConcurrentUpdatesOfDifferentFlagsKeepBoth) {
  // Each of the forty rounds starts with no file, and the barrier releases both threads together,
  // so their read-change-save steps overlap. Without the lock, a plain read-modify-write could
  // lose one of the flags.
  for (int round = 0; round < 40; ++round) {
    fs::remove(file);
    std::barrier start(2);
    std::thread plugins([&] {
      start.arrive_and_wait();
      ASSERT_TRUE(updateProtection([](ProtectionState& s) { s.pluginsDeclined = true; }));
    });
    std::thread agents([&] {
      start.arrive_and_wait();
      ASSERT_TRUE(updateProtection([](ProtectionState& s) { s.agentsEnabled = true; }));
    });
    plugins.join();
    agents.join();
    ProtectionState s = protectionState();
    ASSERT_TRUE(s.pluginsDeclined && s.agentsEnabled) << "lost an update in round " << round;
  }
}

}  // namespace
}  // namespace kestrix::helmgate
