/*
 * Exercises InstallKey against a real temporary directory: save then load round trips, replacing
 * an existing key, fallback rules for the mode file, load and save error texts and causes, and the
 * signed envelope. Each test gets a fresh directory from the fixture, removed afterwards. The
 * envelope test verifies the signature with libsodium directly, not through the class.
 */
#include "sign/install_key.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/encoding.h"
#include "common/file_io.h"

namespace kestrix::sign {
namespace {

namespace fs = std::filesystem;

// Each test runs in its own directory made by mkdtemp and removed whole in TearDown, so tests
// never see each other's files.
class InstallKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestrix-sign-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Writes the bytes exactly as given, in binary mode, so key files have exact lengths and invalid
  // UTF-8 survives.
  void put(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Masks to permission and special bits, so the result compares directly with values like 0600.
  static mode_t mode_of(const fs::path& p) {
    struct stat st{};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  fs::path dir_;
};

// The key directory is three levels below the fixture directory, which checks that save creates
// missing parents.
TEST_F(InstallKeyTest, SavedKeyLoadsWithTheSamePublicKeyAndMode) {
  InstallKey key = InstallKey::generate_local();
  fs::path keys = dir_ / "a" / "b" / "install";
  ASSERT_TRUE(key.save(keys));
  // An intermediate parent is checked too, not only the key directory itself.
  EXPECT_EQ(mode_of(dir_ / "a"), 0700u);
  EXPECT_EQ(mode_of(keys / "ed25519.sk"), 0600u);
  EXPECT_EQ(fs::file_size(keys / "ed25519.sk"), 32u);
  EXPECT_EQ(fs::file_size(keys / "ed25519.pk"), 32u);
  EXPECT_EQ(read_file(keys / "mode").value(), "install_local");

  auto loaded = InstallKey::load(keys);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->verifying_key_hex(), key.verifying_key_hex());
  EXPECT_EQ(loaded->mode(), "install_local");
  EXPECT_EQ(key.verifying_key_hex().size(), 64u);
  // The public key file must hold the raw 32 key bytes, not an encoded form.
  EXPECT_EQ(read_file(keys / "ed25519.pk").value(),
            std::string(reinterpret_cast<const char*>(key.public_key().data()), 32));
}

TEST_F(InstallKeyTest, SavingOverAKeyReplacesItAndTightensTheSeedFile) {
  InstallKey first = InstallKey::generate_local();
  ASSERT_TRUE(first.save(dir_));
  // Widening the old seed file to 0644 shows that the second save forces it back to 0600 rather
  // than keeping the existing mode.
  chmod((dir_ / "ed25519.sk").c_str(), 0644);
  InstallKey second = InstallKey::generate_local();
  ASSERT_TRUE(second.save(dir_));
  EXPECT_EQ(mode_of(dir_ / "ed25519.sk"), 0600u);
  EXPECT_NE(first.verifying_key_hex(), second.verifying_key_hex());
  EXPECT_EQ(InstallKey::load(dir_)->verifying_key_hex(), second.verifying_key_hex());
}

// 32 bytes of any value make a valid seed. The steps then show a missing mode file, content kept
// with its line feed, non-UTF-8 content falling back, and a corrupt public key file being ignored.
TEST_F(InstallKeyTest, ModeFileRules) {
  put(dir_ / "ed25519.sk", std::string(32, '\x07'));
  EXPECT_EQ(InstallKey::load(dir_)->mode(), "install_local") << "no mode file";
  put(dir_ / "mode", "install_local\n");
  EXPECT_EQ(InstallKey::load(dir_)->mode(), "install_local\n") << "content kept whole";
  put(dir_ / "mode", "\xff\xfe");
  EXPECT_EQ(InstallKey::load(dir_)->mode(), "install_local") << "not UTF-8";
  put(dir_ / "ed25519.pk", "garbage");
  EXPECT_TRUE(InstallKey::load(dir_)) << "the public key file is never read";
}

TEST_F(InstallKeyTest, LoadErrors) {
  auto missing = InstallKey::load(dir_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "io: No such file or directory");
  ASSERT_NE(missing.error().cause(), nullptr);
  EXPECT_EQ(missing.error().cause()->message(), "No such file or directory");

  // 64 is libsodium's secret-key size, yet it still fails, since only the 32-byte seed is
  // accepted. None of these length errors carries a cause.
  for (size_t len : {0u, 31u, 33u, 64u}) {
    put(dir_ / "ed25519.sk", std::string(len, 'k'));
    auto bad = InstallKey::load(dir_);
    ASSERT_FALSE(bad) << len;
    EXPECT_EQ(bad.error().message(), "crypto: bad sk length");
    EXPECT_EQ(bad.error().cause(), nullptr);
  }
}

// make_dirs fails because a component of the target path is a regular file.
TEST_F(InstallKeyTest, SaveUnderAFileFailsWithIoError) {
  put(dir_ / "file", "x");
  auto r = InstallKey::generate_local().save(dir_ / "file" / "keys");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "io: Not a directory");
}

// The smallest type sign_json accepts, so the signed bytes are exactly the given text.
struct Payload {
  std::string text;
  std::string to_compact_json() const { return text; }
};

// A fixed seed makes the key, and so the signature, the same on every run.
TEST_F(InstallKeyTest, EnvelopeCarriesPayloadSignatureAndKey) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(1);
  InstallKey key = InstallKey::from_seed(seed, "install_local");
  auto env = key.sign_json(Payload{R"({"decision":"allow"})"});
  ASSERT_TRUE(env);
  EXPECT_EQ(env->signature_b64.size(), 88u);
  EXPECT_EQ(env->public_key_b64.size(), 44u);
  EXPECT_EQ(env->key_mode, "install_local");
  std::string payload = base64_decode_strict(env->payload_b64).value();
  EXPECT_EQ(payload, R"({"decision":"allow"})");
  std::string sig = base64_decode_strict(env->signature_b64).value();
  std::string pk = base64_decode_strict(env->public_key_b64).value();
  // libsodium's check returns 0 only when the decoded signature matches the decoded payload under
  // the decoded public key.
  EXPECT_EQ(crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                        reinterpret_cast<const unsigned char*>(payload.data()),
                                        payload.size(),
                                        reinterpret_cast<const unsigned char*>(pk.data())),
            0);
  EXPECT_EQ(key.sign_json(Payload{R"({"decision":"allow"})"})->signature_b64, env->signature_b64)
      << "Ed25519 is deterministic";
}

}  // namespace
}  // namespace kestrix::sign
