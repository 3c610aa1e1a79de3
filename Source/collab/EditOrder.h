#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

/** The rule by which every member ends with the same project when the server orders the edits:
    per property of an object, the edit ordered last wins.

    A member applies the others' edits in the server's order. A property that one of its own edits
    changed, and that the server has not acknowledged yet, is not overwritten by an event: that
    event was ordered before the own edit, which comes later and wins on every member. Deletes name
    no property: a delete wins over later edits of the object, which find nothing, and the member
    whose edit of the object it ends is told.

    When an event replaces a property whose value came from this member's own edit, and the event's
    author had not seen that edit (its baseSeq is older than the own edit's seq), the member is told
    who replaced what (onReplaced, for the status bar). Message thread only. */
class EditOrder
{
public:
    /** The properties an edit sets, named "<kind>:<id>[:<property>]": a clip's position, length,
        velocity and pattern; a pattern's name and each of its notes; a marker; the tempo and the
        tempo map; an automation lane and each point. Deletes, plug-in edits and edits that name no
        ids (older peers) set none here. */
    static juce::StringArray propertiesOf (const juce::String& event, const juce::var& data);

    /** The objects a delete takes away, "<kind>:<id>": every property named under one goes with
        it (a clip; a pattern and its notes; a marker; a lane and its points). Empty for other edits. */
    static juce::StringArray objectsDeletedBy (const juce::String& event, const juce::var& data);

    /** What an edit changes, for a notice ("the place of clip 'Bass'"). */
    static juce::String describe (const juce::String& event, const juce::var& data);

    /** An edit of this member is made: its properties wait for the server. */
    void localEdit (const juce::String& event, const juce::var& data);

    /** The server ordered an own edit at seq: its properties hold this member's value from there. */
    void ownEditOrdered (const juce::String& event, const juce::var& data, juce::int64 seq);

    /** The server did not take an own edit. */
    void ownEditRefused (const juce::String& event, const juce::var& data);

    /** Whether a collaborator's ordered edit may set the property here. */
    bool mayApply (const juce::String& property) const;

    /** A collaborator's edit (ordered at seq, made on baseSeq, by whom) set these properties, or
        deleted these objects. A delete replaces an own edit of the object that its author had not
        seen, and one still on its way (it will find nothing). */
    void applied (const juce::StringArray& properties, juce::int64 seq, juce::int64 baseSeq, const juce::String& who, const juce::String& what,
                  const juce::StringArray& deletedObjects = {});

    /** A whole state was loaded: no property's last value is this member's any more. */
    void stateLoaded();

    /** A whole state was loaded in place of what this member held. Own edits still on their way
        (event and data, in the order they were made) that update a clip the state no longer holds
        (holdsClip, by the clip's id) will find nothing: a collaborator deleted it in edits that
        reached this member only folded into the state, which names nobody. The notice for them,
        worded as for a delete received on its own; empty when there are none. A clip that an own
        add on its way brings back, or an own delete takes anyway, is not lost. */
    static juce::String lostInState (const std::vector<std::pair<juce::String, juce::var>>& ownEdits,
                                     const std::function<bool (const juce::String& clipId)>& holdsClip);

    /** Own edits not yet acknowledged, by property (tests). */
    int pendingCount (const juce::String& property) const;

    std::function<void (const juce::String& notice)> onReplaced;

private:
    std::map<juce::String, int> pending;
    std::map<juce::String, juce::int64> ownSince; // properties whose last value is ours, by seq
};
