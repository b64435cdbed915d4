/*
 * Derives Ed25519 key pairs with libsodium from a 32-byte seed, stores the seed, public key and
 * mode text in a directory, and signs payloads into Base64 envelopes. from_seed is the one place
 * where keys are derived. generate_local and load both hand it a seed and then wipe their local
 * copy. save writes the seed file before the public key and mode files.
 */
#include "sign/install_key.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "common/encoding.h"
#include "common/file_io.h"

namespace kestrix::sign {
namespace {

// Views any contiguous byte container as characters, so that arrays can be passed to the encoding
// and file helpers.
std::string_view as_chars(const auto& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Keeps the system error as the cause under an "io: " prefix, for example "io: No such file or
// directory".
Error io_error(const Error& system) { return Error("io: " + system.message(), system); }

void ensure_sodium() {
  // sodium_init is idempotent and thread-safe; it fails only when the system
  // has no usable random source, and then nothing can be signed safely.
  if (sodium_init() < 0) std::abort();
}

}  // namespace

// from_seed copies the seed into the key, so the local array is wiped before returning; the key
// keeps seed_ so that save can write it.
InstallKey InstallKey::generate_local() {
  ensure_sodium();
  std::array<std::uint8_t, 32> seed{};
  randombytes_buf(seed.data(), seed.size());
  InstallKey key = from_seed(seed, std::string(kInstallLocalMode));
  sodium_memzero(seed.data(), seed.size());
  return key;
}

// The same seed always yields the same pk_ and sk_, which is why load never needs to read
// "ed25519.pk".
InstallKey InstallKey::from_seed(const std::array<std::uint8_t, 32>& seed, std::string mode) {
  ensure_sodium();
  InstallKey key;
  key.seed_ = seed;
  crypto_sign_seed_keypair(key.pk_.data(), key.sk_.data(), seed.data());
  key.mode_ = std::move(mode);
  return key;
}

std::expected<InstallKey, Error> InstallKey::load(const std::filesystem::path& dir) {
  auto sk = read_file(dir / "ed25519.sk");
  if (!sk) return std::unexpected(io_error(sk.error()));
  // Only the 32-byte seed form is accepted; a 64-byte libsodium secret key is rejected as well.
  if (sk->size() != 32) return std::unexpected(Error("crypto: bad sk length"));
  std::array<std::uint8_t, 32> seed{};
  std::memcpy(seed.data(), sk->data(), seed.size());
  // The file buffer holds secret seed bytes, so it is wiped once they are copied.
  sodium_memzero(sk->data(), sk->size());

  std::string mode(kInstallLocalMode);
  if (auto m = read_file(dir / "mode"); m && is_valid_utf8(*m)) mode = std::move(*m);

  InstallKey key = from_seed(seed, std::move(mode));
  sodium_memzero(seed.data(), seed.size());
  return key;
}

// A failure on a later file returns at once, leaving the files written before it already replaced.
std::expected<void, Error> InstallKey::save(const std::filesystem::path& dir) const {
  if (auto r = make_dirs(dir, 0700); !r) return std::unexpected(io_error(r.error()));
  // The seed file is forced to 0600 even when an older one had a wider mode.
  if (auto r = write_file_atomic(dir / "ed25519.sk", as_chars(seed_), 0600, ModeRule::kForce); !r) {
    return std::unexpected(io_error(r.error()));
  }
  if (auto r = write_file_atomic(dir / "ed25519.pk", as_chars(pk_), 0644); !r) {
    return std::unexpected(io_error(r.error()));
  }
  if (auto r = write_file_atomic(dir / "mode", mode_, 0644); !r) {
    return std::unexpected(io_error(r.error()));
  }
  return {};
}

// crypto_sign_BYTES is 64, and 64 bytes encode to 88 Base64 characters (22 groups of 4), while the
// 32-byte key gives 44. The signature covers the raw payload, so a verifier must Base64-decode
// payload_b64 first.
SignedEnvelope InstallKey::sign_bytes(std::string_view payload) const {
  std::array<std::uint8_t, crypto_sign_BYTES> sig{};
  crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(payload.data()),
                       payload.size(), sk_.data());
  return SignedEnvelope{
      .payload_b64 = base64_encode(payload),
      .signature_b64 = base64_encode(as_chars(sig)),
      .public_key_b64 = base64_encode(as_chars(pk_)),
      .key_mode = mode_,
  };
}

// 32 bytes become 64 hexadecimal digits.
std::string InstallKey::verifying_key_hex() const { return hex_encode(as_chars(pk_)); }

}  // namespace kestrix::sign
