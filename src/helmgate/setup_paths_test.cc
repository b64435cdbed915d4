#include "helmgate/setup_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "helmgate/setup_test_env.h"

namespace kestrix::helmgate {
namespace {

TEST(JoinPath, CleansLikeAPathJoin) {
  struct Case {
    std::initializer_list<std::string_view> parts;
    std::string joined;
  } cases[] = {
      {{".", "scripts", "enable_agent_hooks.py"}, "scripts/enable_agent_hooks.py"},
      {{"/opt/kestrix/", "scripts", "x.sh"}, "/opt/kestrix/scripts/x.sh"},
      {{"a//b/../c", "d"}, "a/c/d"},
      {{"", ".local/bin/scrivet"}, ".local/bin/scrivet"},
      {{"/", "credentials.json"}, "/credentials.json"},
      {{"..", "x"}, "../x"},
      {{"a", ".."}, "."},
  };
  for (const auto& c : cases) EXPECT_EQ(joinPath(c.parts), c.joined);
}

TEST(SetupPaths, FollowTheSetupDirectoryVariable) {
  struct Case {
    std::optional<std::string> env;
    std::string cred, dir, protection;
  } cases[] = {
      {std::nullopt, "artifacts/setup/credentials.json", "artifacts/setup",
       "artifacts/setup/protection.json"},
      {"", "artifacts/setup/credentials.json", "artifacts/setup", "artifacts/setup/protection.json"},
      {"/srv/setup/", "/srv/setup/credentials.json", "/srv/setup", "/srv/setup/protection.json"},
      {"rel/./x//", "rel/x/credentials.json", "rel/x", "rel/x/protection.json"},
      {".", "credentials.json", ".", "protection.json"},
  };
  for (const auto& c : cases) {
    ScopedEnv env("KESTRIX_SETUP_DIR", c.env);
    EXPECT_EQ(credPath(), c.cred);
    EXPECT_EQ(setupDir(), c.dir);
    EXPECT_EQ(protectionPath(), c.protection);
  }
}

TEST(BundleScript, NamesTheScriptForTheChildsWorkingDirectory) {
  struct Case {
    std::string root, probe, arg;
  } cases[] = {
      {".", "scripts/x.sh", "scripts/x.sh"},
      {"/opt/k", "/opt/k/scripts/x.sh", "/opt/k/scripts/x.sh"},
      // The child runs inside "bundle": the service's name would point at
      // bundle/bundle/scripts/x.sh from there.
      {"bundle", "bundle/scripts/x.sh", "scripts/x.sh"},
  };
  for (const auto& c : cases) {
    BundleScript s = bundleScript(c.root, "x.sh");
    EXPECT_EQ(s.probe, c.probe);
    EXPECT_EQ(s.arg, c.arg);
  }
}

TEST(BundleRoot, VariableFirstThenWorkingDirectory) {
  {
    ScopedEnv root("KESTRIX_ROOT", "/does/not/exist");
    EXPECT_EQ(bundleRoot(), "/does/not/exist");  // taken unchecked
  }
  TempDir dir;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  ScopedEnv unset("KESTRIX_ROOT", "");
  std::filesystem::create_directories("scripts/enable_agent_hooks.py");  // any kind of file
  EXPECT_EQ(bundleRoot(), ".");
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace kestrix::helmgate
