// The web console's files as lyxsvc serve answers them: GET / is the
// folder's index.html, GET /console/NAME its file NAME, each with the content
// type of its extension and the security headers of a console page. Only a
// regular file directly inside the folder is answered: no "..", no hidden
// file, no link that leads out of the folder, no listing. Reads files only;
// knows no sockets, no sign-in and no API route.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lyx::cli {

inline constexpr const char* kConsolePrefix = "/console/";

struct StaticAnswer {
  int status = 404;
  std::string content_type;  // with its charset for text
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // the security headers
};

// Whether the path is one of the console's: "/" or under kConsolePrefix.
bool IsConsolePath(const std::string& path);

// The content type of a file name by its extension; "" for an extension
// the console does not serve.
std::string ConsoleContentType(const std::string& name);

// The answer to GET path from the console folder: 200 with the file, or 404
// with a short text for anything else; the security headers on both.
StaticAnswer ConsoleFile(const std::string& folder, const std::string& path);

}  // namespace lyx::cli
