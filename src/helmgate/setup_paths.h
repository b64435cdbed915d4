// Where the setup service finds its bundle and keeps its two files. Every call
// reads the environment and the file system afresh; nothing is cached, so a
// change takes effect on the next request. Relative paths are taken against
// the working directory. Safe from any thread.
//
//   bundle root     KESTRIX_ROOT when set and non-empty (unchecked); else "."
//                   when ./scripts/enable_agent_hooks.py exists; else the
//                   executable's own directory, then its parent, whichever
//                   holds that script; else ".".
//   credentials     $KESTRIX_SETUP_DIR/credentials.json, or
//                   artifacts/setup/credentials.json when the variable is unset
//                   or empty. The setup directory is its directory part; it
//                   does not follow the bundle root.
//   protection      protection.json in the setup directory.
#ifndef KESTRIX_HELMGATE_SETUP_PATHS_H_
#define KESTRIX_HELMGATE_SETUP_PATHS_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace kestrix::helmgate {

// The bundle root as above; never empty.
std::string bundleRoot();
// The credentials file.
std::string credPath();
// The directory of the credentials and protection files.
std::string setupDir();
// The protection file.
std::string protectionPath();

// A script under the bundle's "scripts" directory, named twice: `probe` as the
// service sees it (for the existence test) and `arg` as the child sees it from
// its working directory, the bundle root ("scripts/NAME" for a relative root,
// the joined absolute path for an absolute one).
struct BundleScript {
  std::string probe;
  std::string arg;
};
BundleScript bundleScript(std::string_view root, std::string_view name);

// Joins the non-empty parts with "/" and cleans the result lexically: "." and
// ".." parts and doubled separators go away ("./a//b/../c" → "a/c").
std::string joinPath(std::initializer_list<std::string_view> parts);

// True when the status query on `path` succeeds (any kind of file; a symbolic
// link only when its target exists).
bool pathExists(const std::string& path);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_SETUP_PATHS_H_
