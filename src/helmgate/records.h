// The control plane's four records and their JSON form. Members are written
// in declared order, which is the order of the fields below; times as
// formatTime writes them. Plain values.
#ifndef KESTRIX_HELMGATE_RECORDS_H_
#define KESTRIX_HELMGATE_RECORDS_H_

#include <cstdint>
#include <string>

#include "helmgate/json_out.h"
#include "helmgate/times.h"

namespace kestrix::helmgate {

// A named boundary document; YAML is kept as text, never parsed.
struct Boundary {
  std::string ID;       // "id"
  std::string Name;     // "name"
  std::string YAML;     // "yaml"
  std::int64_t Version = 0;  // "version"
  Time Created;         // "created"
};

// A proposed change to a boundary. Status: "pending", "approved", "rejected".
struct Proposal {
  std::string ID;          // "id"
  std::string BoundaryID;  // "boundary_id"
  std::string DiffYAML;    // "diff_yaml"
  std::string Status;      // "status"
  Time ExpiresAt;          // "expires_at"
  Time Created;            // "created"
};

// A report that something was refused.
struct Denial {
  std::string ID;       // "id"
  std::string Action;   // "action"
  std::string Detail;   // "detail"
  std::string AgentID;  // "agent_id"
  Time Created;         // "created"
};

// An enrolled agent. Token is handed out once, at enrolment.
struct Agent {
  std::string ID;        // "id"
  std::string Name;      // "name"
  std::string Hostname;  // "hostname"
  std::string Token;     // "token"
  Time Enrolled;         // "enrolled"
  Time LastSeen;         // "last_seen"
};

void toJSON(JsonOut& out, const Boundary& b);
void toJSON(JsonOut& out, const Proposal& p);
void toJSON(JsonOut& out, const Denial& d);
// The whole agent, token included (the enrolment answer).
void toJSON(JsonOut& out, const Agent& a);
// The agent as listed: without its token.
void toListedJSON(JsonOut& out, const Agent& a);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_RECORDS_H_
