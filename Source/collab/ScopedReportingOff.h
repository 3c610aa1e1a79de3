#pragma once

#include "editors/PlaylistPianoRollComponent.h"
#include "model/ui/PlaylistDragDropComponent.h"

/** Takes the pattern list's edit callback out for its lifetime: an edit applied here (a
    collaborator's, an undo) is not reported again. */
struct ScopedPatternReportingOff
{
    explicit ScopedPatternReportingOff (PlaylistDragDropComponent& l)
        : list (l), saved (std::move (l.onActionPerformed))
    {
        list.onActionPerformed = nullptr;
    }

    ~ScopedPatternReportingOff() { list.onActionPerformed = std::move (saved); }

    PlaylistDragDropComponent& list;
    std::function<void (const juce::String&, const juce::var&)> saved;

    JUCE_DECLARE_NON_COPYABLE (ScopedPatternReportingOff)
};

/** Lets the pattern list change whatever this member's editing right for its lifetime: a member
    who may only view still follows the others' pattern edits. */
struct ScopedPatternEditingAllowed
{
    explicit ScopedPatternEditingAllowed (PlaylistDragDropComponent* l)
        : list (l)
    {
        if (list != nullptr)
        {
            saved = std::move (list->canEditCallback);
            list->canEditCallback = nullptr;
        }
    }

    ~ScopedPatternEditingAllowed()
    {
        if (list != nullptr)
            list->canEditCallback = std::move (saved);
    }

    PlaylistDragDropComponent* list;
    std::function<bool()> saved;

    JUCE_DECLARE_NON_COPYABLE (ScopedPatternEditingAllowed)
};

/** Takes the arrangement's pattern-clip callback out for its lifetime: the clips that a
    collaborator's pattern change removes or renames here are reported by that collaborator. */
struct ScopedPatternClipEditsOff
{
    explicit ScopedPatternClipEditsOff (PlaylistPianoRollComponent* a)
        : arrangement (a)
    {
        if (arrangement != nullptr)
        {
            saved = std::move (arrangement->onPatternClipEdit);
            arrangement->onPatternClipEdit = nullptr;
        }
    }

    ~ScopedPatternClipEditsOff()
    {
        if (arrangement != nullptr)
            arrangement->onPatternClipEdit = std::move (saved);
    }

    PlaylistPianoRollComponent* arrangement;
    std::function<void (const juce::String&, const juce::var&)> saved;

    JUCE_DECLARE_NON_COPYABLE (ScopedPatternClipEditsOff)
};
