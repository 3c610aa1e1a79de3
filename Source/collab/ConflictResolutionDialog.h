#pragma once

#include "ConflictDetector.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Shows this user's version and a collaborator's version of one item side by side and lets the
    user pick one, merge them or cancel. For the automatic strategies it answers at once. It never
    closes itself: whoever shows it closes it from its callbacks. Message thread only. */
class ConflictResolutionDialog : public juce::Component,
                                 private juce::Button::Listener
{
public:
    ConflictResolutionDialog();
    ~ConflictResolutionDialog() override;

    std::function<void (const juce::var& chosen)> onResolved;
    std::function<void()> onCancel;

    void setConflictData (ConflictType type, const juce::String& item, const juce::String& local, const juce::String& remote,
                          const juce::var& localPayload, const juce::var& remotePayload, ConflictResolutionStrategy strategyToUse);
    void updateUI();

    static juce::var mergeConflictData (const juce::var& local, const juce::var& remote);
    static juce::String formatConflictData (const juce::var& data);
    static juce::String typeText (ConflictType type);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton& getUseMineButton() { return useMineButton; }
    juce::TextButton& getUseRemoteButton() { return useRemoteButton; }
    juce::TextButton& getAutoMergeButton() { return autoMergeButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }
    juce::String getConflictInfoText() const { return conflictInfoLabel.getText(); }
    juce::String getLocalText() const { return localDataView.getText(); }
    juce::String getRemoteText() const { return remoteDataView.getText(); }

    static constexpr int dialogWidth = 600;
    static constexpr int dialogHeight = 500;

private:
    void buttonClicked (juce::Button*) override;

    juce::Label titleLabel, descriptionLabel, conflictInfoLabel, localLabel, remoteLabel;
    juce::TextEditor localDataView, remoteDataView;
    juce::TextButton useMineButton { "Use My Version" }, useRemoteButton { "Use Remote Version" }, autoMergeButton { "Auto-Merge" },
        cancelButton { "Cancel" };

    ConflictType conflictType = NoteEdit;
    juce::String itemId, localUser, remoteUser;
    juce::var localData, remoteData;
    ConflictResolutionStrategy strategy = LastWriteWins;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConflictResolutionDialog)
};
