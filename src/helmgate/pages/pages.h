// The two browser pages, built into the program from console.html and
// setup.html (style and script inline) and served byte for byte. The bytes live
// for the whole run of the program.
#ifndef KESTRIX_HELMGATE_PAGES_PAGES_H_
#define KESTRIX_HELMGATE_PAGES_PAGES_H_

#include <string_view>

namespace kestrix::helmgate {

// The admin console, served at GET /console.
extern const std::string_view consoleHTML;
// The setup page, served at GET /setup.
extern const std::string_view setupHTML;

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_PAGES_PAGES_H_
