#include "helmgate/store.h"

#include <sodium.h>
#include <sys/stat.h>

#include "common/encoding.h"
#include "common/file_io.h"
#include "helmgate/export_payload.h"
#include "helmgate/fault.h"
#include "helmgate/log.h"

namespace kestrix::helmgate {

std::expected<Envelope, Error> Store::sign(const nlohmann::json& document) const {
  auto payload = exportPayload(document);
  if (!payload) return std::unexpected(payload.error());
  if (sk_.size() != crypto_sign_SECRETKEYBYTES) {
    throw Fault("ed25519: bad private key length: " + std::to_string(sk_.size()));
  }
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(payload->data()),
                       payload->size(), reinterpret_cast<const unsigned char*>(sk_.data()));
  Envelope e;
  e.key_mode = "org_control_plane";
  e.payload_b64 = base64_encode(*payload);
  e.public_key_b64 = base64_encode(pk_);
  e.signature_b64 = base64_encode(std::string_view(reinterpret_cast<const char*>(sig), sizeof sig));
  return e;
}

std::expected<std::unique_ptr<Store>, Error> newStore(const std::filesystem::path& keyDir) {
  if (sodium_init() < 0) return std::unexpected(Error("cannot initialise libsodium"));
  if (auto r = make_dirs(keyDir, 0700); !r) {
    return std::unexpected(
        Error("create key directory " + keyDir.string() + ": " + r.error().message()));
  }
  const auto skPath = (keyDir / "cp.sk").lexically_normal();
  const auto pkPath = (keyDir / "cp.pk").lexically_normal();

  struct stat st{};
  if (::stat(skPath.c_str(), &st) != 0) {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    if (crypto_sign_keypair(pk, sk) != 0) return std::unexpected(Error("generate key pair failed"));
    std::string skBytes(reinterpret_cast<const char*>(sk), sizeof sk);
    std::string pkBytes(reinterpret_cast<const char*>(pk), sizeof pk);
    sodium_memzero(sk, sizeof sk);
    // The pair works from memory even when it cannot be kept; the next start
    // will then make another.
    if (auto r = write_file_atomic(skPath, skBytes, 0600); !r) {
      logLine("warning: cannot write " + skPath.string() + ": " + r.error().message());
    }
    if (auto r = write_file_atomic(pkPath, pkBytes, 0644); !r) {
      logLine("warning: cannot write " + pkPath.string() + ": " + r.error().message());
    }
    return std::make_unique<Store>(std::move(skBytes), std::move(pkBytes));
  }

  // Unreadable or odd key files are used as they are (an empty or short key);
  // say so once, since exports will show it.
  auto readKey = [](const std::filesystem::path& path, size_t want, const char* effect) {
    auto bytes = read_file(path);
    if (!bytes) {
      logLine("warning: cannot read " + path.string() + ": " + bytes.error().message() + "; " +
              effect);
      return std::string();
    }
    if (bytes->size() != want) {
      logLine("warning: " + path.string() + " holds " + std::to_string(bytes->size()) +
              " bytes, not " + std::to_string(want) + "; " + effect);
    }
    return std::move(*bytes);
  };
  std::string sk = readKey(skPath, crypto_sign_SECRETKEYBYTES, "signed exports will fail");
  std::string pk = readKey(pkPath, crypto_sign_PUBLICKEYBYTES, "exports will not carry a sound public key");
  return std::make_unique<Store>(std::move(sk), std::move(pk));
}

}  // namespace kestrix::helmgate
