// The exporter's web configuration file (--web.config.file): TLS, basic auth
// and extra response headers, with the keys of the Prometheus exporters'
// common web configuration, so that a file written for another exporter
// works here or is refused with the key that stands in the way.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace memstat {

// Whether the server asks for a client certificate, and whether it checks it
// against client_ca_file.
enum class ClientAuth {
    NoClientCert,
    RequireAnyClientCert,
    VerifyClientCertIfGiven,
    RequireAndVerifyClientCert
};

struct TlsSettings {
    // Relative paths are taken from the configuration file's folder, as the
    // other exporters take them; an empty clientCaFile: none.
    std::string certFile, keyFile, clientCaFile;
    // The files' contents, read when the configuration is loaded, so that
    // the server starts with what was checked.
    std::string certPem, keyPem, clientCaPem;
    ClientAuth clientAuth = ClientAuth::NoClientCert;
    std::string minVersion = "TLS12", maxVersion;  // TLS10..TLS13; empty max: no maximum
};

struct WebConfig {
    std::optional<TlsSettings> tls;                         // none: plain HTTP
    std::map<std::string, std::string, std::less<>> users;  // basic_auth_users: user -> bcrypt hash
    // http_server_config.headers, in the file's order: added to every response.
    std::vector<std::pair<std::string, std::string>> headers;
};

struct WebConfigResult {
    std::optional<WebConfig> config;
    std::string error;  // when there is no config: the file, the key and what is wrong
};

// The largest configuration or PEM file read: a configuration is a few
// lines, a certificate chain a few kilobytes.
inline constexpr size_t kMaxWebFileBytes = size_t{1} << 20;

// Reads and checks the whole file, and the certificate, key and CA files it
// names. On failure, `error` names the file and the key, e.g.
// "/etc/x/web.yml: tls_server_config.client_auth_type: unknown value "Foo" (one of ...)".
WebConfigResult loadWebConfig(const std::string& path);

// The GnuTLS priority string that allows the TLS versions from minVersion to
// maxVersion, e.g. "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2"; it expects
// the version names that loadWebConfig lets through.
std::string gnutlsPriorities(const TlsSettings& tls);

}  // namespace memstat
