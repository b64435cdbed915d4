// Store is the whole state of the control plane: boundaries, proposals,
// denials and agents in memory, and the control plane's Ed25519 key pair,
// which lives in two files of the key directory and is reused across
// restarts.
//
// One reader/writer lock guards the four collections; a waiting writer goes
// before readers that arrive after it. Callers reach them only
// through shared() (many at once: listings) and exclusive() (one at a time:
// creations, proposal decisions, the demonstration's denial), each of which
// holds the lock for exactly the call of the given function. Do no slow work
// inside: never read a request or wait for a child under the lock. The keys
// never change after newStore and are read without the lock.
#ifndef KESTRIX_HELMGATE_STORE_H_
#define KESTRIX_HELMGATE_STORE_H_

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "helmgate/denial_log.h"
#include "helmgate/records.h"
#include "helmgate/rw_lock.h"

namespace kestrix::helmgate {

// The signed form of an exported document; every member is text.
struct Envelope {
  std::string key_mode;        // "org_control_plane"
  std::string payload_b64;     // the payload bytes, standard padded Base64
  std::string public_key_b64;  // the store's public key as read from cp.pk
  std::string signature_b64;   // Ed25519 over the payload bytes
};

class Store {
 public:
  struct Records {
    std::map<std::string, Boundary> boundaries;  // by ID
    std::map<std::string, Proposal> proposals;   // by ID
    DenialLog denials;                           // in order of arrival
    std::map<std::string, Agent> agents;         // by ID
  };

  // A store with empty collections and the given key bytes, taken as they are.
  Store(std::string sk, std::string pk) : sk_(std::move(sk)), pk_(std::move(pk)) {}

  // Runs f(const Records&) holding the lock shared.
  template <class F>
  decltype(auto) shared(F&& f) const {
    std::shared_lock lock(mu_);
    return std::forward<F>(f)(static_cast<const Records&>(records_));
  }

  // Runs f(Records&) holding the lock exclusive.
  template <class F>
  decltype(auto) exclusive(F&& f) {
    std::unique_lock lock(mu_);
    return std::forward<F>(f)(records_);
  }

  // The secret key as read from or written to cp.sk (64 bytes when sound).
  const std::string& sk() const { return sk_; }
  // The public key as read from or written to cp.pk (32 bytes when sound;
  // empty when cp.pk was missing).
  const std::string& pk() const { return pk_; }

  // Signs `document` (read with JsonNumbers::kAsDoubles) in its canonical
  // export form. An error when the document cannot be encoded; throws Fault
  // when the secret key is not 64 bytes long, a defect of the installation.
  // Same document, same key: same signature.
  std::expected<Envelope, Error> sign(const nlohmann::json& document) const;

 private:
  mutable RWLock mu_;
  Records records_;
  const std::string sk_;
  const std::string pk_;
};

// Makes the store for `keyDir`: creates the directory (0700, with parents),
// then reads cp.sk and cp.pk, or, when cp.sk does not exist, makes a new pair
// and writes cp.sk (0600) and cp.pk (0644). A key file that cannot be read
// gives an empty key; one that cannot be written is only logged: the new pair
// is used all the same. Errors: the directory cannot be made.
std::expected<std::unique_ptr<Store>, Error> newStore(const std::filesystem::path& keyDir);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_STORE_H_
