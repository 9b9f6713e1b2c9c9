#include "tools/lyxsvc/tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>

namespace lyx::cli {
namespace {

// OpenSSL's reason for the last failure, its queue emptied.
std::string LastTlsError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "not usable";
  const char* reason = ERR_reason_error_string(code);
  return reason ? reason : "not usable";
}

bool Readable(const std::string& path, const char* what, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || !std::ifstream(path)) {
    error = std::string(what) + " " + path + " cannot be read";
    return false;
  }
  return true;
}

// Loads and checks the pair into the context the library made.
bool SetUp(SSL_CTX& ctx, const TlsFiles& files, std::string& error) {
  ERR_clear_error();
  if (SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) != 1) {
    error = "TLS 1.2 is not available: " + LastTlsError();
    return false;
  }
  if (SSL_CTX_use_certificate_chain_file(&ctx, files.certificate.c_str()) != 1) {
    error = "--cert " + files.certificate + " is not a PEM certificate (" + LastTlsError() + ")";
    return false;
  }
  // Loading the key also checks it against the certificate.
  const bool loaded = SSL_CTX_use_PrivateKey_file(&ctx, files.key.c_str(), SSL_FILETYPE_PEM) == 1;
  const bool mismatch = !loaded && ERR_GET_REASON(ERR_peek_last_error()) ==
                                       X509_R_KEY_VALUES_MISMATCH;
  if (mismatch || (loaded && SSL_CTX_check_private_key(&ctx) != 1)) {
    error = "--key " + files.key + " is not the key of --cert " + files.certificate;
    ERR_clear_error();
    return false;
  }
  if (!loaded) {
    error = "--key " + files.key + " is not an unencrypted PEM private key (" + LastTlsError() +
            ")";
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<httplib::Server> MakeServer(const TlsFiles& files, std::string& error) {
  if (!files.enabled()) return std::make_unique<httplib::Server>();
  if (files.certificate.empty() || files.key.empty()) {
    error = "--cert and --key go together";
    return nullptr;
  }
  if (!Readable(files.certificate, "--cert", error) || !Readable(files.key, "--key", error))
    return nullptr;
  auto server = std::make_unique<httplib::SSLServer>(
      [&files, &error](SSL_CTX& ctx) { return SetUp(ctx, files, error); });
  if (!server->is_valid()) {
    if (error.empty()) error = "--cert " + files.certificate + ": " + LastTlsError();
    return nullptr;
  }
  return server;
}

}  // namespace lyx::cli
