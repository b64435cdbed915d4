/*
 * Writes the four records into JsonOut as objects, members in declared order and times through
 * formatTime. Agents have two forms, which differ only in whether the token is written.
 */
#include "helmgate/records.h"

namespace kestrix::helmgate {

void toJSON(JsonOut& out, const Boundary& b) {
  out.beginObject();
  out.member("id", b.ID);
  out.member("name", b.Name);
  out.member("yaml", b.YAML);
  out.member("version", b.Version);
  out.member("created", formatTime(b.Created));
  out.endObject();
}

void toJSON(JsonOut& out, const Proposal& p) {
  out.beginObject();
  out.member("id", p.ID);
  out.member("boundary_id", p.BoundaryID);
  out.member("diff_yaml", p.DiffYAML);
  out.member("status", p.Status);
  out.member("expires_at", formatTime(p.ExpiresAt));
  out.member("created", formatTime(p.Created));
  out.endObject();
}

void toJSON(JsonOut& out, const Denial& d) {
  out.beginObject();
  out.member("id", d.ID);
  out.member("action", d.Action);
  out.member("detail", d.Detail);
  out.member("agent_id", d.AgentID);
  out.member("created", formatTime(d.Created));
  out.endObject();
}

namespace {

// An agent's members in declared order; the token only where it is handed out.
void agentJSON(JsonOut& out, const Agent& a, bool withToken) {
  out.beginObject();
  out.member("id", a.ID);
  out.member("name", a.Name);
  out.member("hostname", a.Hostname);
  // The token is written only when asked for; the agent listing passes false, so GET /v1/agents
  // omits it.
  if (withToken) out.member("token", a.Token);
  out.member("enrolled", formatTime(a.Enrolled));
  out.member("last_seen", formatTime(a.LastSeen));
  out.endObject();
}

}  // namespace

// The full form, token included; the registry's enrol handler answers with it.
void toJSON(JsonOut& out, const Agent& a) { agentJSON(out, a, true); }

void toListedJSON(JsonOut& out, const Agent& a) { agentJSON(out, a, false); }

}  // namespace kestrix::helmgate
