# Turns one file into a C++ source that holds its bytes unchanged:
#   cmake -DIN=page.html -DOUT=page.cc -DNAME=setupHTML -P embed.cmake
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}" "// Generated from ${IN}; do not edit.
#include \"helmgate/pages/pages.h\"

namespace kestrix::helmgate {
namespace {
const unsigned char kBytes[] = {
${bytes}};
}  // namespace

const std::string_view ${NAME}(reinterpret_cast<const char*>(kBytes), sizeof kBytes);

}  // namespace kestrix::helmgate
")
