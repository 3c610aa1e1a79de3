/*
 * Measures three costs of project syncing: the round trip of an event between two connected
 * clients, the hash that names audio, and the reading of a 15 MiB event frame. The round trip
 * needs a running server, whose host, port, users and project come from a JSON setup file named by
 * an environment variable. Each client hands cursor events to a callback on its socket's worker
 * thread, while the benchmark thread sends and waits on a condition variable. The hash and the
 * frame read use no connection.
 */
#include "sync/CloudSyncManager.h"
#include "sync/SocketIOClient.h"
#include "sync/SyncConnection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <sys/resource.h>

namespace
{
constexpr int roundTrips = 1000;
constexpr int hashChannels = 2;
constexpr int hashSamplesPerChannel = 32 * 1024 * 1024; // 2 x 32 Mi floats = 256 MiB
constexpr size_t bigFrameBytes = 15 * 1024 * 1024;

/** The process's peak resident memory so far. */
size_t maxResidentBytes()
{
    // The kernel keeps this figure as a high-water mark that does not fall when memory is freed,
    // so the difference of two calls shows only growth beyond the earlier peak.
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (size_t) usage.ru_maxrss * 1024; // kilobytes on Linux
}

juce::var readSetup()
{
    // An unset variable gives a void var, which the caller tells from a setup by
    // getDynamicObject() returning null.
    const auto path = juce::SystemStats::getEnvironmentVariable ("LUMIVARD_BENCH_SETUP", {});
    return path.isNotEmpty() ? juce::JSON::parse (juce::File (path).loadFileAsString()) : juce::var();
}

// Frames a cursor event as Socket.IO text: "42" marks an event message, "/sync," names the
// namespace, and a JSON array of event name and data follows.
std::string packet (const juce::var& data)
{
    juce::Array<juce::var> array { juce::String ("cursorPosition"), data };
    return ("42/sync," + juce::JSON::toString (juce::var (array), false, 15)).toStdString();
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto o = std::make_unique<juce::DynamicObject>();
    for (const auto& [k, v] : members)
        o->setProperty (k, v);
    // The var shares ownership by reference count from here on; without release() the unique_ptr
    // would delete the object as well.
    return juce::var (o.release());
}

/** One benchmark client: joins the project and hands every event's data to a handler (worker thread). */
struct Client
{
    // Guards joinedRoom, which the worker thread sets and start() waits for.
    std::mutex lock;
    std::condition_variable changed;
    bool joinedRoom = false;
    // Called on the worker thread without the lock, so it has to be set before start().
    std::function<void (const juce::var&)> onCursor;
    std::unique_ptr<lumivard::net::SocketIOClient> socket;

    Client (const juce::var& setup, const juce::var& user, const juce::String& projectId)
    {
        lumivard::net::SocketIOClient::Handlers handlers;
        // Runs the join in order: the namespace reply triggers joinProject, and joinProjectAck
        // then releases start(). The lambda holds this, so the Client must stay where it was
        // built.
        handlers.onText = [this, projectId, userId = user["userId"].toString()] (std::string&& text) {
            if (lumivard::net::SocketIOClient::isJoinReply (text, "/sync"))
            {
                socket->sendPacket (("42/sync," + juce::JSON::toString (juce::var (juce::Array<juce::var> { juce::String ("joinProject"), object ({ { "projectId", projectId }, { "userId", userId } }) }), false, 15))
                                        .toStdString());
                return;
            }

            // rfind with position 0 tests the prefix only, without searching the rest of a long
            // frame.
            if (text.rfind ("42/sync,", 0) != 0)
                return;

            // The prefix "42/sync," is 8 bytes long; what follows is the array [name, data].
            const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (text.data() + 8, (int) text.size() - 8));
            const auto name = parsed[0].toString();

            if (name == "joinProjectAck")
            {
                std::lock_guard<std::mutex> guard (lock);
                joinedRoom = true;
                changed.notify_all();
            }
            else if (name == "cursorPosition" && onCursor)
            {
                onCursor (parsed[1]);
            }
        };
        // Only built here, not started, which leaves the caller time to set onCursor.
        socket = std::make_unique<lumivard::net::SocketIOClient> (setup["host"].toString().toStdString(), (int) setup["port"], "/sync",
                                                                  user["token"].toString().toStdString(), std::move (handlers));
    }

    bool start()
    {
        socket->start();
        std::unique_lock<std::mutex> guard (lock);
        // The predicate is tested under the lock before waiting, so an acknowledgement that came
        // first is not missed. Returns false if none comes within 10 seconds.
        return changed.wait_for (guard, std::chrono::seconds (10), [this] { return joinedRoom; });
    }
};
} // namespace

static void BM_EventRoundTrip (benchmark::State& state)
{
    const auto setup = readSetup();

    if (setup.getDynamicObject() == nullptr)
    {
        state.SkipWithError ("LUMIVARD_BENCH_SETUP names no setup file (run bench/sync/run.sh)");
        return;
    }

    const auto ours = setup["ours"];
    const auto projectId = ours["projectId"].toString();
    Client a (setup, ours["a"], projectId), b (setup, ours["b"], projectId);

    std::mutex lock;
    std::condition_variable replied;
    int lastReply = -1;

    // The echo flag keeps the two clients from answering each other without end: b replies only to
    // events without it, and a counts only events with it. The reply carries seq back so that a
    // can match it to its request.
    b.onCursor = [&b, projectId, userId = ours["b"]["userId"].toString()] (const juce::var& data) {
        if (! static_cast<bool> (data.getProperty ("echo", false)))
            b.socket->sendPacket (packet (object ({ { "projectId", projectId }, { "userId", userId }, { "seq", data["seq"] }, { "echo", true }, { "position", data["position"] } })));
    };
    a.onCursor = [&] (const juce::var& data) {
        if (! static_cast<bool> (data.getProperty ("echo", false)))
            return;
        std::lock_guard<std::mutex> guard (lock);
        lastReply = (int) data["seq"];
        replied.notify_all();
    };

    if (! a.start() || ! b.start())
    {
        state.SkipWithError ("the clients could not join the project");
        return;
    }

    std::vector<double> times;
    const auto userA = ours["a"]["userId"].toString();

    for (auto _ : state)
    {
        times.clear();

        for (int seq = 0; seq < roundTrips; ++seq)
        {
            const auto started = std::chrono::steady_clock::now();
            a.socket->sendPacket (packet (object ({ { "projectId", projectId }, { "userId", userA }, { "username", "A" }, { "context", "playlist" }, { "position", object ({ { "x", seq }, { "y", 1.5 } }) }, { "seq", seq } })));
            std::unique_lock<std::mutex> guard (lock);
            // Waits for this very number, so a late reply to an earlier event does not end the
            // wait. lastReply starts at -1 because 0 is the first number sent.
            replied.wait_for (guard, std::chrono::seconds (5), [&] { return lastReply == seq; });
            times.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - started).count());
        }
    }

    std::sort (times.begin(), times.end());
    // Takes the value at rank q of the sorted times: with 1000 times, 0.5 picks index 500 and 0.99
    // picks index 990. The min keeps q = 1 on the last element.
    const auto pick = [&times] (double q) { return times[std::min (times.size() - 1, (size_t) (q * (double) times.size()))]; };
    state.counters["p50_us"] = pick (0.5);
    state.counters["p99_us"] = pick (0.99);
}
// One iteration is enough, since it already holds 1000 round trips; the percentiles come from
// those.
BENCHMARK (BM_EventRoundTrip)->Iterations (1)->Unit (benchmark::kMillisecond);

static void BM_ContentHash (benchmark::State& state)
{
    juce::AudioBuffer<float> buffer (hashChannels, hashSamplesPerChannel);
    // A fixed seed gives the same samples, and so the same hash, on every run.
    juce::Random random (42);

    for (int c = 0; c < hashChannels; ++c)
        for (int i = 0; i < hashSamplesPerChannel; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    // The audio is named by the hash of its 16-bit transfer file: encoding included. sha256sum
    // gets the same file's bytes.
    const auto transferWav = CloudSyncManager::encodeTransferWav (buffer, 48000.0);

    if (const auto raw = juce::SystemStats::getEnvironmentVariable ("LUMIVARD_BENCH_RAW", {}); raw.isNotEmpty())
        juce::File (raw).replaceWithData (transferWav.getData(), transferWav.getSize());

    for (auto _ : state)
        benchmark::DoNotOptimize (CloudSyncManager::generateAudioHash (buffer, 48000.0));

    // Counts the encoded file, not the floats: 2 x 32 Mi samples of 2 bytes are 128 MiB plus the
    // header, half of the buffer's 256 MiB.
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) transferWav.getSize());
}
BENCHMARK (BM_ContentHash)->Iterations (3)->Unit (benchmark::kMillisecond);

// A live-share update of 15 MiB (most of it one long text, as a document with audio is), read
// the way a socket's frame is read: arg 0 as the sync socket reads it now (on its worker, from the
// frame's own bytes), arg 1 as it was read before (a text copy, then the framework's parser).
// Peak memory is measured as the process's high-water mark, so each arg runs in a process of its
// own (bench/sync/run.sh); frame_peak_ratio is (peak - memory before the frame) / frame size.
static void BM_BigFrameRead (benchmark::State& state)
{
    // Taken before the frame is built, so the frame's own bytes are part of the measured growth.
    const auto before = maxResidentBytes();
    std::string frame = "42/sync,[\"shareProjectUpdate\",{\"senderId\":\"a\",\"projectName\":\"Big\",\"projectData\":{\"name\":\"Big\",\"audio\":\"";
    // The 4 bytes kept free are the closing quote, two braces and bracket appended next, which
    // makes the frame exactly bigFrameBytes long.
    frame.append (bigFrameBytes - frame.size() - 4, 'Q');
    frame.append ("\"}}]");

    for (auto _ : state)
    {
        juce::String name;
        juce::var data;

        if (state.range (0) == 0)
        {
            SyncConnection::unwrapEvent (frame.data(), frame.size(), name, data);
        }
        else
        {
            const auto text = juce::String::fromUTF8 (frame.data(), (int) frame.size());
            // substring makes another copy of the text, which lives beside the first one and the
            // frame while the parser runs.
            const auto parsed = juce::JSON::parse (text.substring (8));
            name = parsed[0].toString();
            data = parsed[1];
        }

        benchmark::DoNotOptimize (data);

        if (name != "shareProjectUpdate")
            state.SkipWithError ("the frame was not read");
    }

    state.counters["frame_peak_ratio"] = (double) (maxResidentBytes() - before) / (double) frame.size();
}
BENCHMARK (BM_BigFrameRead)->Arg (0)->Arg (1)->Iterations (3)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
