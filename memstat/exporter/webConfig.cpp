/*
 * Reads the exporter's YAML web configuration into a WebConfig, refusing any key or value it
 * cannot honour. loadWebConfig reads the file with a size cap, parses it with yaml-cpp and hands
 * the single document to readConfig. readConfig walks the top-level keys through forEachEntry and
 * passes each section to readTls, readUsers or readHttp. Each check throws a ConfigError carrying
 * the dotted key, and only loadWebConfig catches it, so the first fault stops the whole load and
 * becomes its error text. readTls also reads the certificate, key and CA files it names, and
 * gnutlsPriorities later turns the checked versions into a GnuTLS priority string.
 */
#include "exporter/webConfig.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "exporter/basicAuth.h"
#include "exporter/smallFile.h"

namespace memstat {

namespace {

// What is wrong in the file, and under which key ("a.b"; empty: the file).
struct ConfigError {
    std::string key;
    std::string message;
};

// Throwing instead of returning lets the nested readers stop at the first fault without passing
// errors upward; loadWebConfig is the only place that catches ConfigError.
[[noreturn]] void refuse(const std::string& key, std::string message) {
    throw ConfigError{key, std::move(message)};
}

constexpr const char* kNotSupported = "not supported by vrxmemstat";

// The names in a message, with control characters shown as \xNN so that a
// key with a line feed cannot split or forge the administrator's log line.
std::string printable(std::string_view text) {
    // Bytes of 0x80 and above pass through unchanged, so UTF-8 names stay readable; only C0
    // controls and DEL are escaped.
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            // "\x" plus two hex digits is four characters, and the fifth is snprintf's terminating
            // NUL; a line feed (0x0a) becomes the four characters \x0a.
            std::array<char, 5> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\x%02x", byte);
            shown += escaped.data();
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string inQuotes(std::string_view text) {
    return "\"" + printable(text) + "\"";
}

// For example, ("", "tls_server_config") gives "tls_server_config", and ("tls_server_config",
// "cert_file") gives "tls_server_config.cert_file".
std::string joinKey(std::string_view parent, std::string_view name) {
    return parent.empty() ? std::string(name) : std::string(parent) + "." + std::string(name);
}

std::string kindOf(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Sequence:
            return "a list";
        case YAML::NodeType::Map:
            return "a map";
        case YAML::NodeType::Scalar:
            return "the text " + inQuotes(node.Scalar());
        // This covers null and undefined nodes.
        default:
            return "nothing";
    }
}

// A text value; nothing (`key:` or `key: ~`) is the empty text.
std::string textAt(const YAML::Node& node, const std::string& key) {
    if (node.IsNull()) {
        return {};
    }
    if (!node.IsScalar()) {
        refuse(key, "expected a text, not " + kindOf(node));
    }
    return node.Scalar();
}

// Nothing is false: the key's default is the caller's.
bool boolAt(const YAML::Node& node, const std::string& key) {
    bool value = false;
    if (node.IsNull()) {
        return value;
    }
    // Anything yaml-cpp's bool conversion does not accept is refused, rather than being read as
    // false.
    if (!node.IsScalar() || !YAML::convert<bool>::decode(node, value)) {
        refuse(key, "expected true or false, not " + kindOf(node));
    }
    return value;
}

// A map's entries in the file's order. A key given twice is refused: the
// file means one of them, and which one would be a guess.
template <typename Visit>
void forEachEntry(const YAML::Node& map, const std::string& key, Visit visit) {
    // A section written as `key:` with nothing after it visits no entries, just like an empty map.
    if (map.IsNull()) {
        return;
    }
    if (!map.IsMap()) {
        refuse(key, "expected a map of keys, not " + kindOf(map));
    }
    // Names are compared exactly, so "Cert_file" and "cert_file" are not duplicates here; the
    // section's own reader refuses the unknown spelling instead.
    std::set<std::string, std::less<>> seen;
    for (const auto& entry : map) {
        if (!entry.first.IsScalar()) {
            refuse(key, "a key is " + kindOf(entry.first) + ", not a name");
        }
        const std::string& name = entry.first.Scalar();
        // The joined key is built before the duplicate check so that the error names the repeated
        // entry itself.
        const std::string entryKey = joinKey(key, name);
        if (!seen.insert(name).second) {
            refuse(entryKey, "given twice");
        }
        visit(name, entry.second, entryKey);
    }
}

// ---- tls_server_config

struct TlsVersion {
    std::string_view name, gnutlsName;
};
// The order, oldest first, is what versionRank returns, and both checkVersions and
// gnutlsPriorities compare and walk these ranks.
constexpr std::array<TlsVersion, 4> kTlsVersions{{
    {"TLS10", "VERS-TLS1.0"},
    {"TLS11", "VERS-TLS1.1"},
    {"TLS12", "VERS-TLS1.2"},
    {"TLS13", "VERS-TLS1.3"},
}};

// The version's place in kTlsVersions, oldest first; none for a name that
// is not one.
std::optional<size_t> versionRank(std::string_view name) {
    for (size_t i = 0; i < kTlsVersions.size(); ++i) {
        if (kTlsVersions[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

std::string versionAt(const YAML::Node& node, const std::string& key) {
    std::string name = textAt(node, key);
    // An empty name means the key was left unset and passes here; checkVersions gives min_version
    // its default later.
    if (!name.empty() && !versionRank(name)) {
        refuse(key, "unknown value " + inQuotes(name) + " (one of TLS10, TLS11, TLS12, TLS13)");
    }
    return name;
}

ClientAuth clientAuthNamed(std::string_view name, const std::string& key) {
    if (name.empty() || name == "NoClientCert") {
        return ClientAuth::NoClientCert;
    }
    // RequireClientCert: the older name, which the other exporters still read.
    if (name == "RequireAnyClientCert" || name == "RequireClientCert") {
        return ClientAuth::RequireAnyClientCert;
    }
    if (name == "VerifyClientCertIfGiven") {
        return ClientAuth::VerifyClientCertIfGiven;
    }
    if (name == "RequireAndVerifyClientCert") {
        return ClientAuth::RequireAndVerifyClientCert;
    }
    if (name == "RequestClientCert") {
        refuse(key, "RequestClientCert is " + std::string(kNotSupported) +
                        ": it asks for a certificate and never checks it "
                        "(VerifyClientCertIfGiven checks one that is given)");
    }
    // refuse never returns, so the function needs no return after this call.
    refuse(key, "unknown value " + inQuotes(name) +
                    " (one of NoClientCert, RequireAnyClientCert, VerifyClientCertIfGiven, "
                    "RequireAndVerifyClientCert)");
}

// The other exporters' keys for what vrxmemstat leaves to GnuTLS's defaults
// or does not do: inline PEMs, cipher and curve lists, SAN checks.
bool isForeignTlsKey(std::string_view name) {
    constexpr std::array<std::string_view, 7> kForeign{"cipher_suites",
                                                       "curve_preferences",
                                                       "prefer_server_cipher_suites",
                                                       "client_allowed_sans",
                                                       "cert",
                                                       "key",
                                                       "client_ca"};
    // These keys get the "not supported" message instead of "unknown key", so a file written for
    // another exporter shows why it is refused.
    return std::find(kForeign.begin(), kForeign.end(), name) != kForeign.end();
}

// As the other exporters do: relative to the configuration file's folder.
std::string resolved(const std::string& file, const std::filesystem::path& folder) {
    const std::filesystem::path path(file);
    // For example, "cert.pem" with folder "/etc/x" becomes "/etc/x/cert.pem". The folder is empty
    // when the configuration path has no directory part, and then the name stays relative to the
    // working directory.
    return path.is_absolute() || folder.empty() ? file : (folder / path).string();
}

std::string pemAt(const std::string& file, const std::string& key) {
    SmallFile pem = readSmallFile(file, kMaxWebFileBytes);
    if (!pem.text) {
        refuse(key, file + ": " + pem.error);
    }
    // Here the contents are only checked for a BEGIN marker; whether the certificate or key can
    // actually be used is left to whoever builds the TLS credentials from certPem and keyPem.
    if (pem.text->find("-----BEGIN ") == std::string::npos) {
        refuse(key, file + ": holds no PEM block (-----BEGIN ...)");
    }
    return std::move(*pem.text);
}

void readTlsKey(TlsSettings& tls, std::string& clientAuth, const std::string& name,
                const YAML::Node& value, const std::string& key) {
    if (name == "cert_file") {
        tls.certFile = textAt(value, key);
    } else if (name == "key_file") {
        tls.keyFile = textAt(value, key);
    } else if (name == "client_ca_file") {
        tls.clientCaFile = textAt(value, key);
    } else if (name == "client_auth_type") {
        // client_auth_type is kept as raw text, so readTls can translate it once all keys are
        // read, in whatever order the file gives them.
        clientAuth = textAt(value, key);
    } else if (name == "min_version") {
        tls.minVersion = versionAt(value, key);
    } else if (name == "max_version") {
        tls.maxVersion = versionAt(value, key);
    } else if (isForeignTlsKey(name)) {
        refuse(key, kNotSupported);
    } else {
        refuse(key,
               "unknown key (the keys are cert_file, key_file, client_ca_file, "
               "client_auth_type, min_version, max_version)");
    }
}

void checkClientAuth(const TlsSettings& tls, const std::string& section,
                     const std::string& authName) {
    // RequireAnyClientCert asks for a certificate but does not verify it, so only the two
    // verifying modes need a CA list.
    const bool verifies = tls.clientAuth == ClientAuth::VerifyClientCertIfGiven ||
                          tls.clientAuth == ClientAuth::RequireAndVerifyClientCert;
    if (verifies && tls.clientCaFile.empty()) {
        // clientAuthNamed has already run, so authName is one of the accepted names, written as
        // the file spells it.
        refuse(joinKey(section, "client_auth_type"),
               authName +
                   " needs client_ca_file, the CA certificates that client "
                   "certificates are verified against");
    }
    if (!tls.clientCaFile.empty() && tls.clientAuth == ClientAuth::NoClientCert) {
        refuse(joinKey(section, "client_ca_file"),
               "given, but client_auth_type is NoClientCert and no client certificate is asked "
               "for (RequireAndVerifyClientCert or VerifyClientCertIfGiven verify them)");
    }
}

void checkVersions(TlsSettings& tls, const std::string& section) {
    // TlsSettings already defaults minVersion to TLS12, but `min_version:` with no value sets it
    // to empty, and this puts the default back.
    if (tls.minVersion.empty()) {
        tls.minVersion = "TLS12";
    }
    // Both ranks exist because versionAt let only known names through. For example, min TLS13
    // (rank 3) and max TLS12 (rank 2) is refused.
    if (!tls.maxVersion.empty() && versionRank(tls.maxVersion) < versionRank(tls.minVersion)) {
        refuse(joinKey(section, "max_version"),
               tls.maxVersion + " is below min_version " + tls.minVersion);
    }
}

// Nothing or an empty map: plain HTTP, as the other exporters read it. Any
// key at all asks for TLS, which then needs a certificate and its key.
std::optional<TlsSettings> readTls(const YAML::Node& section, const std::string& key,
                                   const std::filesystem::path& folder) {
    // size() is 0 for `{}`, so a section of `{}` means plain HTTP, just like a missing or empty
    // one.
    if (section.IsNull() || (section.IsMap() && section.size() == 0)) {
        return std::nullopt;
    }
    TlsSettings tls;
    std::string authName;
    forEachEntry(section, key,
                 [&](const std::string& name, const YAML::Node& value, const std::string& at) {
                     readTlsKey(tls, authName, name, value, at);
                 });
    // cert_file is checked first, so when both are missing the error names cert_file.
    for (const auto& [file, name] :
         {std::pair{&tls.certFile, "cert_file"}, std::pair{&tls.keyFile, "key_file"}}) {
        if (file->empty()) {
            refuse(joinKey(key, name), "missing: TLS needs both cert_file and key_file");
        }
    }
    // The mode and version checks come before any file is read, so a configuration mistake is
    // reported without touching the certificate files.
    tls.clientAuth = clientAuthNamed(authName, joinKey(key, "client_auth_type"));
    checkClientAuth(tls, key, authName);
    checkVersions(tls, key);
    // The stored paths become the resolved ones, so later messages and users see the same path
    // that was read.
    tls.certFile = resolved(tls.certFile, folder);
    tls.keyFile = resolved(tls.keyFile, folder);
    tls.certPem = pemAt(tls.certFile, joinKey(key, "cert_file"));
    tls.keyPem = pemAt(tls.keyFile, joinKey(key, "key_file"));
    if (!tls.clientCaFile.empty()) {
        tls.clientCaFile = resolved(tls.clientCaFile, folder);
        tls.clientCaPem = pemAt(tls.clientCaFile, joinKey(key, "client_ca_file"));
    }
    return tls;
}

// ---- basic_auth_users

std::map<std::string, std::string, std::less<>> readUsers(const YAML::Node& section,
                                                          const std::string& key) {
    std::map<std::string, std::string, std::less<>> users;
    forEachEntry(section, key,
                 [&](const std::string& name, const YAML::Node& value, const std::string& at) {
                     // A user name is refused before its hash is looked at, so a name containing
                     // ':' is reported even when its hash is valid.
                     if (name.find(':') != std::string::npos) {
                         refuse(at,
                                "a user name with ':' cannot log in: basic auth ends the "
                                "name at the first ':'");
                     }
                     // A user with no value reads as empty text and then fails the bcrypt check
                     // below.
                     std::string hash = textAt(value, at);
                     // The hash itself stays out of the message: it is half a secret.
                     if (!isBcryptHash(hash)) {
                         refuse(at,
                                "not a bcrypt hash ($2a$, $2b$ or $2y$, a cost of 04 to 31, "
                                "60 characters), as `htpasswd -nBC 10 USER` makes one");
                     }
                     // emplace never meets an existing name, because forEachEntry has already
                     // refused duplicates.
                     users.emplace(name, std::move(hash));
                 });
    return users;
}

// ---- http_server_config

// The headers that the other exporters let an administrator add, and the
// values of those that have few: no others, so that a file cannot replace
// the ones the server composes (Content-Type, Content-Length, WWW-Authenticate).
struct HeaderRule {
    std::string_view name;
    std::array<std::string_view, 2> values;  // empty: any value
};
// Only a rule whose first value is empty accepts any value.
constexpr std::array<HeaderRule, 5> kHeaderRules{{
    {"Strict-Transport-Security", {}},
    {"X-Content-Type-Options", {"nosniff"}},
    {"X-Frame-Options", {"deny", "sameorigin"}},
    {"X-XSS-Protection", {}},
    {"Content-Security-Policy", {}},
}};

bool isTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The four-iterator std::equal returns false when the lengths differ, so prefixes never match;
// case is folded byte by byte, ASCII only.
bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::pair<std::string, std::string> readHeader(const std::string& name, const YAML::Node& value,
                                               const std::string& key) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
        refuse(key, "not a header name: a token of letters, digits and !#$%&'*+-.^_`|~");
    }
    // Header names are matched ignoring case.
    const auto rule = std::find_if(kHeaderRules.begin(), kHeaderRules.end(),
                                   [&](const HeaderRule& r) { return sameName(r.name, name); });
    if (rule == kHeaderRules.end()) {
        refuse(key,
               "this header cannot be set (one of Strict-Transport-Security, "
               "X-Content-Type-Options, X-Frame-Options, X-XSS-Protection, "
               "Content-Security-Policy)");
    }
    std::string text = textAt(value, key);
    // Tab is allowed inside a value; CR, LF, the other C0 controls and DEL are refused so that a
    // value cannot end its header line.
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7F;
    });
    if (control) {
        refuse(key, "a header value cannot hold control characters such as CR or LF");
    }
    const auto& allowed = rule->values;
    if (!allowed[0].empty() && std::find(allowed.begin(), allowed.end(), text) == allowed.end()) {
        std::string list(allowed[0]);
        if (!allowed[1].empty()) {
            list += ", " + std::string(allowed[1]);
        }
        refuse(key, "unknown value " + inQuotes(text) + " (one of " + list + ")");
    }
    // The rule's own spelling is returned, so "x-frame-options" is stored as "X-Frame-Options".
    // That is why an exact comparison at the duplicate check still catches two spellings of one
    // header.
    return {std::string(rule->name), std::move(text)};
}

std::vector<std::pair<std::string, std::string>> readHttp(const YAML::Node& section,
                                                          const std::string& key) {
    std::vector<std::pair<std::string, std::string>> headers;
    forEachEntry(
        section, key, [&](const std::string& name, const YAML::Node& value, const std::string& at) {
            if (name == "http2") {
                // A non-boolean value is still an error here, even though the value itself is
                // thrown away.
                boolAt(value, at);  // read for its type only: the server speaks HTTP/1.1
            } else if (name == "headers") {
                // Entries nest, so their keys read like
                // "http_server_config.headers.X-Frame-Options".
                forEachEntry(value, at,
                             [&](const std::string& header, const YAML::Node& text,
                                 const std::string& headerKey) {
                                 auto named = readHeader(header, text, headerKey);
                                 const bool twice = std::any_of(
                                     headers.begin(), headers.end(),
                                     [&](const auto& kept) { return kept.first == named.first; });
                                 if (twice) {
                                     refuse(headerKey, "given twice (header names ignore case)");
                                 }
                                 headers.push_back(std::move(named));
                             });
            } else {
                refuse(at, "unknown key (the keys are http2, headers)");
            }
        });
    return headers;
}

WebConfig readConfig(const YAML::Node& root, const std::filesystem::path& folder) {
    WebConfig config;
    forEachEntry(root, "",
                 [&](const std::string& name, const YAML::Node& value, const std::string& key) {
                     if (name == "tls_server_config") {
                         config.tls = readTls(value, key, folder);
                     } else if (name == "basic_auth_users") {
                         config.users = readUsers(value, key);
                     } else if (name == "http_server_config") {
                         config.headers = readHttp(value, key);
                     } else if (name == "rate_limit") {
                         refuse(key, kNotSupported);
                     } else {
                         refuse(key,
                                "unknown key (the keys are tls_server_config, "
                                "basic_auth_users, http_server_config)");
                     }
                 });
    return config;
}

}  // namespace

WebConfigResult loadWebConfig(const std::string& path) {
    const auto failure = [&](const std::string& what) {
        return WebConfigResult{std::nullopt, path + ": " + what};
    };
    const SmallFile file = readSmallFile(path, kMaxWebFileBytes);
    if (!file.text) {
        return failure(file.error);
    }
    std::vector<YAML::Node> documents;
    try {
        // LoadAll returns every document in the text, and an empty file gives none.
        documents = YAML::LoadAll(*file.text);
    } catch (const YAML::ParserException& syntax) {
        // yaml-cpp's marks count from zero, so both line and column are shifted by one; a null
        // mark has no position to show.
        if (syntax.mark.is_null()) {
            return failure("YAML: " + syntax.msg);
        }
        return WebConfigResult{std::nullopt, path + ":" + std::to_string(syntax.mark.line + 1) +
                                                 ":" + std::to_string(syntax.mark.column + 1) +
                                                 ": YAML: " + syntax.msg};
    }
    if (documents.size() > 1) {
        return failure("holds " + std::to_string(documents.size()) +
                       " YAML documents; a web configuration is one");
    }
    try {
        // With no documents the root is a null node, and readConfig then returns the defaults:
        // plain HTTP, no users and no headers.
        const YAML::Node root = documents.empty() ? YAML::Node() : documents.front();
        return {readConfig(root, std::filesystem::path(path).parent_path()), {}};
    } catch (const ConfigError& error) {
        // The key comes from the file and is escaped here; user text inside messages was already
        // quoted with inQuotes where it was built.
        return failure(error.key.empty() ? error.message
                                         : printable(error.key) + ": " + error.message);
    } catch (const YAML::Exception& error) {
        // This catches other yaml-cpp errors raised while nodes are read.
        return failure(std::string("YAML: ") + error.what());
    }
}

std::string gnutlsPriorities(const TlsSettings& tls) {
    // An unknown or empty minVersion falls back to TLS12's rank, and an empty or unknown
    // maxVersion to the newest version.
    const size_t lowest = versionRank(tls.minVersion).value_or(*versionRank("TLS12"));
    const size_t highest = tls.maxVersion.empty()
                               ? kTlsVersions.size() - 1
                               : versionRank(tls.maxVersion).value_or(kTlsVersions.size() - 1);
    // Every version is removed first, then only the chosen ones are added back, newest first.
    std::string priorities = "NORMAL:-VERS-ALL";
    // The loop tests `rank-- > lowest` before using rank, so the unsigned count stops at lowest
    // without wrapping below zero. With TLS12 (rank 2) and no maximum (rank 3), rank goes 4 to 3
    // to 2, which adds VERS-TLS1.3 and then VERS-TLS1.2.
    for (size_t rank = highest + 1; rank-- > lowest;) {
        priorities += ":+" + std::string(kTlsVersions[rank].gnutlsName);
    }
    return priorities;
}

}  // namespace memstat
