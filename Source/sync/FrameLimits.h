#pragma once

#include <cstddef>
#include <limits>
#include <string_view>

/** The largest frame each kind of socket takes from the server and sends to it, whatever the server
    announces: a frame costs about twice its size in memory while it is read, so the bound is the
    client's own. The development backend enforces the same numbers. */
namespace lumivard::net::FrameLimits
{
/** The sync and cloud sync sockets ("/sync") carry whole projects (live-share documents, full
    pushes), and the notification socket ("/ws") relays a live share when the recipient has no
    sync socket. Over twice the largest project this client is built for (500 tracks, 2000 clips,
    200 patterns of 100 notes: under 3 MB); the server's memory for a frame it reads and relays
    is about eight times the frame. */
constexpr std::size_t liveShareFrameBytes = 6 * 1024 * 1024;

/** The most values a "/sync" frame may hold, counted as countValues does: the parsed form of many
    small values costs far more than their text. Over 1.8 times those of the largest project above. */
constexpr std::size_t liveShareFrameValues = 256 * 1024;

/** What the sync sockets take from the server: besides what members send, the server's own
    catch-ups and project states, which may be larger. */
constexpr std::size_t syncReceivedFrameBytes = 16 * 1024 * 1024 + 64 * 1024;

/** The chat socket ("/chat", messages of at most 10 000 characters) and the event sockets
    (notices of invitations, friend requests and permissions). */
constexpr std::size_t smallFrameBytes = 1024 * 1024;

/** What the server may add to a frame it relays (the sender's id and name it stamps): a frame
    this client takes is at most its socket's cap plus this, so that a frame a peer sent just
    under the cap still arrives. */
constexpr std::size_t relayAllowanceBytes = 64 * 1024;

/** The largest frame taken from the server by a socket that sends at most sendCap. */
constexpr std::size_t receivedFrameBytes (std::size_t sendCap)
{
    return sendCap + relayAllowanceBytes;
}

/** The values a frame taken from the server may hold, counted as countValues does, for a socket
    that takes frames of up to receivedBytes: one per 16 bytes, one and a half times as dense as a
    real 6 MiB live-share document (liveShareFrameValues), so that every frame a member may send
    arrives, while a frame of nothing but "{}," (two values counted for each object, which costs
    about 120 bytes parsed) cannot cost more than about four times its largest size. */
constexpr std::size_t receivedFrameValues (std::size_t receivedBytes)
{
    return receivedBytes / 16;
}

/** How deep a frame taken from the server may nest: twice what the server takes from a member
    (64 levels), so that what its catch-ups wrap around a member's event still fits. */
constexpr int receivedFrameDepth = 128;

enum class Scan
{
    within,
    tooManyValues,
    tooDeep
};

/** Walks JSON text as the server does before it parses a frame: one value, plus every container
    and separator outside strings (at least the number of values), counted into `values`; nesting
    outside strings. Stops at the first bound passed. */
constexpr Scan walk (std::string_view json, std::size_t maxValues, int maxDepth, std::size_t& values) noexcept
{
    values = 1;
    int depth = 0;
    bool inString = false;

    for (std::size_t i = 0; i < json.size(); ++i)
    {
        const auto c = json[i];

        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return Scan::tooDeep;

            if (++values > maxValues)
                return Scan::tooManyValues;
        }
        else if (c == ']' || c == '}')
        {
            depth = depth > 0 ? depth - 1 : 0;
        }
        else if (c == ',' && ++values > maxValues)
        {
            return Scan::tooManyValues;
        }
    }

    return Scan::within;
}

/** Scans JSON text as the server does before it parses a frame: values counted as countValues
    counts them, nesting outside strings; stops at the first bound passed. */
constexpr Scan scan (std::string_view json, std::size_t maxValues, int maxDepth) noexcept
{
    std::size_t values = 0;
    return walk (json, maxValues, maxDepth, values);
}

/** The values of JSON text as the server counts them before it parses a frame: one, plus every
    container and separator outside strings (at least the number of values). */
constexpr std::size_t countValues (std::string_view json) noexcept
{
    std::size_t values = 0;
    walk (json, static_cast<std::size_t> (-1), std::numeric_limits<int>::max(), values);
    return values;
}
} // namespace lumivard::net::FrameLimits
