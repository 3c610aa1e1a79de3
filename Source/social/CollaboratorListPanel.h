#pragma once

#include "CollaboratorInfo.h"
#include "core/LoadFailureNote.h"
#include "core/PendingRequests.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The "Collaborators" side panel: the members of the open server project. */
class CollaboratorListPanel : public juce::Component,
                              public juce::ListBoxModel,
                              private juce::AsyncUpdater
{
public:
    CollaboratorListPanel();
    ~CollaboratorListPanel() override;

    /** The height in which the panel shows one row of its list under its title (see resized). */
    static constexpr int minimumHeight = 60 + 8 + 60 + 8;

    std::function<void()> onCollaboratorsUpdated;

    void setAuth (const juce::String& token, const juce::String& userId);
    /** Another project's id, or none, empties the list at once; with an id its members are read. */
    void setProjectId (const juce::String& id);
    const juce::String& getProjectId() const { return projectId; }
    void refreshCollaborators();

    /** Reads the members from the server on the request service: calls in one turn of the message
        loop make one read. A failed attempt is tried again after 1 s, then after 2 s (scheduled,
        never slept); three failures leave the list as it was and say why, with Retry. "Loading…"
        shows until the first list arrives. */
    void loadCollaborators();

    /** True from a load's request until its last attempt ended. */
    bool isLoading() const { return loading; }
    bool isShowingLoading() const { return loadingLabel.isVisible(); }

    /** Shown over the list when it could not be read, with Retry. */
    LoadFailureNote& getFailureNote() { return failureNote; }

    static constexpr int maxAttempts = 3;

    void parseCollaboratorsFromJson (const juce::var& json);
    void updateActiveStatus (const juce::String& userId, bool online);
    juce::String getUsernameForUserId (const juce::String& userId) const;
    CollaboratorInfo* findCollaboratorByUserId (const juce::String& userId);
    juce::Colour getStatusColour (bool online) const;
    juce::Colour getRoleColour (UserRole role) const;

    int getNumRows() override { return collaborators.size(); }
    const juce::Array<CollaboratorInfo>& getCollaborators() const { return collaborators; }
    juce::ListBox& getListBox() { return collaboratorsList; }

    void paint (juce::Graphics&) override;
    void resized() override;

    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int) override {}
    /** The member's whole name, e-mail, role and presence. */
    juce::String getTooltipForRow (int row) override;

    /** Where a row draws: the card, the presence dot, the name on the first line with the role at
        its right end, and "Online" or "Offline" on the second line. */
    struct RowLayout
    {
        juce::Rectangle<int> card, dot, name, role, presence;
        static RowLayout forRow (int width, int height);
    };

    static juce::String roleText (UserRole);

private:
    void handleAsyncUpdate() override;
    void startAttempt (int attempt, int generation);
    void loadEnded();

    juce::String authToken, currentUserId, projectId;
    juce::Label loadingLabel { {}, lumivard::net::loadingText() };
    LoadFailureNote failureNote;
    lumivard::net::PendingRequests requests;
    bool loading = false;
    int loadGeneration = 0;
    juce::Label titleLabel { {}, "Collaborators" };
    juce::ListBox collaboratorsList { "collaboratorsList", this };
    juce::Array<CollaboratorInfo> collaborators;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CollaboratorListPanel)
};
