// One listening address of the exporter: GNU libmicrohttpd with a thread
// for each connection, bounded in connections, request head size and the
// time a head may take, with TLS when the web configuration asks for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <microhttpd.h>

#include "exporter/connectionTable.h"
#include "exporter/httpLimits.h"
#include "exporter/listenAddress.h"
#include "exporter/tlsContext.h"

namespace memstat {

class HttpRequest {
  public:
    HttpRequest(MHD_Connection* connection, std::string_view method, std::string_view path)
        : method(method), path(path), connection_(connection) {}
    // A header's value; empty when it is absent.
    std::string_view header(const char* name) const;

    std::string_view method, path;

  private:
    MHD_Connection* connection_;
};

struct HttpResponse {
    unsigned status = 200;
    std::string contentType;
    // The body, in parts that several answers may share.
    std::vector<std::shared_ptr<const std::string>> body;
    std::vector<std::pair<std::string, std::string>> headers;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpListener {
  public:
    // Listens on `at`, over TLS when `tls` is not null; null with `error`
    // saying why when it cannot. `handler` must outlive the listener.
    static std::unique_ptr<HttpListener> start(const ListenAddress& at, const HttpLimits& limits,
                                               std::shared_ptr<const TlsContext> tls,
                                               const TlsSettings* tlsFiles,
                                               const HttpHandler& handler, std::string& error);
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;
    // Closes every connection and waits for their threads.
    ~HttpListener();

    // The most connections that a listener may serve when it may hold
    // `descriptors` descriptors at once.
    static size_t connectionsWithin(size_t descriptors);

    bool tls() const { return tlsOn_; }
    // New connections take this context; plain listeners stay plain.
    void setTls(std::shared_ptr<const TlsContext> tls);
    // The URL of `path` on this listener, with the port it got.
    std::string url(std::string_view path) const;
    std::string address() const;

  private:
    HttpListener(const HttpLimits& limits, const HttpHandler& handler)
        : limits_(limits), handler_(handler), table_(limits.connections, limits.headTimeout) {}

    // libmicrohttpd's callbacks.
    static void notifyConnection(void* self, MHD_Connection* connection, void** context,
                                 MHD_ConnectionNotificationCode event);
    static void notifyCompleted(void* self, MHD_Connection* connection, void** request,
                                MHD_RequestTerminationCode why);
    static MHD_Result access(void* self, MHD_Connection* connection, const char* url,
                             const char* method, const char* version, const char* upload,
                             size_t* uploadSize, void** request);
    void opened(MHD_Connection* connection, void** context);
    MHD_Result answer(MHD_Connection* connection, const HttpRequest& request);

    const HttpLimits limits_;
    const HttpHandler& handler_;
    ListenAddress at_;
    bool tlsOn_ = false;
    std::mutex tlsMutex_;
    std::shared_ptr<const TlsContext> tls_;
    ConnectionTable table_;
    MHD_Daemon* daemon_ = nullptr;  // stopped in the destructor
};

}  // namespace memstat
