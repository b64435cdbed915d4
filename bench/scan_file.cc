// scan_file PATH: scans the file as a request body (failing closed) and prints
// the verdict and the findings, e.g. "deny github_pat". Exit 0 after a scan,
// 1 when the file cannot be read.
//
// The file should be UTF-8, as bodies are; it is not checked, so that the
// time of a run is the read and the scan (the scan is safe on any bytes).
#include <cstdio>

#include "common/file_io.h"
#include "dlp/scanner.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scan_file PATH\n");
    return 2;
  }
  const auto body = kestrix::read_file(argv[1]);
  if (!body) {
    std::fprintf(stderr, "scan_file: %s: %s\n", argv[1], body.error().message().c_str());
    return 1;
  }
  const kestrix::dlp::DlpResult result = kestrix::dlp::scan_body(*body, /*fail_closed=*/true);
  switch (result.verdict) {
    case kestrix::dlp::DlpVerdict::Clean: std::fputs("clean", stdout); break;
    case kestrix::dlp::DlpVerdict::Deny: std::fputs("deny", stdout); break;
    case kestrix::dlp::DlpVerdict::Unknown: std::fputs("unknown", stdout); break;
  }
  for (const std::string& f : result.findings) std::printf(" %s", f.c_str());
  std::fputc('\n', stdout);
  return 0;
}
