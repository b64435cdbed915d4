// InstallKey is the installation's Ed25519 key pair (RFC 8032) that signs every
// decision the supervisor prints, and SignedEnvelope the signed form of a
// payload. The key directory holds three raw files: "ed25519.sk" (the 32-byte
// seed, mode 0600), "ed25519.pk" (the 32-byte public key, never read back) and
// "mode" (the mode text, optional).
//
// Errors (kestrix::Error): "io: <system text>" with the system text as cause,
// "crypto: <text>" without cause, "json: <text>" with the writer's text.
// An InstallKey is immutable after construction and safe to share.
#ifndef KESTRIX_SIGN_INSTALL_KEY_H_
#define KESTRIX_SIGN_INSTALL_KEY_H_

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"

namespace kestrix::sign {

// Payload, signature and public key in standard padded Base64, and the key's
// mode. signature_b64 is always 88 characters, public_key_b64 always 44.
struct SignedEnvelope {
  std::string payload_b64;
  std::string signature_b64;
  std::string public_key_b64;
  std::string key_mode;
};

inline constexpr std::string_view kInstallLocalMode = "install_local";

class InstallKey {
 public:
  // A new key from the system's secure random source, mode "install_local".
  static InstallKey generate_local();

  // A key from a 32-byte seed (tests, and load()).
  static InstallKey from_seed(const std::array<std::uint8_t, 32>& seed, std::string mode);

  // Reads "ed25519.sk" (exactly 32 bytes, else "crypto: bad sk length") and
  // "mode" (missing, unreadable or not UTF-8: "install_local"; otherwise the
  // whole content, a trailing line feed included). The public key is derived
  // from the seed.
  static std::expected<InstallKey, Error> load(const std::filesystem::path& dir);

  // Creates `dir` and its parents (0700 when created) and writes "ed25519.sk"
  // (0600, written whole: a reader never sees a part), "ed25519.pk" and "mode",
  // in that order, replacing what is there. Stops at the first failure.
  std::expected<void, Error> save(const std::filesystem::path& dir) const;

  // Signs exactly `payload` (pure Ed25519) and fills the envelope.
  SignedEnvelope sign_bytes(std::string_view payload) const;

  // Signs the compact JSON form of any value that has one (to_compact_json()).
  template <class Value>
  std::expected<SignedEnvelope, Error> sign_json(const Value& value) const {
    return sign_bytes(value.to_compact_json());
  }

  // The public key as 64 lower-case hexadecimal digits.
  std::string verifying_key_hex() const;

  const std::string& mode() const { return mode_; }
  const std::array<std::uint8_t, 32>& public_key() const { return pk_; }

 private:
  InstallKey() = default;

  std::array<std::uint8_t, 32> seed_{};
  std::array<std::uint8_t, 64> sk_{};  // libsodium's form: seed followed by public key
  std::array<std::uint8_t, 32> pk_{};
  std::string mode_;
};

}  // namespace kestrix::sign

#endif  // KESTRIX_SIGN_INSTALL_KEY_H_
