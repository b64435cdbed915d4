/*
 * Checks the exact report text for a message alone, for one cause, for several numbered causes and
 * for causes spanning several lines.
 */
#include "supervisor/error_report.h"

#include <gtest/gtest.h>

namespace kestrix::supervisor {
namespace {

TEST(ErrorReport, Layouts) {
  EXPECT_EQ(format_error_report(Error("empty signature")), "Error: empty signature\n");
  // context puts the new text in front as the message, so the earlier message becomes the only
  // cause and gets the four-space layout.
  EXPECT_EQ(format_error_report(Error("crypto: bad sk length")
                                    .context("load install keys (run init-keys)")),
            "Error: load install keys (run init-keys)\n"
            "\n"
            "Caused by:\n"
            "    crypto: bad sk length\n");
  Error chain = Error("io: No such file or directory", Error("No such file or directory"))
                    .context("load policy policy/max-boundary.yaml");
  EXPECT_EQ(format_error_report(chain),
            "Error: load policy policy/max-boundary.yaml\n"
            "\n"
            "Caused by:\n"
            "    0: io: No such file or directory\n"
            "    1: No such file or directory\n");
}

TEST(ErrorReport, MultiLineCausesContinueIndented) {
  // Continuation lines of numbered causes are indented by seven spaces, aligning with the text
  // after "0: ".
  Error chain = Error("yaml: first\nsecond", Error("inner\nmore")).context("outer");
  EXPECT_EQ(format_error_report(chain),
            "Error: outer\n\nCaused by:\n"
            "    0: yaml: first\n"
            "       second\n"
            "    1: inner\n"
            "       more\n");
}

}  // namespace
}  // namespace kestrix::supervisor
