#pragma once

#include <juce_events/juce_events.h>

#include <map>
#include <optional>

/** The dialog's texts for these values: "Note Edit", "Pattern Edit", "Playlist Note Edit",
    "Project Settings". */
enum ConflictType : int
{
    NoteEdit = 0,
    PatternEdit = 1,
    PlaylistNoteEdit = 2,
    ProjectSettings = 3
};

/** The values of the sync setting "sync.conflictResolution". */
enum ConflictResolutionStrategy : int
{
    LastWriteWins = 0,
    ManualResolution = 1,
    AutoMerge = 2
};

/** One edit of one item; the time stamp is taken when it is made. */
struct PendingEdit
{
    PendingEdit() = default;
    PendingEdit (const juce::String& itemIdToUse, const juce::String& userIdToUse, const juce::String& itemTypeToUse, const juce::var& dataToUse);

    juce::String itemId, userId, itemType;
    juce::var data;
    juce::int64 timestamp = 0; // ms since the Unix epoch
};

/** Remembers this user's latest edit per item and turns a collaborator's edit of the same item at
    least 100 ms apart into a conflict. Any thread; notifications arrive on the message thread. */
class ConflictDetector
{
public:
    struct ConflictData
    {
        PendingEdit local, remote;
        bool resolved = false;
    };

    ConflictDetector() = default;

    std::function<void (const juce::String& itemId, const juce::String& itemType, const juce::var& local, const juce::var& remote,
                        const juce::String& remoteUserId)>
        onConflictDetected;
    std::function<void (const juce::String& itemId, const juce::var& resolved)> onConflictResolved;
    juce::String currentUserId;
    ConflictResolutionStrategy strategy = LastWriteWins;

    bool registerLocalEdit (const juce::String& itemId, const juce::String& itemType, const juce::var& data);
    bool registerRemoteEdit (const juce::String& itemId, const juce::String& userId, const juce::String& itemType, const juce::var& data,
                             ConflictType& type);
    static bool editsConflict (const PendingEdit& a, const PendingEdit& b);
    void resolveConflict (const juce::String& itemId, const juce::var& resolved);
    void clearPendingEdit (const juce::String& itemId);
    bool hasPendingConflict (const juce::String& itemId) const;
    std::optional<ConflictData> getPendingConflict (const juce::String& itemId) const;
    void clearAllPendingEdits();

    static juce::String generateItemId (const juce::String& itemType, const juce::var& data);
    juce::var autoResolveConflict (const ConflictData& conflict) const;

    static ConflictType conflictTypeFor (const juce::String& itemType);

    static constexpr juce::int64 minConflictGapMs = 100;

    /** Tests: the clock (ms since the Unix epoch) that stamps new edits. */
    static std::function<juce::int64()>& clock();

private:
    std::map<juce::String, PendingEdit> pendingEdits;
    std::map<juce::String, ConflictData> conflicts;
    juce::CriticalSection lock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ConflictDetector)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConflictDetector)
};
