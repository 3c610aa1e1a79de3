#pragma once

#include "core/AsyncAlertHolder.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/VSTAutomationBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace lumivard
{
class VSTIntegrationManager;
}

namespace lumivard::automation
{
/** A track's automation lanes: lists them with their point counts, creates a lane for the
    track's volume, pan or a hosted plug-in's parameter, and deletes a lane after a confirmation.
    Message thread only. */
class AutomationLaneManagerDialog : public juce::Component,
                                    public juce::Button::Listener,
                                    public juce::ComboBox::Listener
{
public:
    struct LaneInfo
    {
        juce::String laneId;
        juce::String displayName;
        int pointCount = 0;
    };

    class LaneListModel : public juce::ListBoxModel
    {
    public:
        explicit LaneListModel (AutomationLaneManagerDialog* d) : dialog (d) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    private:
        AutomationLaneManagerDialog* dialog;
    };

    /** Runs the plug-in engine work of a refresh (prepare, track creation, slot repair); the
        workspace gives one that holds the playback lock so the audio thread never sees it half done. */
    using EngineLock = std::function<void (const std::function<void()>&)>;

    /** The lock is given here because the constructor's first refresh already uses it. */
    AutomationLaneManagerDialog (AutomationManager* automation,
                                 int trackIndex,
                                 lumivard::VSTIntegrationManager* pluginEngine,
                                 VSTAutomationBinding* parameterBinding,
                                 double sampleRate,
                                 int blockSize,
                                 EngineLock engineLock);
    ~AutomationLaneManagerDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    void refreshExistingLanes();
    void refreshAvailableParameters();
    void createLaneForSelectedParameter();
    void deleteLane (const juce::String& laneId);

    const juce::Array<LaneInfo>& getLanes() const { return lanes; }
    const juce::StringArray& getTargetNames() const { return targetNames; }
    const juce::StringArray& getTargetIds() const { return targetIds; }
    juce::ComboBox& getParameterBox() { return parameterBox; }
    juce::TextButton& getCreateButton() { return createButton; }
    juce::TextButton& getCloseButton() { return closeButton; }
    juce::ListBox& getLaneList() { return laneList; }

    std::function<void()> onLanesChanged;
    std::function<void()> onClose;

    EngineLock withEngineLocked;

private:
    static juce::String defaultNameFor (const AutomationLane& lane);
    static juce::String targetIdOf (const AutomationLane& lane);

    AutomationManager* automation;
    int trackIndex;
    juce::String trackId;
    lumivard::VSTIntegrationManager* pluginEngine;
    VSTAutomationBinding* parameterBinding;
    double sampleRate;
    int blockSize;
    juce::Label titleLabel;
    juce::Label lanesHeading;
    juce::Label createHeading;
    juce::ListBox laneList;
    juce::ComboBox parameterBox;
    juce::TextButton createButton { "Create Lane" };
    juce::TextButton closeButton { "Close" };
    juce::Array<LaneInfo> lanes;
    juce::StringArray targetNames;
    juce::StringArray targetIds;
    std::unique_ptr<LaneListModel> listModel;
    AsyncAlertHolder confirmation;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutomationLaneManagerDialog)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationLaneManagerDialog)
};
} // namespace lumivard::automation
