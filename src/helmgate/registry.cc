/*
 * Binds the registry endpoints to one Store. Creating handlers read the body into a fresh record
 * with readRecord, overwrite the server-owned fields, then insert under store.exclusive. Listing
 * handlers compose the whole answer under store.shared. Proposal decisions go through decision(),
 * which looks up, changes and answers under one exclusive hold.
 */
#include "helmgate/registry.h"

#include "helmgate/answers.h"
#include "helmgate/json_body.h"

namespace kestrix::helmgate {
namespace {

// One day in seconds (86400): the lifetime given to a proposal whose expires_at is zero.
constexpr std::int64_t kProposalLifetime = 24 * 3600;

// Writes every record of a map as one JSON array, in the map's iteration order; the keys are not
// written.
template <class Map>
void writeAll(Response& res, const Map& records) {
  writeJSONWith(res, [&](JsonOut& out) {
    out.beginArray();
    for (const auto& [key, r] : records) toJSON(out, r);
    out.endArray();
  });
}

template <class Record>
void writeOne(Response& res, const Record& r) {
  writeJSONWith(res, [&](JsonOut& out) { toJSON(out, r); });
}

// approve and reject: the lookup, the change and the answer under one
// exclusive hold, so two decisions on one proposal run one after the other.
template <class Decide>
Handler decision(Store& store, Decide decide) {
  // Captures the store by reference, so the store must outlive the router; `decide` is copied into
  // the handler.
  return [&store, decide](Request& req, Response& res) {
    store.exclusive([&](Store::Records& recs) {
      // The path parameter "id", filled in by the router before this handler runs; an unknown id
      // answers 404 without calling decide.
      auto it = recs.proposals.find(std::string(req.param("id")));
      if (it == recs.proposals.end()) {
        writeError(res, 404, "not found");
        return;
      }
      decide(it->second, res);
    });
  };
}

}  // namespace

void registerRegistry(Router& router, Store& store) {
  router.handle("GET", "/v1/boundaries", [&store](Request&, Response& res) {
    store.shared([&](const Store::Records& recs) { writeAll(res, recs.boundaries); });
  });

  router.handle("POST", "/v1/boundaries", [&store](Request& req, Response& res) {
    Boundary b;
    // An id, version or created sent by the client is read here but replaced just below, so none
    // of them reaches the stored record.
    auto read = readRecord(req.body(), JsonExtent::kFirstValue,
                           {{"id", &b.ID},
                            {"name", &b.Name},
                            {"yaml", &b.YAML},
                            {"version", &b.Version},
                            {"created", &b.Created}});
    if (!read) return writeError(res, 400, read.error().message());
    b.ID = id();
    b.Created = nowUTC();
    b.Version = 1;
    store.exclusive([&](Store::Records& recs) { recs.boundaries[b.ID] = b; });
    writeOne(res, b);
  });

  router.handle("POST", "/v1/proposals", [&store](Request& req, Response& res) {
    Proposal p;
    auto read = readRecord(req.body(), JsonExtent::kFirstValue,
                           {{"id", &p.ID},
                            {"boundary_id", &p.BoundaryID},
                            {"diff_yaml", &p.DiffYAML},
                            {"status", &p.Status},
                            {"expires_at", &p.ExpiresAt},
                            {"created", &p.Created}});
    if (!read) return writeError(res, 400, read.error().message());
    p.ID = id();
    p.Status = "pending";
    p.Created = nowUTC();
    // A zero expires_at becomes now plus 24 hours; a given value is kept as sent, even one already
    // past, which approve then answers with "expired".
    if (p.ExpiresAt.isZero()) p.ExpiresAt = addSeconds(nowUTC(), kProposalLifetime);
    store.exclusive([&](Store::Records& recs) { recs.proposals[p.ID] = p; });
    writeOne(res, p);
  });

  router.handle("POST", "/v1/proposals/{id}/approve",
                decision(store, [](Proposal& p, Response& res) {
                  // Only a time strictly later than ExpiresAt counts as expired; the status then
                  // stays as it was and the answer is 400. An earlier decision is not checked:
                  // approving a rejected proposal just overwrites its status.
                  if (nowUTC() > p.ExpiresAt) return writeError(res, 400, "expired");
                  p.Status = "approved";
                  writeOne(res, p);
                }));

  router.handle("POST", "/v1/proposals/{id}/reject",
                decision(store, [](Proposal& p, Response& res) {
                  // Rejection ignores both expiry and any earlier decision.
                  p.Status = "rejected";
                  writeOne(res, p);
                }));

  router.handle("GET", "/v1/proposals", [&store](Request&, Response& res) {
    store.shared([&](const Store::Records& recs) { writeAll(res, recs.proposals); });
  });

  router.handle("POST", "/v1/denials", [&store](Request& req, Response& res) {
    Denial d;
    auto read = readRecord(req.body(), JsonExtent::kFirstValue,
                           {{"id", &d.ID},
                            {"action", &d.Action},
                            {"detail", &d.Detail},
                            {"agent_id", &d.AgentID},
                            {"created", &d.Created}});
    if (!read) return writeError(res, 400, read.error().message());
    d.ID = id();
    d.Created = nowUTC();
    // Denials are appended in arrival order; the listing below takes its JSON text from the
    // container's listing().
    store.exclusive([&](Store::Records& recs) { recs.denials.push_back(d); });
    writeOne(res, d);
  });

  router.handle("GET", "/v1/denials", [&store](Request&, Response& res) {
    store.shared([&](const Store::Records& recs) { writeJSONText(res, recs.denials.listing()); });
  });

  router.handle("POST", "/v1/agents/enroll", [&store](Request& req, Response& res) {
    Agent a;
    // Only these two members are read; "id", "token" and the rest are skipped.
    auto read = readRecord(req.body(), JsonExtent::kFirstValue,
                           {{"name", &a.Name}, {"hostname", &a.Hostname}});
    if (!read) return writeError(res, 400, read.error().message());
    a.ID = id();
    a.Token = id() + id();
    // Enrolled and LastSeen come from two separate nowUTC calls, so they may differ slightly.
    a.Enrolled = nowUTC();
    a.LastSeen = nowUTC();
    store.exclusive([&](Store::Records& recs) { recs.agents[a.ID] = a; });
    writeOne(res, a);
  });

  router.handle("GET", "/v1/agents", [&store](Request&, Response& res) {
    store.shared([&](const Store::Records& recs) {
      writeJSONWith(res, [&](JsonOut& out) {
        out.beginArray();
        // Listed without tokens; the token appears only in the enrolment answer above.
        for (const auto& [key, a] : recs.agents) toListedJSON(out, a);
        out.endArray();
      });
    });
  });
}

}  // namespace kestrix::helmgate
