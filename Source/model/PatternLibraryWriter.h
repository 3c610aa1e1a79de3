#pragma once

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

/** Writes the pattern library file for the pattern list: later, once for a burst of changes, and on
    a thread of its own, so that no change waits on the message thread for a text of the whole
    library (several megabytes for a large pattern) or for the disk.

    `writeLater` after each change starts a short delay; when it ends, a snapshot of the list is
    taken on the message thread (`takeSnapshot`: a copy of its values, with the job that makes the
    text from them) and handed to the writer's thread, which writes the file whole and atomically
    (AtomicFile). A job still waiting is replaced by a newer one, and jobs are written in the order
    they were handed over, so that the file always ends as the newest list. `writeText` hands over
    a given text the same way. A failed write is logged; the next change writes again.

    Message thread, but for the jobs. The destructor writes what is pending and waits for it.
*/
class PatternLibraryWriter : private juce::Timer
{
public:
    /** What the writer's thread runs: the text to write (made from a snapshot) and where. */
    struct Job
    {
        juce::File file;
        std::function<juce::String()> makeText;
    };

    explicit PatternLibraryWriter (std::function<Job()> takeSnapshot);
    ~PatternLibraryWriter() override;

    /** The list changed: a snapshot is written once the delay has passed (one for all changes
        made meanwhile). */
    void writeLater();

    /** Writes this text in place of any change not yet written. */
    void writeText (const juce::File& file, const juce::String& text);

    /** Takes the snapshot of a change not yet written now (before the list is replaced by one that
        is not to be written), without waiting for the file. */
    void handOverNow();

    /** Hands over a change not yet written now and waits until the file holds everything handed
        over (before the library is read, at shut-down, and for tests). */
    void flush();

    /** A change is waiting for the delay or for the thread. */
    bool isPending() const;

    /** Flushes every writer of the process (message thread): before a library is read, whatever
        any list has changed is in it. */
    static void flushAll();

    /** How long after a change the library is written. */
    static constexpr int writeDelayMs = 500;

private:
    void timerCallback() override;
    void hand (Job job);
    void run();

    std::function<Job()> takeSnapshot;
    static std::vector<PatternLibraryWriter*>& all(); // message thread

    mutable std::mutex lock;
    std::condition_variable changed;
    std::optional<Job> waiting;
    bool writing = false;
    bool quitting = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternLibraryWriter)
};
