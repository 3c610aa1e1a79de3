#pragma once

#include <cstddef>

/** The largest frame each kind of socket takes from the server and sends to it, whatever the server
    announces: a frame costs about twice its size in memory while it is read, so the bound is the
    client's own. The development backend enforces the same numbers. */
namespace lumivard::net::FrameLimits
{
/** The sync and cloud sync sockets ("/sync") carry whole projects (live-share documents), and the
    notification socket ("/ws") relays a live share when the recipient has no sync socket. */
constexpr std::size_t liveShareFrameBytes = 16 * 1024 * 1024;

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
} // namespace lumivard::net::FrameLimits
