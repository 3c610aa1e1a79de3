/*
 * Ties the piano roll's current pattern to a lock on the server. patternEditStarting records the
 * pattern as wanted and asks for its lock; the answer enters through onLockAnswer, passes through
 * the manager and returns in the callbacks set by the constructor, which show or clear the notice.
 * Answers are compared with the wanted pattern and project, so one that arrives late cannot raise
 * a notice for a pattern no longer being edited.
 */
#include "EditLocks.h"

#include "core/JsonReader.h"
#include "core/Log.h"

namespace
{
// A value of another type reads as empty: an itemId sent as the number 12 gives "", and the answer
// is then dropped.
juce::String textOf (const juce::var& object, const juce::Identifier& key)
{
    const auto& value = JsonReader::get (object, key);
    return value.isString() ? value.toString() : juce::String();
}
} // namespace

EditLocks::EditLocks (CollabContext& c)
    : context (c)
{
    manager.sendMessageCallback = [this] (const juce::var& message) {
        if (context.send)
            context.send (message["event"].toString(), message["data"]);
    };

    manager.onLockAcquired = [this] (const juce::String& itemId, const juce::String&, const juce::String& projectId) {
        if (LockManager::getLockKey (itemId, projectId) == noticeKey || (itemId == wantedItem && projectId == wantedProject))
            setNotice ({}, {});
    };

    manager.onLockDenied = [this] (const juce::String& itemId, const juce::String&, const juce::String& projectId, const juce::String& holder) {
        // Only the pattern still being edited is worth a notice; a late answer for another is not.
        if (itemId == wantedItem && projectId == wantedProject && projectId == context.projectId())
            setNotice (noticeFor (itemId, holderName (holder)), LockManager::getLockKey (itemId, projectId));
    };

    // This workspace applies every edit at once and queues none, so a ready edit has nothing to replay.
    manager.onEditQueued = [] (const juce::String& itemId, const juce::String& itemType, const juce::String& projectId, const juce::var&) {
        writeLog ("LOCKS: Queued edit ready for " + itemType + " " + itemId + " in project " + projectId);
    };
}

juce::String EditLocks::noticeFor (const juce::String& patternName, const juce::String& holderName)
{
    return "Pattern \"" + patternName + "\" is being edited by " + holderName;
}

void EditLocks::setUser (const juce::String& userId, const juce::String& username)
{
    // Reporting the same user again must not give up a lock that is in use.
    if (userId == manager.userId && username == manager.username)
        return;

    // Has to come before the new id is set, because the manager releases only what its current
    // user holds.
    releaseWanted();
    manager.clearAllLocks();
    holderNames.clear();
    setNotice ({}, {});
    manager.userId = userId;
    manager.username = username;
}

void EditLocks::projectSwitched()
{
    // Uses the project recorded with the request, so the release names the old project whatever
    // the context reports by now. The holder names are kept, as they belong to users and not to a
    // project.
    releaseWanted();
    manager.clearAllLocks();
    setNotice ({}, {});
}

void EditLocks::patternEditStarting (const juce::String& patternName)
{
    const auto projectId = context.projectId();

    // A local project has no one to share a lock with; without the socket nothing could be sent.
    if (patternName.isEmpty() || projectId.isEmpty() || manager.userId.isEmpty() || ! context.isSocketConnected || ! context.isSocketConnected())
        return;

    // Going from "Bass" to "Lead" gives "Bass" back first, so one pattern at most is wanted at a
    // time.
    if (patternName != wantedItem || projectId != wantedProject)
        releaseWanted();

    wantedItem = patternName;
    wantedProject = projectId;
    manager.requestLock (patternName, patternItemType, projectId);
}

void EditLocks::pianoRollClosed()
{
    releaseWanted();
}

void EditLocks::releaseWanted()
{
    if (wantedItem.isNotEmpty())
        manager.releaseLock (wantedItem, wantedProject); // sends only for a lock this user holds

    wantedItem.clear();
    wantedProject.clear();
}

void EditLocks::onLockAnswer (const SyncEventRouter::Event& e)
{
    const auto& d = e.d;
    const auto itemId = textOf (d, "itemId");
    const auto projectId = textOf (d, "projectId");

    // A local project has an empty id, which would equal an answer's missing projectId; the last
    // test rules that match out.
    if (! e.dIsObject || itemId.isEmpty() || projectId != context.projectId() || projectId.isEmpty())
    {
        writeLog ("LOCKS: Dropped " + e.name + " for another project or without an item");
        return;
    }

    const auto itemType = textOf (d, "itemType");
    const auto expiresAt = JsonReader::toInt64 (JsonReader::get (d, "expiresAt"));

    if (e.name == "lockAcquired")
    {
        // Recorded before the check below, since releaseLock sends nothing for a lock the manager
        // doesn't know as held.
        manager.handleLockAcquired (itemId, itemType, projectId, expiresAt);

        // Answered after the piano roll let go of the pattern: nobody edits it, so it goes back.
        if (itemId != wantedItem || projectId != wantedProject)
            manager.releaseLock (itemId, projectId);
    }
    else if (e.name == "lockDenied")
    {
        const auto holder = textOf (d, "lockedBy");

        if (const auto name = textOf (d, "lockedByUsername"); holder.isNotEmpty() && name.isNotEmpty())
        {
            // Bounds the map: a new holder arriving when 64 are stored empties it first, while a
            // known holder just gets the name updated.
            if (holderNames.size() >= maxRememberedNames && holderNames.count (holder) == 0)
                holderNames.clear();

            holderNames[holder] = name;
        }

        // Runs after the name is stored, because the denial callback looks it up through
        // holderName.
        manager.handleLockDenied (itemId, itemType, projectId, holder, expiresAt);
    }
    else if (e.name == "editQueued")
    {
        const auto& ready = JsonReader::get (d, "ready");
        // Only a real boolean true counts as ready; a number or a string reads as false.
        manager.handleEditQueued (itemId, projectId, JsonReader::toInt (JsonReader::get (d, "position")), ready.isBool() && (bool) ready,
                                  JsonReader::get (d, "editData"));
    }
    else if (e.name == "lockReleased")
    {
        manager.handleLockReleased (itemId, projectId);

        if (LockManager::getLockKey (itemId, projectId) == noticeKey)
            setNotice ({}, {});
    }
}

// Tries the name from a denial, then the collaborator list, then the bare id, so the notice always
// names someone.
juce::String EditLocks::holderName (const juce::String& holderId) const
{
    if (const auto found = holderNames.find (holderId); found != holderNames.end())
        return found->second;

    if (context.usernameFor)
        if (const auto name = context.usernameFor (holderId); name.isNotEmpty())
            return name;

    return holderId.isNotEmpty() ? holderId : juce::String ("another user");
}

void EditLocks::setNotice (const juce::String& text, const juce::String& itemKey)
{
    // Equal text leaves the key alone too and doesn't call showNotice, so clearing an empty notice
    // costs nothing.
    if (text == notice)
        return;

    notice = text;
    noticeKey = itemKey;

    if (showNotice)
        showNotice (text);
}
