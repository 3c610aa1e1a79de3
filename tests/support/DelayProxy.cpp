#include "DelayProxy.h"

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

namespace lumivard::test
{
namespace
{
    using Clock = std::chrono::steady_clock;
    using asio::ip::tcp;
    constexpr size_t chunkBytes = 64 * 1024;

    /** One direction of one connection: what is read from one socket is written to the other once
        its time has come, in order. An end of input reaches the other side as a half close. */
    class Pipe : public std::enable_shared_from_this<Pipe>
    {
    public:
        Pipe (asio::io_context& io, std::shared_ptr<tcp::socket> fromSocket, std::shared_ptr<tcp::socket> toSocket, Clock::duration delayIn)
            : from (std::move (fromSocket)), to (std::move (toSocket)), delay (delayIn), timer (io)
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
                self->queue (std::move (*buffer));
                self->read();
            });
        }

        void queue (std::vector<char> bytes)
        {
            chunks.push_back ({ Clock::now() + delay, std::move (bytes) });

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
    };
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
            connect (client);
            accept();
        });
    }

    void connect (std::shared_ptr<tcp::socket> client)
    {
        auto server = std::make_shared<tcp::socket> (io);
        auto resolver = std::make_shared<tcp::resolver> (io);
        resolver->async_resolve (host, std::to_string (serverPort), [this, client, server, resolver] (const asio::error_code& error, tcp::resolver::results_type results) {
            if (error)
                return;

            asio::async_connect (*server, results, [this, client, server] (const asio::error_code& connectError, const tcp::endpoint&) {
                if (connectError)
                    return;

                asio::error_code ignored;
                client->set_option (tcp::no_delay (true), ignored);
                server->set_option (tcp::no_delay (true), ignored);
                std::make_shared<Pipe> (io, client, server, delay)->start();
                std::make_shared<Pipe> (io, server, client, delay)->start();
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

} // namespace lumivard::test
