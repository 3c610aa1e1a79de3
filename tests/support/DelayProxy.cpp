#include "DelayProxy.h"

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <thread>

namespace lumivard::test
{
namespace
{
    using Clock = std::chrono::steady_clock;
    using asio::ip::tcp;
    constexpr size_t chunkBytes = 64 * 1024;
    constexpr auto lostReplyCutOff = std::chrono::milliseconds (1000);

    /** What the two directions of one connection know of each other (on the proxy's one thread). */
    struct Exchange
    {
        int clientReads = 0;          // chunks read from the client so far
        Clock::duration slowReply {}; // held on server bytes once the client's second flight passed
        bool loseReplies = false;     // those bytes are dropped and the client is cut off instead
        bool held = false;            // nothing passes any more, either way
        std::shared_ptr<asio::steady_timer> cutOff;
    };

    /** One direction of one connection: what is read from one socket is written to the other once
        its time has come, in order. An end of input reaches the other side as a half close. */
    class Pipe : public std::enable_shared_from_this<Pipe>
    {
    public:
        Pipe (asio::io_context& io, std::shared_ptr<tcp::socket> fromSocket, std::shared_ptr<tcp::socket> toSocket, Clock::duration delayIn,
              std::shared_ptr<Exchange> exchangeIn, bool fromClientIn)
            : from (std::move (fromSocket)), to (std::move (toSocket)), delay (delayIn), timer (io), exchange (std::move (exchangeIn)),
              fromClient (fromClientIn)
        {
        }

        void start() { read(); }

    private:
        struct Chunk
        {
            Clock::time_point due;
            std::vector<char> bytes; // empty: the end of input
        };

        void read()
        {
            auto buffer = std::make_shared<std::vector<char>> (chunkBytes);
            from->async_read_some (asio::buffer (*buffer), [self = shared_from_this(), buffer] (const asio::error_code& error, size_t n) {
                if (error)
                {
                    self->queue ({}); // the end (or a failure) of this direction
                    return;
                }

                buffer->resize (n);

                if (self->fromClient)
                    ++self->exchange->clientReads;

                self->queue (std::move (*buffer));
                self->read();
            });
        }

        void queue (std::vector<char> bytes)
        {
            if (exchange->held)
                return;

            if (exchange->loseReplies && exchange->clientReads >= 2 && ! bytes.empty())
            {
                if (! fromClient)
                    return; // the server's answer never reaches the client

                // A while after the client's last bytes went on, the client is cut off; the
                // server keeps its end and carries the request out.
                exchange->cutOff->expires_after (lostReplyCutOff);
                exchange->cutOff->async_wait ([client = from] (const asio::error_code& error) {
                    asio::error_code ignored;

                    if (! error)
                        client->close (ignored);
                });
            }

            // The client's first flight is its TLS hello and its second ends the handshake: the
            // server's replies to what follows are the slow ones.
            const auto slow = ! fromClient && exchange->clientReads >= 2 ? exchange->slowReply : Clock::duration {};
            chunks.push_back ({ Clock::now() + delay + slow, std::move (bytes) });

            if (! writing)
                writeNext();
        }

        void writeNext()
        {
            if (chunks.empty())
            {
                writing = false;
                return;
            }

            writing = true;
            timer.expires_at (chunks.front().due);
            timer.async_wait ([self = shared_from_this()] (const asio::error_code& error) {
                if (error)
                    return;

                auto& chunk = self->chunks.front();

                if (chunk.bytes.empty())
                {
                    asio::error_code ignored;
                    self->to->shutdown (tcp::socket::shutdown_send, ignored);
                    self->chunks.clear();
                    self->writing = false;
                    return;
                }

                asio::async_write (*self->to, asio::buffer (chunk.bytes), [self] (const asio::error_code& writeError, size_t) {
                    self->chunks.pop_front();

                    if (writeError)
                    {
                        asio::error_code ignored;
                        self->from->close (ignored);
                        self->to->close (ignored);
                        self->chunks.clear();
                        self->writing = false;
                        return;
                    }

                    self->writeNext();
                });
            });
        }

        std::shared_ptr<tcp::socket> from, to;
        const Clock::duration delay;
        asio::steady_timer timer;
        std::deque<Chunk> chunks;
        bool writing = false;
        std::shared_ptr<Exchange> exchange;
        const bool fromClient;
    };

    /** Reads and drops whatever a black-holed client sends, keeping its socket open. */
    void swallow (std::shared_ptr<tcp::socket> client)
    {
        auto buffer = std::make_shared<std::vector<char>> (chunkBytes);
        client->async_read_some (asio::buffer (*buffer), [client, buffer] (const asio::error_code& error, size_t) {
            if (! error)
                swallow (client);
        });
    }
} // namespace

struct DelayProxy::Impl
{
    Impl (const juce::String& serverUrl, int delayMs)
        : delay (std::chrono::milliseconds (delayMs)),
          acceptor (io, tcp::endpoint (asio::ip::make_address ("127.0.0.1"), 0))
    {
        const juce::URL address (serverUrl);
        host = address.getDomain().toStdString();
        const auto afterHost = serverUrl.fromFirstOccurrenceOf ("://", false, false).fromFirstOccurrenceOf (":", false, false);
        serverPort = afterHost.getIntValue();
        port = acceptor.local_endpoint().port();
        scheme = serverUrl.upToFirstOccurrenceOf ("://", false, false);
        accept();
        thread = std::thread ([this] { io.run(); });
    }

    ~Impl()
    {
        io.stop();

        if (thread.joinable())
            thread.join();
    }

    void accept()
    {
        auto client = std::make_shared<tcp::socket> (io);
        acceptor.async_accept (*client, [this, client] (const asio::error_code& error) {
            if (error)
                return;

            ++connections;
            open.push_back (client);

            if (mode.load() == (int) Mode::blackHole)
                swallow (client);
            else
                connect (client, mode.load() == (int) Mode::slowReplies ? std::chrono::milliseconds (slowReplyMs.load()) : Clock::duration {},
                         mode.load() == (int) Mode::lostReplies);

            accept();
        });
    }

    void connect (std::shared_ptr<tcp::socket> client, Clock::duration slowReply, bool loseReplies)
    {
        auto server = std::make_shared<tcp::socket> (io);
        auto resolver = std::make_shared<tcp::resolver> (io);
        resolver->async_resolve (host, std::to_string (serverPort), [this, client, server, resolver, slowReply, loseReplies] (const asio::error_code& error, tcp::resolver::results_type results) {
            if (error)
                return;

            asio::async_connect (*server, results, [this, client, server, slowReply, loseReplies] (const asio::error_code& connectError, const tcp::endpoint&) {
                if (connectError)
                    return;

                asio::error_code ignored;
                open.push_back (server);
                client->set_option (tcp::no_delay (true), ignored);
                server->set_option (tcp::no_delay (true), ignored);
                auto exchange = std::make_shared<Exchange>();
                exchanges.push_back (exchange);
                exchange->slowReply = slowReply;
                exchange->loseReplies = loseReplies;
                exchange->cutOff = std::make_shared<asio::steady_timer> (io);
                std::make_shared<Pipe> (io, client, server, delay, exchange, true)->start();
                std::make_shared<Pipe> (io, server, client, delay, exchange, false)->start();
            });
        });
    }

    const Clock::duration delay;
    asio::io_context io;
    tcp::acceptor acceptor;
    std::string host;
    int serverPort = 0, port = 0;
    juce::String scheme;
    std::atomic<int> connections { 0 };
    std::atomic<int> mode { (int) Mode::forward }, slowReplyMs { 0 };
    std::vector<std::weak_ptr<tcp::socket>> open; // on the proxy's thread only
    std::vector<std::weak_ptr<Exchange>> exchanges;
    std::thread thread;
};

DelayProxy::DelayProxy (const juce::String& serverUrl, int delayEachWayMs)
    : impl (std::make_unique<Impl> (serverUrl, delayEachWayMs))
{
}

DelayProxy::~DelayProxy() = default;

juce::String DelayProxy::getUrl() const
{
    return impl->scheme + "://localhost:" + juce::String (impl->port);
}

int DelayProxy::getNumConnections() const
{
    return impl->connections.load();
}

void DelayProxy::holdOpenConnections()
{
    std::promise<void> held;
    asio::post (impl->io, [this, &held] {
        for (auto& weak : impl->exchanges)
            if (auto exchange = weak.lock())
                exchange->held = true;

        impl->exchanges.clear();
        impl->open.clear(); // left open, not closed by a later change of mode
        held.set_value();
    });
    held.get_future().wait();
}

void DelayProxy::setMode (Mode mode, int slowReplyMs)
{
    impl->slowReplyMs = slowReplyMs;
    impl->mode = (int) mode;
    std::promise<void> closed;
    asio::post (impl->io, [this, &closed] {
        for (auto& weak : impl->open)
            if (auto socket = weak.lock())
            {
                asio::error_code ignored;
                socket->close (ignored);
            }

        impl->open.clear();
        closed.set_value();
    });
    closed.get_future().wait();
}

} // namespace lumivard::test
