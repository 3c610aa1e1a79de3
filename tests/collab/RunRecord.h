#pragma once

#include "CollabSession.h"
#include "support/OwnBackend.h"

#include <memory>
#include <mutex>
#include <vector>

namespace lumivard::test
{
/** What the members of a long collaborative run did and went through, kept so that a run that
    fails can be read afterwards: the app's log lines (every member of this process writes into one
    log), a timeline per member (its edits, and every change of its connection and of its place in
    the server's order), and in the end the server's log. Times are milliseconds since the record
    began. While it exists it is the current logger: made after the members' workspaces (each makes
    its own log current when it is built) and gone before them. */
class RunRecord : public juce::Logger
{
public:
    explicit RunRecord (const std::vector<std::unique_ptr<Collaborator>>& membersToWatch)
        : members (membersToWatch), timelines (members.size()), lastSeen (members.size())
    {
        juce::Logger::setCurrentLogger (this);
    }

    ~RunRecord() override { juce::Logger::setCurrentLogger (previous); }

    /** A line of one member's timeline (an edit it made, something done to it). */
    void note (size_t member, const juce::String& line) { timelines[member].add (stamp() + line); }

    /** A line of every member's timeline. */
    void noteForAll (const juce::String& line)
    {
        for (size_t i = 0; i < members.size(); ++i)
            note (i, line);
    }

    /** Notes each member's connection and place in the order where they changed since the last look. */
    void look()
    {
        for (size_t i = 0; i < members.size(); ++i)
        {
            if (const auto now = stateOf (*members[i]); now != lastSeen[i])
            {
                lastSeen[i] = now;
                note (i, now);
            }
        }
    }

    /** Writes the record into a folder of its own under the artefacts and returns it. */
    juce::File write (const juce::String& name, const OwnBackend& backend) const
    {
        const auto folder = artefactsFolder().getChildFile (name + "-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S"));
        folder.createDirectory();
        folder.getChildFile ("server.log").replaceWithText (backend.requestLog());

        {
            const std::lock_guard<std::mutex> guard (lock);
            folder.getChildFile ("app.log").replaceWithText (appLog.joinIntoString ("\n") + (dropped > 0 ? "\n(" + juce::String (dropped) + " later lines dropped)" : juce::String()));
        }

        for (size_t i = 0; i < members.size(); ++i)
        {
            const auto& member = *members[i];
            juce::String text;
            text << member.user.username << " (user " << member.user.userId << ")\n\n"
                 << timelines[i].joinIntoString ("\n") << "\n\nIn the end: " << stateOf (member) << "\n\nclips:\n"
                 << member.clips() << "\n\npatterns:\n"
                 << member.patterns() << "\n\nmarkers:\n"
                 << member.markers() << "\n\ntempo map: " << member.tempoMap() << "\n\nautomation:\n"
                 << member.automation() << "\n\nother sections: " << member.otherSections() << "\n";
            folder.getChildFile ("client-" + juce::String ((int) i) + ".log").replaceWithText (text);
        }

        return folder;
    }

    /** Lines of the app's log kept at most (the rest are counted). */
    static constexpr int maxAppLines = 400000;

private:
    static juce::String stateOf (const Collaborator& member)
    {
        const auto& stream = member.socket().getEditStream();
        juce::String state;
        state << (member.socket().isShareSocketConnected() ? "connected" : "not connected") << (stream.isRoomJoined() ? ", in the room" : "")
              << ", at seq " << stream.getLastSeq() << (stream.isCatchingUp() ? ", catching up" : "") << ", " << stream.getUnacknowledgedCount()
              << " own edits unacknowledged (" << stream.getQueuedCount() << " unsent)";
        return state;
    }

    juce::String stamp() const { return juce::String ((int) (juce::Time::getMillisecondCounter() - start)).paddedLeft (' ', 7) + " "; }

    void logMessage (const juce::String& message) override
    {
        // Network workers log too.
        const std::lock_guard<std::mutex> guard (lock);

        if (appLog.size() < maxAppLines)
            appLog.add (stamp() + message);
        else
            ++dropped;
    }

    const std::vector<std::unique_ptr<Collaborator>>& members;
    juce::Logger* const previous = juce::Logger::getCurrentLogger();
    const juce::uint32 start = juce::Time::getMillisecondCounter();
    std::vector<juce::StringArray> timelines;
    std::vector<juce::String> lastSeen;
    mutable std::mutex lock;
    juce::StringArray appLog;
    int dropped = 0;
};
} // namespace lumivard::test
