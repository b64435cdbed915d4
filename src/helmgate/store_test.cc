/*
 * Tests Store and newStore against real key files and real threads. Each fixture test gets a fresh
 * directory from mkdtemp and removes it afterwards, so every test starts with no key files. The
 * tests check that newStore makes the directory and keys with the right modes and sizes, reuses an
 * existing pair, copes with a missing cp.pk or cp.sk, and fails when the directory cannot be made.
 * Other tests sign a document twice and verify the result with libsodium, make sign throw on a
 * short secret key, and load the lock with concurrent writers and readers.
 */
#include "helmgate/store.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "common/encoding.h"
#include "common/file_io.h"
#include "helmgate/answers.h"
#include "helmgate/fault.h"
#include "helmgate/json_body.h"

namespace kestrix::helmgate {
namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/helmgate-store-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, which is why the template is a writable array and not
    // a literal; the directory path is taken from it afterwards.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Keeps only the permission bits; st starts zeroed, so a path that cannot be stat'ed reads as
  // mode 0 and fails the comparison.
  static mode_t modeOf(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }

  fs::path dir;
};

TEST_F(StoreTest, MakesAKeyPairOnceAndReusesIt) {
  // Three missing levels show that parents are created too; only the last level's mode is checked.
  const fs::path keys = dir / "a/b/c";
  auto first = newStore(keys);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(modeOf(keys), 0700u);
  EXPECT_EQ(modeOf(keys / "cp.sk"), 0600u);
  EXPECT_EQ(modeOf(keys / "cp.pk"), 0644u);
  // 64 and 32 bytes are libsodium's Ed25519 secret and public key sizes.
  EXPECT_EQ((*first)->sk().size(), 64u);
  EXPECT_EQ((*first)->pk().size(), 32u);
  EXPECT_EQ(read_file(keys / "cp.sk").value(), (*first)->sk());
  EXPECT_EQ(read_file(keys / "cp.pk").value(), (*first)->pk());

  // A second store on the same directory must read the existing files instead of making a new
  // pair.
  auto second = newStore(keys);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)->sk(), (*first)->sk());
  EXPECT_EQ((*second)->pk(), (*first)->pk());
}

TEST_F(StoreTest, OddKeyFiles) {
  auto made = newStore(dir);
  ASSERT_TRUE(made);
  const std::string sk = (*made)->sk(), pk = (*made)->pk();

  // Secret key present, public key missing: an empty public key.
  fs::remove(dir / "cp.pk");
  // cp.sk still exists, so no pair is made: the public key comes back empty and cp.pk is not
  // rewritten.
  auto noPk = newStore(dir);
  ASSERT_TRUE(noPk);
  EXPECT_EQ((*noPk)->sk(), sk);
  EXPECT_EQ((*noPk)->pk(), "");
  EXPECT_FALSE(fs::exists(dir / "cp.pk"));

  // Secret key missing: a new pair replaces both files.
  ASSERT_TRUE(write_file_atomic(dir / "cp.pk", pk, 0644));
  fs::remove(dir / "cp.sk");
  auto fresh = newStore(dir);
  ASSERT_TRUE(fresh);
  EXPECT_NE((*fresh)->sk(), sk);
  EXPECT_NE((*fresh)->pk(), pk);
  EXPECT_EQ(read_file(dir / "cp.pk").value(), (*fresh)->pk());
}

TEST_F(StoreTest, FailsWhenTheDirectoryCannotBeMade) {
  // A regular file where a directory must go makes the directory creation fail; the error's
  // wording is matched as a substring.
  ASSERT_TRUE(write_file_atomic(dir / "file", "x", 0600));
  auto s = newStore(dir / "file" / "keys");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message().find("create key directory"), std::string::npos);
}

TEST_F(StoreTest, SignsDeterministicallyAndVerifiably) {
  auto s = newStore(dir);
  ASSERT_TRUE(s);
  auto doc = readJSON(R"({"b":1,"a":"<x>"})", JsonExtent::kExactlyOne, JsonNumbers::kAsDoubles);
  auto e1 = (*s)->sign(*doc);
  auto e2 = (*s)->sign(*doc);
  ASSERT_TRUE(e1 && e2);
  // Ed25519 signatures are deterministic, so signing the same payload with the same key twice must
  // give identical bytes.
  EXPECT_EQ(e1->signature_b64, e2->signature_b64);
  EXPECT_EQ(*base64_decode_strict(e1->payload_b64), R"({"a":"\u003cx\u003e","b":1})");
  auto sig = base64_decode_strict(e1->signature_b64);
  auto payload = base64_decode_strict(e1->payload_b64);
  // Verification uses the store's own public key; libsodium returns 0 only for a valid signature.
  EXPECT_EQ(crypto_sign_verify_detached(
                reinterpret_cast<const unsigned char*>(sig->data()),
                reinterpret_cast<const unsigned char*>(payload->data()), payload->size(),
                reinterpret_cast<const unsigned char*>((*s)->pk().data())),
            0);
}

TEST(Store, SigningWithABrokenSecretKeyIsAFault) {
  // A 32-byte secret key is not the 64 bytes sign needs, so it throws Fault instead of returning
  // an error.
  Store s(std::string(32, 'x'), std::string(32, 'y'));
  EXPECT_THROW(s.sign(nlohmann::json(nullptr)), Fault);
}

// Many writers and readers at once: nothing is lost, nothing is torn, and a
// reader never sees a list shorter than one it saw before.
TEST(Store, HoldsUpUnderConcurrentUse) {
  // Empty keys are enough because this test never signs; it uses only the lock and the
  // collections.
  Store store("", "");
  constexpr int kWriters = 8, kPerWriter = 500, kReaders = 4;
  std::atomic<bool> done{false};
  std::atomic<int> readerErrors{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    // Each iteration makes three separate exclusive calls, so readers may see a proposal still
    // pending in between; nothing removes proposals, so the third call always finds it, and i % 2
    // alternates approved and rejected.
    threads.emplace_back([&store, w] {
      for (int i = 0; i < kPerWriter; ++i) {
        Denial d{id(), "fs.read", "w" + std::to_string(w) + "-" + std::to_string(i), "agent",
                 nowUTC()};
        store.exclusive([&](Store::Records& r) { r.denials.push_back(d); });
        Proposal p{id(), "b", "diff", "pending", nowUTC(), nowUTC()};
        store.exclusive([&](Store::Records& r) { r.proposals[p.ID] = p; });
        store.exclusive([&](Store::Records& r) {
          auto it = r.proposals.find(p.ID);
          if (it != r.proposals.end()) it->second.Status = i % 2 ? "approved" : "rejected";
        });
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      size_t last = 0;
      // Readers run until the writers are joined; last holds the size seen before, so a shrinking
      // list counts as an error, and the ID length and action checks catch a torn record.
      while (!done) {
        store.shared([&](const Store::Records& recs) {
          if (recs.denials.size() < last) ++readerErrors;
          last = recs.denials.size();
          for (const auto& d : recs.denials) {
            if (d.ID.size() != 11 || d.Action != "fs.read") ++readerErrors;
          }
        });
      }
    });
  }
  // The first kWriters threads are the writers; done is set only after all of them finish, then
  // the readers are joined.
  for (int w = 0; w < kWriters; ++w) threads[static_cast<size_t>(w)].join();
  done = true;
  for (size_t i = kWriters; i < threads.size(); ++i) threads[i].join();

  EXPECT_EQ(readerErrors, 0);
  store.shared([&](const Store::Records& recs) {
    // 8 writers times 500 iterations gives 4000 denials and 4000 proposals.
    EXPECT_EQ(recs.denials.size(), size_t{kWriters * kPerWriter});
    EXPECT_EQ(recs.proposals.size(), size_t{kWriters * kPerWriter});
    // Distinct IDs in a set equal to the list size prove that no denial was duplicated.
    std::set<std::string> ids;
    for (const auto& d : recs.denials) ids.insert(d.ID);
    EXPECT_EQ(ids.size(), recs.denials.size());
    for (const auto& [key, p] : recs.proposals) EXPECT_NE(p.Status, "pending");
  });
}

}  // namespace
}  // namespace kestrix::helmgate
