#include "LiveShareHistory.h"

#include "core/Json.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier stateRevisionKey ("stateRevision");
const juce::Identifier stateAuthorKey ("stateAuthor");
const juce::Identifier baseRevisionKey ("baseRevision");
const juce::Identifier baseAuthorKey ("baseAuthor");
const juce::Identifier projectDataKey ("projectData");

bool has (const juce::var& payload, const juce::Identifier& key)
{
    const auto* object = payload.getDynamicObject();
    return object != nullptr && object->hasProperty (key);
}

/** The object without the members named. */
juce::var without (const juce::var& value, std::initializer_list<const char*> names)
{
    auto* object = value.getDynamicObject();

    if (object == nullptr)
        return value;

    // Copied whole, then the few names taken out: a member-by-member copy costs n² steps.
    auto copy = std::make_unique<juce::DynamicObject> (*object);

    for (const auto* name : names)
        copy->removeProperty (name);

    return juce::var (copy.release());
}

juce::String projectText (const juce::var& document)
{
    // Renewed by every writing of the document ("created", "modified"), or the writer's own audio
    // device (the tempo map's sample rate, which a reader keeps its own of): no edit of anyone's.
    auto project = without (document, { "created", "modified" });

    if (auto* object = project.getDynamicObject(); object != nullptr && object->hasProperty ("tempoMap"))
        object->setProperty ("tempoMap", without (object->getProperty ("tempoMap"), { "sampleRate" }));

    return LiveShareHistory::canonicalText (project);
}

void writeCanonical (juce::MemoryOutputStream& out, const juce::var& value)
{
    if (const auto* array = value.getArray())
    {
        out << '[';

        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out << ", ";

            writeCanonical (out, array->getReference (i));
        }

        out << ']';
        return;
    }

    if (auto* object = value.getDynamicObject())
    {
        out << '{';
        bool first = true;

        for (const auto& member : object->getProperties())
        {
            if (! first)
                out << ", ";

            first = false;
            out << lumivard::json::toText (juce::var (member.name.toString())) << ": ";
            writeCanonical (out, member.value);
        }

        out << '}';
        return;
    }

    // Beyond 2^53 a double is no longer exact as an integer: such numbers keep their own form.
    constexpr double exactIntegerLimit = 9007199254740992.0;

    if (value.isDouble())
    {
        const auto number = static_cast<double> (value);

        if (std::isfinite (number) && std::abs (number) < exactIntegerLimit && number == std::floor (number))
        {
            out << juce::String (static_cast<juce::int64> (number));
            return;
        }
    }

    out << lumivard::json::toCompactText (value);
}
} // namespace

juce::String LiveShareHistory::canonicalText (const juce::var& value)
{
    juce::MemoryOutputStream out;
    writeCanonical (out, value);
    return out.toString();
}

bool LiveShareHistory::hasStamp (const juce::var& payload) { return has (payload, stateRevisionKey); }

LiveShareHistory::Stamp LiveShareHistory::stampOf (const juce::var& payload)
{
    return { static_cast<juce::int64> (payload.getProperty (stateRevisionKey, {})), payload.getProperty (stateAuthorKey, {}).toString() };
}

bool LiveShareHistory::hasBase (const juce::var& payload) { return has (payload, baseRevisionKey); }

LiveShareHistory::Stamp LiveShareHistory::baseOf (const juce::var& payload)
{
    return { static_cast<juce::int64> (payload.getProperty (baseRevisionKey, {})), payload.getProperty (baseAuthorKey, {}).toString() };
}

bool LiveShareHistory::sameProject (const juce::var& a, const juce::var& b) { return projectText (a) == projectText (b); }

LiveShareHistory::Stamp LiveShareHistory::stampForSending (const juce::var& document, const juce::String& userId)
{
    // The first state of a user is stamped by that user, so that two users' first states never
    // share a stamp.
    if (stampedDocument.isVoid() && stamp.author.isEmpty())
        stamp = { stamp.revision + 1, userId };
    else if (! stampedDocument.isVoid() && ! sameProject (stampedDocument, document))
        stamp = { stamp.revision + 1, userId };

    stampedDocument = document;
    return stamp;
}

void LiveShareHistory::localChange (const juce::String& userId)
{
    stamp = { stamp.revision + 1, userId };
    stampedDocument = juce::var();
}

void LiveShareHistory::changePeer (const juce::String& peerId)
{
    if (peerId == peer)
        return;

    peer = peerId;
    sent.clear();
    taken.reset();
}

void LiveShareHistory::recordSent (const juce::String& peerId, const Stamp& sentStamp, const juce::var& document)
{
    changePeer (peerId);
    sent.push_back ({ sentStamp, document, nextSequence++ });

    while (sent.size() > maxSentKept)
        sent.pop_front();
}

void LiveShareHistory::recordTaken (const juce::String& peerId, const juce::var& payload, bool contentTaken, const juce::String& userId)
{
    changePeer (peerId);
    const auto theirs = stampOf (payload);
    taken = Entry { theirs, payload.getProperty (projectDataKey, {}), nextSequence++ };

    if (contentTaken)
    {
        // This user now holds their content: their stamp names it, unless this user's state was
        // newer, which a fresh stamp then keeps ahead.
        if (stamp.isNewerThan (theirs))
            stamp = { stamp.revision + 1, userId };
        else
            stamp = theirs;

        stampedDocument = taken->document;
    }
    else if (theirs.isNewerThan (stamp))
    {
        // Their state brought nothing new: this user's content stays, under a stamp past theirs.
        stamp = { theirs.revision + 1, userId };
        stampedDocument = juce::var();
    }
}

void LiveShareHistory::recordMerged (const juce::String& peerId, const juce::var& payload, const juce::var& mergedDocument, const juce::String& userId)
{
    changePeer (peerId);
    const auto theirs = stampOf (payload);
    taken = Entry { theirs, payload.getProperty (projectDataKey, {}), nextSequence++ };
    stamp = { juce::jmax (stamp.revision, theirs.revision) + 1, userId };
    stampedDocument = mergedDocument;
}

juce::var LiveShareHistory::findBase (const juce::var& payload) const
{
    const Entry* mine = nullptr;

    if (hasBase (payload))
    {
        const auto named = baseOf (payload);

        for (auto it = sent.rbegin(); it != sent.rend() && mine == nullptr; ++it)
            if (it->stamp == named)
                mine = &*it;
    }

    // A state sent after the last one taken holds it; a state taken after the one named holds that
    // one, or both were merged on each side the same way and the taken one is the safer base.
    if (mine != nullptr && (! taken.has_value() || mine->sequence > taken->sequence))
        return mine->document;

    return taken.has_value() ? taken->document : juce::var();
}

bool LiveShareHistory::isSuperseded (const juce::var& payload) const
{
    return taken.has_value() && hasStamp (payload) && taken->stamp.isNewerThan (stampOf (payload));
}
