/*
 * Builds GnuTLS server credentials and a priority cache from PEM text already held in memory, then
 * applies them to each TLS session together with the client-certificate policy. make fills a fresh
 * context step by step and returns null, with `error` naming the failing step, at the first
 * failure. The destructor frees whichever handles were allocated. apply sets priorities and
 * credentials on a session and, for the verifying policies, installs a callback that GnuTLS runs
 * during the handshake.
 */
#include "exporter/tlsContext.h"

#include <gnutls/x509.h>

namespace memstat {

namespace {

// The length is narrowed to unsigned, the width of a datum's size field.
gnutls_datum_t datumOf(const std::string& pem) {
    // GnuTLS only reads the memory that a datum points to.
    return {reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
            static_cast<unsigned>(pem.size())};
}

std::string gnutlsError(const char* what, int code) {
    return std::string(what) + ": " + gnutls_strerror(code);
}

// The handshake fails unless a client certificate was sent and chains to
// the CA list.
int verifyGiven(gnutls_session_t session) {
    // verify_peers2 sets status to a mask of the problems found, and zero means the chain checked
    // out. A negative return, such as when no certificate was sent, fails as well.
    unsigned status = 0;
    if (gnutls_certificate_verify_peers2(session, &status) < 0 || status != 0)
        return GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR;
    return 0;
}

// The same for a certificate sent; none sent is accepted.
int verifyIfGiven(gnutls_session_t session) {
    unsigned count = 0;
    // get_peers gives null or a zero count when the client sent no certificate, and such a session
    // passes.
    if (gnutls_certificate_get_peers(session, &count) == nullptr || count == 0)
        return 0;
    return verifyGiven(session);
}

}  // namespace

std::shared_ptr<const TlsContext> TlsContext::make(const TlsSettings& settings,
                                                   std::string& error) {
    // The shared_ptr owns the context at once, so each early return below frees, through the
    // destructor, whatever was already allocated.
    std::shared_ptr<TlsContext> context(new TlsContext());
    context->clientAuth_ = settings.clientAuth;
    int rc = gnutls_certificate_allocate_credentials(&context->credentials_);
    if (rc < 0) {
        error = gnutlsError("TLS credentials", rc);
        return nullptr;
    }
    const gnutls_datum_t cert = datumOf(settings.certPem), key = datumOf(settings.keyPem);
    // The key pair is read from the PEM text in memory; the file names only label the error.
    rc = gnutls_certificate_set_x509_key_mem2(context->credentials_, &cert, &key,
                                              GNUTLS_X509_FMT_PEM, nullptr, 0);
    if (rc < 0) {
        error = gnutlsError(
            ("cert_file " + settings.certFile + " with key_file " + settings.keyFile).c_str(), rc);
        return nullptr;
    }
    // No trust list is loaded when no CA text was given.
    if (!settings.clientCaPem.empty()) {
        const gnutls_datum_t ca = datumOf(settings.clientCaPem);
        rc = gnutls_certificate_set_x509_trust_mem(context->credentials_, &ca, GNUTLS_X509_FMT_PEM);
        // trust_mem returns how many certificates it took. 0 means the text held none, and that is
        // refused just like a negative error.
        if (rc <= 0) {
            error = rc < 0 ? gnutlsError(("client_ca_file " + settings.clientCaFile).c_str(), rc)
                           : "client_ca_file " + settings.clientCaFile + ": no certificate in it";
            return nullptr;
        }
    }
    const std::string priorities = gnutlsPriorities(settings);
    // A priority string that GnuTLS rejects stops the start, and the string is quoted in the
    // error.
    rc = gnutls_priority_init2(&context->priorities_, priorities.c_str(), nullptr, 0);
    if (rc < 0) {
        error = gnutlsError(("TLS versions " + priorities).c_str(), rc);
        return nullptr;
    }
    return context;
}

TlsContext::~TlsContext() {
    // Each handle is freed only if make got far enough to allocate it.
    if (priorities_ != nullptr)
        gnutls_priority_deinit(priorities_);
    if (credentials_ != nullptr)
        gnutls_certificate_free_credentials(credentials_);
}

// Called once per session. The session refers to these shared credentials and priorities, so the
// context must outlive every session it was applied to.
void TlsContext::apply(gnutls_session_t session) const {
    gnutls_priority_set(session, priorities_);
    gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials_);
    switch (clientAuth_) {
        case ClientAuth::NoClientCert:
            gnutls_certificate_server_set_request(session, GNUTLS_CERT_IGNORE);
            break;
        case ClientAuth::RequireAnyClientCert:
            // REQUIRE makes the handshake demand a certificate. No verify function is set here, so
            // its chain is not checked against a CA list.
            gnutls_certificate_server_set_request(session, GNUTLS_CERT_REQUIRE);
            break;
        case ClientAuth::VerifyClientCertIfGiven:
            gnutls_certificate_server_set_request(session, GNUTLS_CERT_REQUEST);
            // REQUEST asks for a certificate without demanding one; verifyIfGiven checks one only
            // when it is sent.
            gnutls_session_set_verify_function(session, verifyIfGiven);
            break;
        case ClientAuth::RequireAndVerifyClientCert:
            gnutls_certificate_server_set_request(session, GNUTLS_CERT_REQUIRE);
            gnutls_session_set_verify_function(session, verifyGiven);
            break;
    }
}

}  // namespace memstat
