// The TLS side of a listener: its certificate, the versions it allows and
// what it asks of clients, made once from the web configuration and put on
// each new connection's session before its handshake. A new configuration
// makes a new context, which new connections take; those already open keep
// theirs until they close.
#pragma once

#include <gnutls/gnutls.h>

#include <memory>
#include <string>

#include "exporter/webConfig.h"

namespace memstat {

class TlsContext {
  public:
    // Null, with `error` saying why, when the certificate, key or CA list
    // cannot be used.
    static std::shared_ptr<const TlsContext> make(const TlsSettings& settings, std::string& error);
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;
    ~TlsContext();

    // Puts this context on a session that has not shaken hands yet.
    void apply(gnutls_session_t session) const;

  private:
    TlsContext() = default;

    gnutls_certificate_credentials_t credentials_ = nullptr;
    gnutls_priority_t priorities_ = nullptr;
    ClientAuth clientAuth_ = ClientAuth::NoClientCert;
};

}  // namespace memstat
