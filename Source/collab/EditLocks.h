#pragma once

#include "CollabContext.h"
#include "LockManager.h"
#include "sync/SyncEventRouter.h"

#include <map>

/** The workspace's edit locks: one LockManager whose messages ride on the sync socket (the project
    room) and whose answers come back through the socket's router. The piano roll asks for the lock
    of the pattern whose notes it edits; the locks are advisory: an edit is never held back, the
    server decides who holds a lock, and a denial only shows a notice naming the holder.

    Wire form of the server's answers: "lockAcquired" {itemId, itemType, projectId, expiresAt},
    "lockDenied" {itemId, itemType, projectId, lockedBy, lockedByUsername, expiresAt},
    "editQueued" {itemId, projectId, position, ready, editData}, "lockReleased" {itemId, projectId};
    missing members read as empty, 0 or false, and an answer for another project is dropped.
    Message thread only. */
class EditLocks
{
public:
    static constexpr const char* patternItemType = "pattern";

    explicit EditLocks (CollabContext& context);

    /** Sign-in (or sign-out with an empty id): the lock held so far goes back first. */
    void setUser (const juce::String& userId, const juce::String& username);
    /** Before another project is open: its held lock goes back, every lock is forgotten. */
    void projectSwitched();

    /** The piano roll edits this pattern's notes now: asks for its lock in a shared or cloud
        project. Sends nothing while its own lock is in force. */
    void patternEditStarting (const juce::String& patternName);
    /** The piano roll closed or shows another pattern: its lock goes back. */
    void pianoRollClosed();

    /** The router's entry for the four answer events. */
    void onLockAnswer (const SyncEventRouter::Event& e);

    /** Shows a short notice, or clears it when the text is empty; set by the workspace. */
    std::function<void (const juce::String& text)> showNotice;

    LockManager& getManager() { return manager; }
    const juce::String& getNotice() const { return notice; }

    static juce::String noticeFor (const juce::String& patternName, const juce::String& holderName);

private:
    void releaseWanted();
    void setNotice (const juce::String& text, const juce::String& itemKey);
    juce::String holderName (const juce::String& holderId) const;

    static constexpr size_t maxRememberedNames = 64;

    CollabContext& context;
    LockManager manager;
    juce::String wantedItem, wantedProject;           // the pattern whose lock the piano roll holds or asked for
    std::map<juce::String, juce::String> holderNames; // user id -> name, as the denials gave them
    juce::String notice, noticeKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditLocks)
};
