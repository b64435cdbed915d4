#include "helmgate/denial_log.h"

#include <gtest/gtest.h>

#include "helmgate/answers.h"

namespace kestrix::helmgate {
namespace {

// The kept listing must equal a fresh rendering of the whole list.
TEST(DenialLog, ListingMatchesAFreshRendering) {
  DenialLog log;
  EXPECT_EQ(log.listing(), "[]\n");
  for (int i = 0; i < 3; ++i) {
    log.push_back(Denial{"id" + std::to_string(i), "fs.read", "deny <" + std::to_string(i) + ">",
                         "agent", *parseTime("2025-03-01T14:05:09.5Z")});
    Response fresh;
    writeJSONWith(fresh, [&](JsonOut& out) {
      out.beginArray();
      for (const auto& d : log) toJSON(out, d);
      out.endArray();
    });
    EXPECT_EQ(log.listing(), fresh.body()) << i;
  }
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].ID, "id2");
}

}  // namespace
}  // namespace kestrix::helmgate
