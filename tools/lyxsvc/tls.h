// HTTPS for lyxsvc serve: the certificate and key options, and the server
// that answers over TLS with them (or plain HTTP without). Reads the two
// files only; never prints a key or its password.
#pragma once

#include <memory>
#include <string>

#include <httplib.h>

namespace lyx::cli {

struct TlsFiles {
  std::string certificate;  // PEM: the server's certificate, then any chain
  std::string key;          // PEM: its private key, unencrypted
  bool enabled() const { return !certificate.empty() || !key.empty(); }
};

// The server for the files: plain HTTP when none is given, else HTTPS
// (TLS 1.2 at least) once the certificate, the key and their match are
// checked; nullptr and the reason naming the file otherwise.
std::unique_ptr<httplib::Server> MakeServer(const TlsFiles& files, std::string& error);

}  // namespace lyx::cli
