#include "WebSocketClient.h"

#include "FrameLimits.h"
#include "core/NetworkWait.h"

#include <juce_events/juce_events.h>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <list>
#include <mutex>
#include <thread>

namespace
{
// OpenSSL is set up before anything else uses it and never cleaned up at exit: a connection thread
// still starting or closing while the process ends must not find its tables freed under it.
[[maybe_unused]] const bool openSslKeptToTheEnd = OPENSSL_init_crypto (OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
} // namespace

namespace lumivard::net
{

namespace
{
    using Client = websocketpp::client<websocketpp::config::asio_tls_client>;
    using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

    constexpr int closeGraceMs = 2500;

    bool isIpAddress (const std::string& host)
    {
        asio::error_code ec;
        asio::ip::make_address (host, ec);
        return ! ec;
    }

    // A closer thread is never the message thread and may run on while the message manager is
    // deleted at exit, so it never reads the manager.
    thread_local bool onCloserThread = false;

    bool isMessageThread()
    {
        if (onCloserThread)
            return false;

        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        return manager != nullptr && manager->isThisTheMessageThread();
    }
} // namespace

class WebSocketClient::Impl
{
public:
    Impl (std::string hostIn, int portIn, std::string pathIn, Handlers handlersIn)
        : host (std::move (hostIn)),
          port (portIn),
          path (pathIn.empty() ? std::string ("/") : std::move (pathIn)),
          handlers (std::move (handlersIn))
    {
        const auto uriHost = host.find (':') != std::string::npos ? "[" + host + "]" : host;
        endpoint = "wss://" + uriHost + ":" + std::to_string (port) + path;

        client.clear_access_channels (websocketpp::log::alevel::all);
        client.clear_error_channels (websocketpp::log::elevel::all);
        client.init_asio (&io);

        client.set_tls_init_handler ([this] (websocketpp::connection_hdl) { return makeTlsContext(); });
        client.set_socket_init_handler ([this] (websocketpp::connection_hdl, TlsStream& stream) { currentSsl = stream.native_handle(); });
        // Small frames go out at once instead of waiting for the previous one's acknowledgement.
        client.set_tcp_post_init_handler ([this] (websocketpp::connection_hdl h) {
            websocketpp::lib::error_code ec;

            if (auto con = client.get_con_from_hdl (h, ec))
            {
                asio::error_code ignored;
                con->get_socket().lowest_layer().set_option (asio::ip::tcp::no_delay (true), ignored);
            }
        });
        client.set_open_handler ([this] (websocketpp::connection_hdl h) { handleOpen (h); });
        client.set_message_handler ([this] (websocketpp::connection_hdl, Client::message_ptr message) { handleMessage (message); });
        client.set_close_handler ([this] (websocketpp::connection_hdl h) { handleClose (h); });
        client.set_fail_handler ([this] (websocketpp::connection_hdl h) { handleFail (h); });
    }

    ~Impl()
    {
        stop();

        // Destroyed from its own worker (a usage error): the thread cannot be joined from itself.
        if (worker.joinable())
            worker.detach();
    }

    bool start()
    {
        if (started.exchange (true) || stopping.load())
            return false;

        try
        {
            running = true;
            worker = std::thread ([this] { run(); });
            return true;
        }
        catch (...)
        {
            running = false;
            return false;
        }
    }

    bool send (std::string text)
    {
        if (! open.load() || stopping.load())
            return false;

        asio::post (io, [this, frame = std::move (text)] {
            if (connection == nullptr || ! open.load())
                return;

            // A failed send shows up as the connection's failure or close.
            connection->send (frame, websocketpp::frame::opcode::text);
        });
        return true;
    }

    void close (int code, const std::string& reason)
    {
        asio::post (io, [this, code, reason] {
            if (connection == nullptr || ! open.load())
                return;

            websocketpp::lib::error_code ec;
            connection->close (static_cast<websocketpp::close::status::value> (code), reason, ec);
        });
    }

    void stop()
    {
        // Only the first stop closes: a second close on a closing connection would end the worker
        // before the frames still queued (and the closing handshake) went out.
        const auto alreadyStopping = stopping.exchange (true);

        if (started.load() && ! alreadyStopping)
        {
            asio::post (io, [this] {
                if (connection != nullptr && open.load())
                {
                    websocketpp::lib::error_code ec;
                    connection->close (websocketpp::close::status::going_away, {}, ec);

                    if (ec)
                    {
                        io.stop();
                        return;
                    }

                    // The closing handshake gets a bounded time; the close handler ends it sooner.
                    stopTimer = std::make_unique<asio::steady_timer> (io, std::chrono::milliseconds (closeGraceMs));
                    stopTimer->async_wait ([this] (const asio::error_code& error) {
                        if (! error)
                            io.stop();
                    });
                }
                else
                {
                    io.stop();
                }
            });

            // A connection that is still resolving, connecting or shaking hands has nothing to close.
            if (! open.load())
                io.stop();
        }

        if (isWorkerThread())
            return;

        // A handler under way ends before this returns; the ones after it see the flag.
        {
            const std::lock_guard<std::mutex> quiet (handlerLock);
        }

        // The message thread does not wait for the closing handshake: the worker finishes it
        // on its own, and the owner's destructor hands it over to be joined elsewhere.
        if (! isMessageThread())
            joinWorker();
    }

    void joinWorker()
    {
        if (isWorkerThread())
            return;

        std::lock_guard<std::mutex> lock (joinMutex);

        if (worker.joinable())
        {
            if (! onCloserThread)
                lumivard::net::noteNetworkWait ("the closing of " + juce::String (endpoint));
            worker.join();
        }
    }

    bool hasWorker()
    {
        std::lock_guard<std::mutex> lock (joinMutex);
        return worker.joinable();
    }

    bool isStopping() const { return stopping.load(); }

    bool isWorkerThread() const
    {
        return workerId.load() == std::this_thread::get_id();
    }

    void setMaxMessageSize (std::size_t bytes)
    {
        if (bytes == 0)
            return;

        maxMessageSize = bytes;
        asio::post (io, [this, bytes] {
            if (connection != nullptr)
                connection->set_max_message_size (bytes);
        });
    }

    void setMaxMessageValues (std::size_t values)
    {
        maxMessageValues = values;
    }

    void armWatchdog (int milliseconds)
    {
        asio::post (io, [this, milliseconds] {
            if (watchdog != nullptr)
                watchdog->cancel();

            if (milliseconds <= 0 || connection == nullptr)
                return;

            watchdog = std::make_unique<asio::steady_timer> (io, std::chrono::milliseconds (milliseconds));
            watchdog->async_wait ([this, milliseconds] (const asio::error_code& error) {
                if (error || connection == nullptr)
                    return;

                // A silent server: the connection is as good as lost.
                open = false;
                const auto why = "no ping from the server for " + std::to_string (milliseconds) + " ms";
                reportError (why, { ETIMEDOUT, why });
                io.stop();
            });
        });
    }

    void setRequestHeader (const std::string& name, const std::string& value)
    {
        if (! started.load())
            requestHeaders.emplace_back (name, value);
    }

    std::string host;
    int port;
    std::string path;
    std::string endpoint;
    Handlers handlers;

    std::atomic<bool> open { false };
    std::atomic<bool> running { false };

private:
    std::shared_ptr<asio::ssl::context> makeTlsContext()
    {
        auto context = std::make_shared<asio::ssl::context> (asio::ssl::context::tls_client);
        context->set_options (asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                              | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1
                              | asio::ssl::context::no_tlsv1_1);
        SSL_CTX_set_min_proto_version (context->native_handle(), TLS1_2_VERSION);
        context->set_default_verify_paths();
        context->set_verify_mode (asio::ssl::verify_peer);

        // OpenSSL checks the name during the handshake; every connection made from this context
        // inherits the parameter.
        auto* param = SSL_CTX_get0_param (context->native_handle());
        const auto ok = isIpAddress (host) ? X509_VERIFY_PARAM_set1_ip_asc (param, host.c_str())
                                           : X509_VERIFY_PARAM_set1_host (param, host.c_str(), host.size());

        if (ok != 1)
            throw std::runtime_error ("cannot set the expected host name " + host);

        X509_VERIFY_PARAM_set_hostflags (param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        return context;
    }

    void run()
    {
        workerId = std::this_thread::get_id();

        try
        {
            websocketpp::lib::error_code ec;
            auto con = client.get_connection (endpoint, ec);

            if (ec)
            {
                reportError ("cannot connect to " + endpoint + ": " + ec.message());
            }
            else
            {
                if (maxMessageSize > 0)
                    con->set_max_message_size (maxMessageSize);

                for (const auto& [name, value] : requestHeaders)
                    con->append_header (name, value);

                client.connect (con);
                io.run();
            }
        }
        catch (const std::exception& e)
        {
            reportError (std::string ("Exception in socket thread: ") + e.what());
        }
        catch (...)
        {
            reportError ("Unknown exception in socket thread");
        }

        open = false;
        connection.reset();
        watchdog.reset();
        stopTimer.reset();
        currentSsl = nullptr;
        running = false;
    }

    void handleOpen (websocketpp::connection_hdl h)
    {
        websocketpp::lib::error_code ec;
        connection = client.get_con_from_hdl (h, ec);

        if (ec || connection == nullptr)
            return;

        if (maxMessageSize > 0)
            connection->set_max_message_size (maxMessageSize);

        refusedFrame = false;
        open = true;
        const std::lock_guard<std::mutex> guard (handlerLock);

        if (! stopping.load() && handlers.onOpen)
            handlers.onOpen();
    }

    void handleMessage (const Client::message_ptr& message)
    {
        const std::lock_guard<std::mutex> guard (handlerLock);

        if (stopping.load() || ended || refusedFrame || ! handlers.onMessage)
            return;

        // Counted before anyone parses it, as the server counts what it takes: a frame over the
        // bounds ends the connection unread, as one over the size does.
        if (const auto values = maxMessageValues.load(); values > 0)
        {
            const auto scan = FrameLimits::scan (message->get_payload(), values, FrameLimits::receivedFrameDepth);

            if (scan != FrameLimits::Scan::within)
            {
                // Nothing after it is read either: the connection is closing.
                refusedFrame = true;
                websocketpp::lib::error_code ec;

                if (connection != nullptr)
                    connection->close (websocketpp::close::status::message_too_big,
                                       scan == FrameLimits::Scan::tooDeep ? "frame nested deeper than " + std::to_string (FrameLimits::receivedFrameDepth) + " levels"
                                                                          : "frame of more than " + std::to_string (values) + " values",
                                       ec);
                return;
            }
        }

        handlers.onMessage (std::move (message->get_raw_payload()));
    }

    void handleClose (websocketpp::connection_hdl h)
    {
        open = false;

        if (watchdog != nullptr)
            watchdog->cancel();

        if (stopping.load())
        {
            io.stop();
            return;
        }

        websocketpp::lib::error_code ec;
        auto con = client.get_con_from_hdl (h, ec);
        const int code = con != nullptr ? static_cast<int> (con->get_remote_close_code()) : 1006;
        const auto reason = con != nullptr ? con->get_remote_close_reason() : std::string();

        const std::lock_guard<std::mutex> guard (handlerLock);

        if (ended || stopping.load())
            return;

        ended = true;

        if (handlers.onClose)
            handlers.onClose (code, reason);
    }

    void handleFail (websocketpp::connection_hdl h)
    {
        open = false;

        if (watchdog != nullptr)
            watchdog->cancel();

        websocketpp::lib::error_code ec;
        auto con = client.get_con_from_hdl (h, ec);
        std::string text = "connection to " + endpoint + " failed";
        WebSocketClient::Failure failure;

        if (con != nullptr)
        {
            text += ": " + con->get_ec().message();
            const auto transport = con->get_transport_ec();

            if (transport && transport.message() != con->get_ec().message())
                text += " (" + transport.message() + ")";

            failure = describe (con->get_ec(), transport);
        }

        if (currentSsl != nullptr)
        {
            const auto verify = SSL_get_verify_result (currentSsl);

            if (verify != X509_V_OK)
                text += "; certificate verification failed: " + std::string (X509_verify_cert_error_string (verify));
        }

        reportError (text, failure);
    }

    /** The operating system's error number of a network error (the library passes them on
        unchanged, as its own or as the transport's error), and a reason that names a failed name
        look-up as such. The transport's error may be stale (left by the TLS set-up). */
    WebSocketClient::Failure describe (const std::error_code& error, const std::error_code& transport) const
    {
        const auto isSystem = [] (const std::error_code& e) {
            return e && (e.category() == asio::error::get_system_category() || e.category() == std::system_category() || e.category() == std::generic_category());
        };
        const auto isLookUp = [] (const std::error_code& e) { return e && (e.category() == asio::error::get_netdb_category() || e.category() == asio::error::get_addrinfo_category()); };

        WebSocketClient::Failure failure;
        failure.reason = error.message();

        for (const auto* e : { &error, &transport })
        {
            if (isSystem (*e))
                return { e->value(), e->message() };

            if (isLookUp (*e))
                return { 0, "cannot resolve " + host + ": " + e->message() };
        }

        return failure;
    }

    void reportError (const std::string& text, WebSocketClient::Failure failure = {})
    {
        const std::lock_guard<std::mutex> guard (handlerLock);

        if (ended || stopping.load())
            return;

        ended = true;

        if (failure.reason.empty())
            failure.reason = text;

        {
            const std::lock_guard<std::mutex> lock (failureMutex);
            lastFailure = std::move (failure);
        }

        if (handlers.onError)
            handlers.onError (text);
    }

public:
    WebSocketClient::Failure getLastFailure() const
    {
        const std::lock_guard<std::mutex> lock (failureMutex);
        return lastFailure;
    }

private:
    // Declared before the endpoint, so that it outlives it.
    asio::io_context io;
    Client client;

    // Touched only on the worker thread.
    Client::connection_ptr connection;
    std::unique_ptr<asio::steady_timer> watchdog, stopTimer;
    SSL* currentSsl = nullptr;
    bool ended = false;
    bool refusedFrame = false;

    std::atomic<std::size_t> maxMessageSize { 0 };
    std::atomic<std::size_t> maxMessageValues { 0 };
    std::vector<std::pair<std::string, std::string>> requestHeaders; // set before start only
    std::atomic<bool> started { false };
    std::atomic<bool> stopping { false };
    std::atomic<std::thread::id> workerId {};
    std::thread worker;
    std::mutex joinMutex;
    mutable std::mutex failureMutex;
    WebSocketClient::Failure lastFailure;
    std::mutex handlerLock; // held while a handler runs
};

namespace
{
    /** Connections stopped on the message thread that still finish their closing handshake: each
        is joined and deleted on a thread of its own; the last ones are waited for at exit. */
    class ClosingConnections
    {
    public:
        static ClosingConnections& getInstance()
        {
            static ClosingConnections instance;
            return instance;
        }

        // OpenSSL is set up first, so that its clean-up at exit comes after the last closer ended.
        ClosingConnections() { OPENSSL_init_ssl (0, nullptr); }

        ~ClosingConnections()
        {
            std::list<std::thread> remaining;
            {
                const std::lock_guard<std::mutex> guard (lock);
                remaining.swap (closers);
            }

            for (auto& closer : remaining)
                if (closer.joinable())
                    closer.join();
        }

        template <typename Owned>
        void adopt (std::unique_ptr<Owned> connection)
        {
            const std::lock_guard<std::mutex> guard (lock);
            joinFinished();
            auto done = std::make_shared<std::atomic<bool>> (false);
            finished.push_back (done);
            closers.emplace_back ([connection = std::shared_ptr<Owned> (std::move (connection)), done]() mutable {
                onCloserThread = true;
                connection->joinWorker();
                connection.reset();
                done->store (true);
            });
        }

    private:
        void joinFinished()
        {
            auto flag = finished.begin();

            for (auto closer = closers.begin(); closer != closers.end();)
            {
                if ((*flag)->load())
                {
                    closer->join();
                    closer = closers.erase (closer);
                    flag = finished.erase (flag);
                }
                else
                {
                    ++closer;
                    ++flag;
                }
            }
        }

        std::mutex lock;
        std::list<std::thread> closers;
        std::list<std::shared_ptr<std::atomic<bool>>> finished;
    };
} // namespace

WebSocketClient::WebSocketClient (std::string host, int port, std::string path, Handlers handlers)
    : impl (std::make_unique<Impl> (std::move (host), port, std::move (path), std::move (handlers)))
{
}

WebSocketClient::~WebSocketClient()
{
    impl->stop();

    // Stopped on the message thread, the worker may still be closing: it is joined elsewhere.
    if (! impl->isWorkerThread() && impl->hasWorker())
        ClosingConnections::getInstance().adopt (std::move (impl));
}

bool WebSocketClient::start() { return impl->start(); }
void WebSocketClient::setRequestHeader (const std::string& name, const std::string& value) { impl->setRequestHeader (name, value); }
bool WebSocketClient::send (std::string text) { return impl->send (std::move (text)); }
void WebSocketClient::close (int code, const std::string& reason) { impl->close (code, reason); }
void WebSocketClient::stop() { impl->stop(); }
bool WebSocketClient::isOpen() const { return impl->open.load(); }
bool WebSocketClient::isRunning() const { return impl->running.load() && ! impl->isStopping(); }
bool WebSocketClient::isWorkerThread() const { return impl->isWorkerThread(); }
void WebSocketClient::setMaxMessageSize (std::size_t bytes) { impl->setMaxMessageSize (bytes); }
void WebSocketClient::setMaxMessageValues (std::size_t values) { impl->setMaxMessageValues (values); }
void WebSocketClient::armWatchdog (int milliseconds) { impl->armWatchdog (milliseconds); }
const std::string& WebSocketClient::getEndpoint() const { return impl->endpoint; }
WebSocketClient::Failure WebSocketClient::getLastFailure() const { return impl->getLastFailure(); }

} // namespace lumivard::net
