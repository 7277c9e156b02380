// The web configuration file: the files that other exporters accept come
// out as the settings they mean, and every fault is refused with the file,
// the key that holds it and what is wrong, before the server starts.
#include "exporter/webConfig.h"

#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "bcryptHash.h"

namespace memstat::test {
namespace {

namespace fs = std::filesystem;

const std::string kCertPem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
const std::string kKeyPem = "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n";
const std::string kCaPem = "-----BEGIN CERTIFICATE-----\nMIIC\n-----END CERTIFICATE-----\n";

// A folder of its own per test, with a certificate, its key and a CA, as
// an administrator keeps them next to the configuration.
class WebConfigFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vrxmemstat-web-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder_ = pattern;
        write("cert.pem", kCertPem);
        write("key.pem", kKeyPem);
        write("tls/ca.pem", kCaPem);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::string write(const std::string& name, const std::string& text) const {
        const fs::path path = folder_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        if (!(file << text).flush()) {
            throw std::runtime_error("cannot write " + path.string());
        }
        return path.string();
    }
    std::string at(const std::string& name) const { return (folder_ / name).string(); }

    // The configuration, written as web.yml, loaded.
    WebConfigResult load(const std::string& yaml) const {
        return loadWebConfig(write("web.yml", yaml));
    }

    fs::path folder_;
};

const std::string kTls = "tls_server_config:\n  cert_file: cert.pem\n  key_file: key.pem\n";

TEST_F(WebConfigFiles, EmptyFilesAndEmptySectionsMeanPlainHttpWithoutAuth) {
    for (const char* yaml : {"", "{}", "~\n", "# nothing yet\n", "tls_server_config:\n",
                             "tls_server_config: {}\nbasic_auth_users: {}\n",
                             "http_server_config:\n  http2: false\n  headers: {}\n",
                             "http_server_config:\n  http2:\n"}) {
        const WebConfigResult result = load(yaml);
        ASSERT_TRUE(result.config) << yaml << ": " << result.error;
        EXPECT_FALSE(result.config->tls) << yaml;
        EXPECT_TRUE(result.config->users.empty()) << yaml;
        EXPECT_TRUE(result.config->headers.empty()) << yaml;
    }
}

TEST_F(WebConfigFiles, TlsPathsAreTakenFromTheFilesFolderAndTheirContentsRead) {
    const std::string absoluteKey = write("elsewhere/key.pem", kKeyPem + "# the other one\n");
    const WebConfigResult result =
        load("tls_server_config:\n  cert_file: cert.pem\n  key_file: " + absoluteKey + "\n");
    ASSERT_TRUE(result.config) << result.error;
    ASSERT_TRUE(result.config->tls);
    const TlsSettings& tls = *result.config->tls;
    EXPECT_EQ(tls.certFile, at("cert.pem"));
    EXPECT_EQ(tls.keyFile, absoluteKey);
    EXPECT_EQ(tls.certPem, kCertPem);
    EXPECT_EQ(tls.keyPem, kKeyPem + "# the other one\n");
    EXPECT_EQ(tls.clientCaFile, "");
    EXPECT_EQ(tls.clientCaPem, "");
    EXPECT_EQ(tls.clientAuth, ClientAuth::NoClientCert);
    EXPECT_EQ(tls.minVersion, "TLS12");
    EXPECT_EQ(tls.maxVersion, "");
    EXPECT_TRUE(result.config->users.empty());
}

TEST_F(WebConfigFiles, ClientAuthTypesAndVersionsAreReadAsWritten) {
    struct Case {
        std::string lines;
        ClientAuth auth;
        std::string minVersion, maxVersion;
    };
    const std::string ca = "  client_ca_file: tls/ca.pem\n";
    const Case cases[] = {
        {"  client_auth_type: NoClientCert\n", ClientAuth::NoClientCert, "TLS12", ""},
        {"  client_auth_type: RequireAnyClientCert\n", ClientAuth::RequireAnyClientCert, "TLS12",
         ""},
        {"  client_auth_type: RequireClientCert\n", ClientAuth::RequireAnyClientCert, "TLS12", ""},
        {"  client_auth_type: VerifyClientCertIfGiven\n" + ca, ClientAuth::VerifyClientCertIfGiven,
         "TLS12", ""},
        {"  client_auth_type: RequireAndVerifyClientCert\n" + ca + "  min_version: TLS13\n",
         ClientAuth::RequireAndVerifyClientCert, "TLS13", ""},
        {"  min_version: TLS10\n  max_version: TLS11\n", ClientAuth::NoClientCert, "TLS10",
         "TLS11"},
        {"  min_version: TLS12\n  max_version: TLS12\n", ClientAuth::NoClientCert, "TLS12",
         "TLS12"},
        {"  min_version:\n  max_version: TLS13\n", ClientAuth::NoClientCert, "TLS12", "TLS13"},
    };
    for (const Case& c : cases) {
        const WebConfigResult result = load(kTls + c.lines);
        ASSERT_TRUE(result.config) << c.lines << ": " << result.error;
        ASSERT_TRUE(result.config->tls) << c.lines;
        const TlsSettings& tls = *result.config->tls;
        EXPECT_EQ(tls.clientAuth, c.auth) << c.lines;
        EXPECT_EQ(tls.minVersion, c.minVersion) << c.lines;
        EXPECT_EQ(tls.maxVersion, c.maxVersion) << c.lines;
        const bool withCa = c.lines.find("client_ca_file") != std::string::npos;
        EXPECT_EQ(tls.clientCaFile, withCa ? at("tls/ca.pem") : "") << c.lines;
        EXPECT_EQ(tls.clientCaPem, withCa ? kCaPem : "") << c.lines;
    }
}

TEST_F(WebConfigFiles, UsersAndHeadersComeWithTls) {
    const std::string alice = bcryptOf("alice's"), bob = bcryptOf("bob's");
    const WebConfigResult result =
        load(kTls +
             "basic_auth_users:\n"
             "  alice: " +
             alice +
             "\n"
             "  'bob smith': '" +
             bob +
             "'\n"
             "http_server_config:\n"
             "  http2: true\n"
             "  headers:\n"
             "    x-frame-options: deny\n"
             "    Strict-Transport-Security: max-age=31536000; includeSubDomains\n"
             "    Content-Security-Policy: \"default-src 'self'\"\n");
    ASSERT_TRUE(result.config) << result.error;
    EXPECT_TRUE(result.config->tls);
    const std::map<std::string, std::string, std::less<>> users{{"alice", alice},
                                                                {"bob smith", bob}};
    EXPECT_EQ(result.config->users, users);
    // The file's order; the names as HTTP writes them.
    const std::vector<std::pair<std::string, std::string>> headers{
        {"X-Frame-Options", "deny"},
        {"Strict-Transport-Security", "max-age=31536000; includeSubDomains"},
        {"Content-Security-Policy", "default-src 'self'"}};
    EXPECT_EQ(result.config->headers, headers);
}

TEST_F(WebConfigFiles, UsersWithoutTls) {
    const std::string hash = bcryptOf("x");
    const WebConfigResult result = load("basic_auth_users:\n  prometheus: " + hash + "\n");
    ASSERT_TRUE(result.config) << result.error;
    EXPECT_FALSE(result.config->tls);
    ASSERT_EQ(result.config->users.size(), 1u);
    EXPECT_EQ(result.config->users.at("prometheus"), hash);
}

// A fault, and the start of the message: "KEY: WHAT" after the file's path.
struct Fault {
    std::string name, yaml, says;
};

void expectRefused(const WebConfigResult& result, const std::string& path, const Fault& fault) {
    EXPECT_FALSE(result.config) << fault.name;
    EXPECT_EQ(result.error.rfind(path + ": " + fault.says, 0), 0u)
        << fault.name << "\n  error: " << result.error << "\n  wanted: " << path << ": "
        << fault.says;
}

TEST_F(WebConfigFiles, FaultsOfStructureNameTheirKey) {
    const std::string hash = bcryptOf("x");
    const Fault faults[] = {
        {"unknown top key", "tls_server_config: {}\nweb_listen: :9100\n",
         "web_listen: unknown key"},
        {"rate limit", "rate_limit:\n  burst: 1\n", "rate_limit: not supported by vrxmemstat"},
        {"unknown tls key", kTls + "  cert_path: cert.pem\n",
         "tls_server_config.cert_path: unknown key"},
        {"unknown http key", "http_server_config:\n  http3: true\n",
         "http_server_config.http3: unknown key"},
        {"key given twice", "basic_auth_users:\n  alice: " + hash + "\n  alice: " + hash + "\n",
         "basic_auth_users.alice: given twice"},
        {"top key given twice", kTls + kTls, "tls_server_config: given twice"},
        {"list for the file", "- tls_server_config\n", "expected a map of keys, not a list"},
        {"text for the file", "web.yml\n", "expected a map of keys, not the text \"web.yml\""},
        {"list for a section", "tls_server_config:\n  - cert_file: cert.pem\n",
         "tls_server_config: expected a map of keys, not a list"},
        {"text for the users", "basic_auth_users: alice\n",
         "basic_auth_users: expected a map of keys, not the text \"alice\""},
        {"list for a path", "tls_server_config:\n  cert_file: [cert.pem, key.pem]\n  key_file: k\n",
         "tls_server_config.cert_file: expected a text, not a list"},
        {"map for a hash", "basic_auth_users:\n  alice: {hash: x}\n",
         "basic_auth_users.alice: expected a text, not a map"},
        {"text for http2", "http_server_config:\n  http2: maybe\n",
         "http_server_config.http2: expected true or false, not the text \"maybe\""},
        {"list for headers", "http_server_config:\n  headers: [X-Frame-Options]\n",
         "http_server_config.headers: expected a map of keys, not a list"},
        {"list as a key", "? [a, b]\n: c\n", "a key is a list, not a name"},
        {"two documents", "---\n{}\n---\n{}\n", "holds 2 YAML documents"},
    };
    for (const Fault& fault : faults) {
        expectRefused(load(fault.yaml), at("web.yml"), fault);
    }
}

TEST_F(WebConfigFiles, FaultsOfTlsNameTheirKey) {
    const std::string tls = "tls_server_config:\n";
    const Fault faults[] = {
        {"missing cert_file", tls + "  key_file: key.pem\n",
         "tls_server_config.cert_file: missing"},
        {"missing key_file", tls + "  cert_file: cert.pem\n",
         "tls_server_config.key_file: missing"},
        {"empty cert_file", tls + "  cert_file: ''\n  key_file: key.pem\n",
         "tls_server_config.cert_file: missing"},
        {"versions only", tls + "  min_version: TLS13\n", "tls_server_config.cert_file: missing"},
        {"unknown auth type", kTls + "  client_auth_type: Foo\n",
         "tls_server_config.client_auth_type: unknown value \"Foo\" (one of NoClientCert, "
         "RequireAnyClientCert, VerifyClientCertIfGiven, RequireAndVerifyClientCert)"},
        {"auth type in lower case", kTls + "  client_auth_type: noclientcert\n",
         "tls_server_config.client_auth_type: unknown value \"noclientcert\""},
        {"request without verification", kTls + "  client_auth_type: RequestClientCert\n",
         "tls_server_config.client_auth_type: RequestClientCert is not supported by vrxmemstat"},
        {"verify if given without CA", kTls + "  client_auth_type: VerifyClientCertIfGiven\n",
         "tls_server_config.client_auth_type: VerifyClientCertIfGiven needs client_ca_file"},
        {"require and verify without CA", kTls + "  client_auth_type: RequireAndVerifyClientCert\n",
         "tls_server_config.client_auth_type: RequireAndVerifyClientCert needs client_ca_file"},
        {"CA without auth type", kTls + "  client_ca_file: tls/ca.pem\n",
         "tls_server_config.client_ca_file: given, but client_auth_type is NoClientCert"},
        {"CA with NoClientCert",
         kTls + "  client_ca_file: tls/ca.pem\n  client_auth_type: NoClientCert\n",
         "tls_server_config.client_ca_file: given, but client_auth_type is NoClientCert"},
        {"unknown version", kTls + "  min_version: TLS14\n",
         "tls_server_config.min_version: unknown value \"TLS14\" (one of TLS10, TLS11, TLS12, "
         "TLS13)"},
        {"version as Go's constant", kTls + "  max_version: VersionTLS13\n",
         "tls_server_config.max_version: unknown value \"VersionTLS13\""},
        {"min above max", kTls + "  min_version: TLS13\n  max_version: TLS12\n",
         "tls_server_config.max_version: TLS12 is below min_version TLS13"},
        {"max below the default min", kTls + "  max_version: TLS11\n",
         "tls_server_config.max_version: TLS11 is below min_version TLS12"},
    };
    for (const Fault& fault : faults) {
        expectRefused(load(fault.yaml), at("web.yml"), fault);
    }
    for (const char* key : {"cipher_suites", "curve_preferences", "prefer_server_cipher_suites",
                            "client_allowed_sans", "cert", "key", "client_ca"}) {
        const Fault fault{
            key, kTls + "  " + key + ": x\n",
            "tls_server_config." + std::string(key) + ": not supported by vrxmemstat"};
        expectRefused(load(fault.yaml), at("web.yml"), fault);
    }
}

TEST_F(WebConfigFiles, UsersNeedABcryptHashThatCanMatchAndANameWithoutColon) {
    const std::string good = bcryptOf("pw");
    std::string badSaltEnd = good, badDigestEnd = good, badCharacter = good;
    badSaltEnd[28] = 'z';  // bcrypt's encoding ends the salt on . O e or u only
    badDigestEnd[59] = 'z';
    badCharacter[40] = '+';
    const std::string hashes[] = {
        "notahash",
        "$apr1$abcdefgh$0123456789abcdefghijkl",  // htpasswd's default, MD5
        "$2b$03" + good.substr(6),
        "$2b$32" + good.substr(6),
        "$2x" + good.substr(3),
        good.substr(0, 59),
        good + ".",
        badSaltEnd,
        badDigestEnd,
        badCharacter,
        "",
    };
    for (const std::string& hash : hashes) {
        const WebConfigResult result = load("basic_auth_users:\n  alice: '" + hash + "'\n");
        expectRefused(result, at("web.yml"),
                      {hash, "", "basic_auth_users.alice: not a bcrypt hash"});
        if (!hash.empty()) {
            EXPECT_EQ(result.error.find(hash), std::string::npos) << "the hash is shown";
        }
    }
    for (const std::string prefix : {"$2a$", "$2b$", "$2y$"}) {
        const std::string hash = prefix + good.substr(4);
        const WebConfigResult result = load("basic_auth_users:\n  alice: '" + hash + "'\n");
        EXPECT_TRUE(result.config) << hash << ": " << result.error;
    }
    expectRefused(load("basic_auth_users:\n  'ali:ce': '" + good + "'\n"), at("web.yml"),
                  {"colon", "", "basic_auth_users.ali:ce: a user name with ':' cannot log in"});
}

TEST_F(WebConfigFiles, HeadersAreTheSecurityHeadersWithSafeValues) {
    const std::string headers = "http_server_config:\n  headers:\n";
    const Fault faults[] = {
        {"a header the server sets", headers + "    Content-Type: text/html\n",
         "http_server_config.headers.Content-Type: this header cannot be set"},
        {"line feed in the value", headers + "    X-XSS-Protection: \"0\\r\\nSet-Cookie: a=b\"\n",
         "http_server_config.headers.X-XSS-Protection: a header value cannot hold control "
         "characters"},
        {"line feed in the name", headers + "    \"X-XSS-Protection\\r\\nSet-Cookie\": a\n",
         "http_server_config.headers.X-XSS-Protection\\x0d\\x0aSet-Cookie: not a header name"},
        {"colon in the name", headers + "    'X-Frame-Options:': deny\n",
         "http_server_config.headers.X-Frame-Options:: not a header name"},
        {"a value not among the few", headers + "    X-Frame-Options: allow\n",
         "http_server_config.headers.X-Frame-Options: unknown value \"allow\" (one of deny, "
         "sameorigin)"},
        {"a name twice", headers + "    X-Frame-Options: deny\n    x-frame-options: sameorigin\n",
         "http_server_config.headers.x-frame-options: given twice"},
        {"a list for a value", headers + "    X-Content-Type-Options: [nosniff]\n",
         "http_server_config.headers.X-Content-Type-Options: expected a text, not a list"},
    };
    for (const Fault& fault : faults) {
        expectRefused(load(fault.yaml), at("web.yml"), fault);
    }
}

TEST_F(WebConfigFiles, SyntaxErrorsNameTheLineAndColumn) {
    const std::pair<std::string, std::string> cases[] = {
        {"tls_server_config:\n  cert_file: a\n key_file: b\n", ":3:2: YAML: end of map not found"},
        {"basic_auth_users:\n  alice: x\n\tbob: y\n", ":3:1: YAML: illegal tab"},
        {"http_server_config:\n  headers: {X-Frame-Options: deny\n", ":3:1: YAML: end of map flow"},
        {"basic_auth_users:\n  alice: \"\\q\"\n", ":2:13: YAML: unknown escape character"},
        {"basic_auth_users:\n  alice: *hash\n",
         ":2:10: YAML: the referenced anchor is not defined"},
    };
    for (const auto& [yaml, says] : cases) {
        const WebConfigResult result = load(yaml);
        EXPECT_FALSE(result.config) << yaml;
        EXPECT_EQ(result.error.rfind(at("web.yml") + says, 0), 0u) << yaml << ": " << result.error;
    }
}

// A FIFO for a path would wait for a writer at open; the load must refuse it
// at once. Should it wait after all, a writer comes after a while to end it.
WebConfigResult loadWithoutWaiting(const std::string& config, const std::string& fifo) {
    auto loading = std::async(std::launch::async, [config] { return loadWebConfig(config); });
    if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "loading " << config << " waits on the FIFO " << fifo;
        const int writer = open(fifo.c_str(), O_WRONLY);
        if (writer >= 0) {
            close(writer);
        }
    }
    return loading.get();
}

TEST_F(WebConfigFiles, FilesThatCannotBeReadAreNamedWithTheirKeyAndWhy) {
    ASSERT_EQ(mkfifo(at("fifo.pem").c_str(), 0600), 0);
    fs::create_directories(at("folder.pem"));
    write("text.pem", "MIIB, no armour\n");
    write("large.pem", kCertPem + std::string(kMaxWebFileBytes, '#'));
    const auto tlsWith = [](const std::string& cert, const std::string& key) {
        return "tls_server_config:\n  cert_file: " + cert + "\n  key_file: " + key + "\n";
    };
    const Fault faults[] = {
        {"absent cert", tlsWith("absent.pem", "key.pem"),
         "tls_server_config.cert_file: " + at("absent.pem") +
             ": cannot open: No such file or directory"},
        {"absent CA",
         kTls + "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: ca.pem\n",
         "tls_server_config.client_ca_file: " + at("ca.pem") +
             ": cannot open: No such file or directory"},
        {"folder for a key", tlsWith("cert.pem", "folder.pem"),
         "tls_server_config.key_file: " + at("folder.pem") +
             ": not a regular file but a directory"},
        {"key without PEM", tlsWith("cert.pem", "text.pem"),
         "tls_server_config.key_file: " + at("text.pem") + ": holds no PEM block"},
        {"large cert", tlsWith("large.pem", "key.pem"),
         "tls_server_config.cert_file: " + at("large.pem") + ": larger than 1 MiB"},
        {"device for a cert", tlsWith("/dev/zero", "key.pem"),
         "tls_server_config.cert_file: /dev/zero: not a regular file but a device"},
    };
    for (const Fault& fault : faults) {
        expectRefused(load(fault.yaml), at("web.yml"), fault);
    }

    const std::string config = write("web.yml", tlsWith("fifo.pem", "key.pem"));
    expectRefused(
        loadWithoutWaiting(config, at("fifo.pem")), config,
        {"FIFO for a cert", "",
         "tls_server_config.cert_file: " + at("fifo.pem") + ": not a regular file but a FIFO"});

    if (geteuid() != 0) {  // root reads what it likes
        write("secret.pem", kKeyPem);
        fs::permissions(at("secret.pem"), fs::perms::none);
        expectRefused(load(tlsWith("cert.pem", "secret.pem")), at("web.yml"),
                      {"unreadable key", "",
                       "tls_server_config.key_file: " + at("secret.pem") +
                           ": cannot open: Permission denied"});
    }
}

TEST_F(WebConfigFiles, TheConfigurationItselfMustBeASmallRegularFile) {
    ASSERT_EQ(mkfifo(at("fifo.yml").c_str(), 0600), 0);
    expectRefused(loadWithoutWaiting(at("fifo.yml"), at("fifo.yml")), at("fifo.yml"),
                  {"FIFO", "", "not a regular file but a FIFO"});
    expectRefused(loadWebConfig(at("absent.yml")), at("absent.yml"),
                  {"absent", "", "cannot open: No such file or directory"});
    expectRefused(loadWebConfig(folder_.string()), folder_.string(),
                  {"folder", "", "not a regular file but a directory"});
    // Comments only, one byte over.
    std::string large = kTls;
    large.resize(kMaxWebFileBytes + 1, '#');
    expectRefused(load(large), at("web.yml"), {"large", "", "larger than 1 MiB"});
    large.resize(kMaxWebFileBytes);
    const WebConfigResult atTheLimit = load(large);
    EXPECT_TRUE(atTheLimit.config && atTheLimit.config->tls) << atTheLimit.error;
}

TEST(GnutlsPriorities, AllowTheVersionsFromMinToMaxAndGnutlsReadsThem) {
    struct Case {
        std::string minVersion, maxVersion, priorities;
    };
    const Case cases[] = {
        {"TLS12", "", "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2"},
        {"TLS13", "", "NORMAL:-VERS-ALL:+VERS-TLS1.3"},
        {"TLS10", "", "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:+VERS-TLS1.1:+VERS-TLS1.0"},
        {"TLS10", "TLS11", "NORMAL:-VERS-ALL:+VERS-TLS1.1:+VERS-TLS1.0"},
        {"TLS12", "TLS12", "NORMAL:-VERS-ALL:+VERS-TLS1.2"},
        {"TLS11", "TLS13", "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:+VERS-TLS1.1"},
    };
    for (const Case& c : cases) {
        TlsSettings tls;
        tls.minVersion = c.minVersion;
        tls.maxVersion = c.maxVersion;
        const std::string priorities = gnutlsPriorities(tls);
        EXPECT_EQ(priorities, c.priorities) << c.minVersion << ".." << c.maxVersion;
        gnutls_priority_t cache = nullptr;
        const char* stop = nullptr;
        const int status = gnutls_priority_init2(&cache, priorities.c_str(), &stop, 0);
        EXPECT_EQ(status, GNUTLS_E_SUCCESS) << priorities << " at " << (stop ? stop : "");
        if (status == GNUTLS_E_SUCCESS) {
            gnutls_priority_deinit(cache);
        }
    }
}

}  // namespace
}  // namespace memstat::test
