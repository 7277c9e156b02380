#include "exporter/httpServer.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "exporter/exporterLog.h"

namespace memstat {

namespace {

// Room for the answer's own headers beside the request head in a
// connection's memory.
constexpr size_t kAnswerHeadRoom = size_t{16} * 1024;
// libmicrohttpd counts a connection until its thread has ended, and turns
// newcomers away beyond its limit before the table sees them. Under churn,
// as many connections may be closing as are served, so its limit leaves
// room for those and a few more: the table alone decides who is served.
size_t libraryLimit(const HttpLimits& limits) {
    return 2 * limits.connections + 16;
}
// A connection's thread runs the handler, GnuTLS and zlib; none of them
// needs much stack.
constexpr size_t kThreadStack = size_t{1} << 20;

struct ConnectionState {
    ConnectionTable::Handle entry;
    // Kept while the connection lasts: its session uses the credentials.
    std::shared_ptr<const TlsContext> tls;
};

ConnectionState* stateOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info != nullptr ? static_cast<ConnectionState*>(info->socket_context) : nullptr;
}

// The body's parts stay alive until libmicrohttpd has sent the last byte.
struct HeldBody {
    std::vector<std::shared_ptr<const std::string>> parts;
    std::vector<MHD_IoVec> vectors;
};

void releaseBody(void* held) {
    delete static_cast<HeldBody*>(held);
}

MHD_Response* responseOf(HttpResponse& answer) {
    auto held = std::make_unique<HeldBody>();
    held->parts = std::move(answer.body);
    for (const auto& part : held->parts)
        held->vectors.push_back({part->data(), part->size()});
    MHD_Response* response = MHD_create_response_from_iovec(
        held->vectors.data(), static_cast<unsigned>(held->vectors.size()), releaseBody, held.get());
    if (response == nullptr)
        return nullptr;
    (void)held.release();  // the response owns it now
    if (!answer.contentType.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    for (const auto& [name, value] : answer.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    return response;
}

void logLibrary(void*, const char* format, va_list arguments) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    std::string_view text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    logEvent(LogLevel::Debug, "http server", {{"detail", text}});
}

// A socket listening on `at`, or -1 with `error` set. The system hands a
// connection over only once its first bytes have come (or after `defer`
// seconds), so that connections opened and left silent, or opened and
// closed, do not take the places of scrapers, which send their request at
// once.
int listenOn(const ListenAddress& at, int defer, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(at.port);
    if (const int rc = getaddrinfo(at.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        error = gai_strerror(rc);
        return -1;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = std::strerror(errno);
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer, sizeof defer);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0)
            return fd;
        error = std::strerror(errno);
        ::close(fd);
    }
    return -1;
}

uint16_t boundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

bool hasBody(const HttpRequest& request) {
    const std::string_view length = request.header(MHD_HTTP_HEADER_CONTENT_LENGTH);
    return !request.header(MHD_HTTP_HEADER_TRANSFER_ENCODING).empty() ||
           (!length.empty() && length != "0");
}

}  // namespace

std::string_view HttpRequest::header(const char* name) const {
    const char* value = MHD_lookup_connection_value(connection_, MHD_HEADER_KIND, name);
    return value != nullptr ? value : "";
}

std::unique_ptr<HttpListener> HttpListener::start(const ListenAddress& at, const HttpLimits& limits,
                                                  std::shared_ptr<const TlsContext> tls,
                                                  const TlsSettings* tlsFiles,
                                                  const HttpHandler& handler, std::string& error) {
    const auto defer = std::chrono::ceil<std::chrono::seconds>(limits.headTimeout);
    const int fd = listenOn(at, static_cast<int>(defer.count()), error);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<HttpListener> listener(new HttpListener(limits, handler));
    listener->at_ = {at.host, boundPort(fd)};
    listener->tlsOn_ = tls != nullptr;
    listener->tls_ = std::move(tls);

    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
                     MHD_USE_POLL | MHD_USE_ERROR_LOG;
    if (listener->tlsOn_)
        flags |= MHD_USE_TLS;
    const size_t memory = std::max<size_t>(limits.requestHead + kAnswerHeadRoom, size_t{32} * 1024);
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(libraryLimit(limits)), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(memory), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, limits.idleSeconds, nullptr},
        {MHD_OPTION_THREAD_STACK_SIZE, static_cast<intptr_t>(kThreadStack), nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(notifyConnection),
         listener.get()},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(notifyCompleted), listener.get()},
    };
    if (listener->tlsOn_ && tlsFiles != nullptr) {
        // libmicrohttpd wants a certificate of its own; every session gets
        // the context's instead, before its handshake.
        options.push_back(
            {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(tlsFiles->keyPem.c_str())});
        options.push_back(
            {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(tlsFiles->certPem.c_str())});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});

    listener->daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, access, listener.get(),
                                         MHD_OPTION_EXTERNAL_LOGGER, logLibrary, nullptr,
                                         MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (listener->daemon_ == nullptr) {
        ::close(fd);
        error = "the HTTP server did not start";
        return nullptr;
    }
    return listener;
}

size_t HttpListener::connectionsWithin(size_t descriptors) {
    // The inverse of libraryLimit, less the listening socket.
    const size_t overhead = libraryLimit(HttpLimits{.connections = 0}) + 1;
    return descriptors > overhead ? (descriptors - overhead) / 2 : 0;
}

HttpListener::~HttpListener() {
    if (daemon_ != nullptr)
        MHD_stop_daemon(daemon_);
}

void HttpListener::setTls(std::shared_ptr<const TlsContext> tls) {
    std::lock_guard lock(tlsMutex_);
    tls_ = std::move(tls);
}

std::string HttpListener::address() const {
    const bool v6 = at_.host.find(':') != std::string::npos;
    return (v6 ? "[" + at_.host + "]" : at_.host) + ":" + std::to_string(at_.port);
}

std::string HttpListener::url(std::string_view path) const {
    return (tlsOn_ ? "https://" : "http://") + address() + std::string(path);
}

void HttpListener::opened(MHD_Connection* connection, void** context) {
    const MHD_ConnectionInfo* fd =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    auto state = std::make_unique<ConnectionState>();
    if (tlsOn_) {
        {
            std::lock_guard lock(tlsMutex_);
            state->tls = tls_;
        }
        const MHD_ConnectionInfo* session =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
        if (session != nullptr && session->tls_session != nullptr)
            state->tls->apply(static_cast<gnutls_session_t>(session->tls_session));
    }
    state->entry = table_.opened(fd != nullptr ? fd->connect_fd : -1);
    *context = state.release();  // until the connection closes
}

void HttpListener::notifyConnection(void* self, MHD_Connection* connection, void** context,
                                    MHD_ConnectionNotificationCode event) {
    auto& listener = *static_cast<HttpListener*>(self);
    if (event == MHD_CONNECTION_NOTIFY_STARTED) {
        listener.opened(connection, context);
    } else if (event == MHD_CONNECTION_NOTIFY_CLOSED && *context != nullptr) {
        const std::unique_ptr<ConnectionState> state(static_cast<ConnectionState*>(*context));
        *context = nullptr;
        listener.table_.closed(state->entry);
    }
}

void HttpListener::notifyCompleted(void* self, MHD_Connection* connection, void**,
                                   MHD_RequestTerminationCode) {
    if (ConnectionState* state = stateOf(connection))
        static_cast<HttpListener*>(self)->table_.answered(state->entry);
}

MHD_Result HttpListener::access(void* self, MHD_Connection* connection, const char* url,
                                const char* method, const char*, const char*, size_t* uploadSize,
                                void** request) {
    auto& listener = *static_cast<HttpListener*>(self);
    const HttpRequest asked(connection, method, url);
    if (*request == nullptr) {
        // The head has all come. libmicrohttpd keeps a connection open only
        // for an answer queued after the whole request has been read, so a
        // request without a body is answered on the next call; one with a
        // body is answered now, and its connection closed unread.
        if (ConnectionState* state = stateOf(connection))
            listener.table_.headReceived(state->entry);
        static int headRead;
        *request = &headRead;
        if (!hasBody(asked))
            return MHD_YES;
    } else if (*uploadSize != 0) {
        return MHD_NO;  // a body that came although none was announced
    }
    return listener.answer(connection, asked);
}

MHD_Result HttpListener::answer(MHD_Connection* connection, const HttpRequest& request) {
    HttpResponse answer;
    const MHD_ConnectionInfo* head =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    if (head != nullptr && head->header_size > limits_.requestHead) {
        answer.status = MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE;
        answer.contentType = "text/plain; charset=utf-8";
        answer.body.push_back(
            std::make_shared<const std::string>("The request head is larger than " +
                                                std::to_string(limits_.requestHead) + " bytes.\n"));
        answer.headers.emplace_back(MHD_HTTP_HEADER_CONNECTION, "close");
    } else {
        answer = handler_(request);
    }
    MHD_Response* response = responseOf(answer);
    if (response == nullptr)
        return MHD_NO;
    const MHD_Result queued = MHD_queue_response(connection, answer.status, response);
    MHD_destroy_response(response);
    return queued;
}

}  // namespace memstat
