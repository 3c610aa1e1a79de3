/*
 * Passes write jobs from the message thread to one worker thread through a single slot, `waiting`.
 * The timer and writeText fill the slot by way of hand; run empties it and raises `writing` under
 * the same lock, so that flush, which sleeps until both are clear, cannot slip in between. The
 * mutex guards the slot and the two flags, while the timer and the list of writers belong to the
 * message thread.
 */
#include "PatternLibraryWriter.h"

#include "core/AtomicFile.h"

#include <algorithm>

PatternLibraryWriter::PatternLibraryWriter (std::function<Job()> snapshot)
    : takeSnapshot (std::move (snapshot))
{
    // Started in the body, when every member that run uses has been constructed.
    thread = std::thread ([this] { run(); });
    all().push_back (this);
}

PatternLibraryWriter::~PatternLibraryWriter()
{
    auto& writers = all();
    writers.erase (std::remove (writers.begin(), writers.end(), this), writers.end());
    // Needs the thread still running, so it comes before `quitting` is set.
    flush();

    {
        const std::lock_guard<std::mutex> guard (lock);
        quitting = true;
    }

    changed.notify_all();
    thread.join();
}

void PatternLibraryWriter::writeLater()
{
    if (! isTimerRunning())
        startTimer (writeDelayMs);
}

void PatternLibraryWriter::writeText (const juce::File& file, const juce::String& text)
{
    // It follows every change made before it: a snapshot of those would only be overwritten.
    stopTimer();
    hand ({ file, [text] { return text; } });
}

void PatternLibraryWriter::timerCallback()
{
    // A JUCE timer repeats until it is stopped, and one snapshot is enough for the burst.
    stopTimer();

    if (takeSnapshot)
        hand (takeSnapshot());
}

void PatternLibraryWriter::handOverNow()
{
    if (isTimerRunning())
        timerCallback();
}

void PatternLibraryWriter::flush()
{
    handOverNow();

    std::unique_lock<std::mutex> guard (lock);
    // `writing` is tested too, because the slot is already empty while the file is being written.
    changed.wait (guard, [this] { return ! waiting.has_value() && ! writing; });
}

std::vector<PatternLibraryWriter*>& PatternLibraryWriter::all()
{
    static std::vector<PatternLibraryWriter*> writers;
    return writers;
}

void PatternLibraryWriter::flushAll()
{
    for (auto* writer : all())
        writer->flush();
}

bool PatternLibraryWriter::isPending() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return isTimerRunning() || waiting.has_value() || writing;
}

void PatternLibraryWriter::hand (Job job)
{
    if (! job.makeText)
        return;

    {
        const std::lock_guard<std::mutex> guard (lock);
        waiting = std::move (job);
    }

    changed.notify_all();
}

void PatternLibraryWriter::run()
{
    for (;;)
    {
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, [this] { return quitting || waiting.has_value(); });

        // A waiting job goes before quitting: the thread ends only when the slot is empty.
        if (! waiting.has_value())
            return;

        auto job = std::move (*waiting);
        waiting.reset();
        writing = true;
        // Unlocked for the slow part, so that hand can fill the slot again meanwhile.
        guard.unlock();

        bool written = false;

        try
        {
            written = job.file.getParentDirectory().createDirectory() && AtomicFile::writeText (job.file, job.makeText());
        }
        catch (const std::exception& e)
        {
            juce::Logger::writeToLog ("Pattern library: " + juce::String (e.what()));
        }

        if (! written)
            juce::Logger::writeToLog ("Pattern library " + job.file.getFullPathName() + " could not be written; the next change writes it again");

        // The job's copies go before the writer is seen idle.
        job = {};

        guard.lock();
        writing = false;
        guard.unlock();
        changed.notify_all();
    }
}
