/*
 * Lists the automation lanes of one track, creates a lane for a target picked in a combo box, and
 * deletes a lane after an asynchronous confirmation. The lanes belong to the automation manager;
 * the dialog keeps copies of their ids, names and point counts, plus a text id for each target on
 * offer. Those text ids tie the steps together: existing lanes are turned into ids to filter the
 * box, and the chosen id is parsed again to create the lane. After a creation or a successful
 * deletion both refreshes run, so the list and the box follow the manager.
 */
#include "AutomationLaneManagerDialog.h"

#include "core/Palette.h"
#include "model/ProjectBounds.h"
#include "plugins/VSTIntegrationManager.h"

namespace lumivard::automation
{
namespace
{
    void log (const juce::String& text)
    {
        juce::Logger::writeToLog (text);
    }
} // namespace

// The automation manager knows the track by its index written as text, so index 0 gives trackId
// "0" while the title says "Track 1". Manager, engine and binding are raw pointers that the dialog
// does not own; each may be null and is tested before use. The two refreshes come last because
// they fill the list and the box set up above them.
AutomationLaneManagerDialog::AutomationLaneManagerDialog (AutomationManager* automationManager,
                                                          int index,
                                                          lumivard::VSTIntegrationManager* engine,
                                                          VSTAutomationBinding* binding,
                                                          double rate,
                                                          int block,
                                                          EngineLock engineLock)
    : withEngineLocked (std::move (engineLock)),
      automation (automationManager),
      trackIndex (index),
      trackId (juce::String (index)),
      pluginEngine (engine),
      parameterBinding (binding),
      sampleRate (rate),
      blockSize (block)
{
    titleLabel.setText ("Automation Lanes - Track " + juce::String (trackIndex + 1), juce::dontSendNotification);
    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    lanesHeading.setText ("Existing Lanes:", juce::dontSendNotification);
    lanesHeading.setFont (juce::Font (14.0f, juce::Font::bold));
    createHeading.setText ("Create New Lane:", juce::dontSendNotification);
    createHeading.setFont (juce::Font (14.0f, juce::Font::bold));

    // Dark text on the dialog's light grey.
    for (auto* label : { &titleLabel, &lanesHeading, &createHeading })
        label->setColour (juce::Label::textColourId, Palette::textOnLight);

    listModel = std::make_unique<LaneListModel> (this);
    laneList.setModel (listModel.get());
    laneList.setRowHeight (30);
    parameterBox.addListener (this);
    createButton.addListener (this);
    closeButton.addListener (this);

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &lanesHeading, &createHeading, &laneList, &parameterBox, &createButton, &closeButton })
        addAndMakeVisible (child);

    setSize (500, 400);
    setOpaque (false);
    refreshExistingLanes();
    refreshAvailableParameters();
}

AutomationLaneManagerDialog::~AutomationLaneManagerDialog()
{
    // Members are destroyed in reverse order of declaration, so listModel goes before laneList.
    // Without this line the list box would still point to a deleted model while it is being torn
    // down.
    laneList.setModel (nullptr);
    parameterBox.removeListener (this);
    createButton.removeListener (this);
    closeButton.removeListener (this);
}

void AutomationLaneManagerDialog::paint (juce::Graphics& g)
{
    g.fillAll (Palette::lightPanel);
    g.setColour (Palette::darkSurface);
    g.drawHorizontalLine (150, 0.0f, (float) getWidth());
    g.drawHorizontalLine (280, 0.0f, (float) getWidth());
}

void AutomationLaneManagerDialog::resized()
{
    // Slices are cut from the top down, so changing one height moves everything below it. At 500
    // by 400 the work area is 480 wide: the box gets 300 of the row and the create button the
    // remaining 180, each less a 5 pixel margin. The list is 100 high with rows of 30, so it
    // scrolls from the fourth lane on.
    auto area = getLocalBounds().reduced (10);
    titleLabel.setBounds (area.removeFromTop (30));
    area.removeFromTop (10);
    lanesHeading.setBounds (area.removeFromTop (25));
    area.removeFromTop (5);
    laneList.setBounds (area.removeFromTop (100));
    area.removeFromTop (10);
    createHeading.setBounds (area.removeFromTop (25));
    area.removeFromTop (5);
    auto row = area.removeFromTop (40);
    parameterBox.setBounds (row.removeFromLeft (300).reduced (5));
    createButton.setBounds (row.reduced (5));
    area.removeFromTop (20);
    closeButton.setBounds (area.removeFromTop (30).removeFromRight (100));
}

// Used by refreshExistingLanes for a lane whose own name is empty. The target types that this
// dialog cannot create share the plain name "Automation".
juce::String AutomationLaneManagerDialog::defaultNameFor (const AutomationLane& lane)
{
    switch (lane.targetType)
    {
        case AutomationTargetType::TrackVolume: return "Volume";
        case AutomationTargetType::TrackPan: return "Pan";
        case AutomationTargetType::PluginParameter: return "VST: " + lane.displayName;
        case AutomationTargetType::TrackMute:
        case AutomationTargetType::TrackSolo:
        case AutomationTargetType::TrackSend:
        case AutomationTargetType::MasterVolume:
        case AutomationTargetType::MasterPan:
        case AutomationTargetType::GlobalTempo:
        default: return "Automation";
    }
}

// Gives a lane the same text id that refreshAvailableParameters gives a target, so that the two
// can be compared as strings: parameter 7 of instance "abc" becomes "plugin:abc:param:7". Other
// target types return an empty string, which the caller leaves out. A change of format here must
// also be made there and in createLaneForSelectedParameter.
juce::String AutomationLaneManagerDialog::targetIdOf (const AutomationLane& lane)
{
    switch (lane.targetType)
    {
        case AutomationTargetType::TrackVolume: return "track:volume";
        case AutomationTargetType::TrackPan: return "track:pan";
        case AutomationTargetType::PluginParameter: return "plugin:" + lane.pluginInstanceId + ":param:" + juce::String (lane.parameterIndex);
        case AutomationTargetType::TrackMute:
        case AutomationTargetType::TrackSolo:
        case AutomationTargetType::TrackSend:
        case AutomationTargetType::MasterVolume:
        case AutomationTargetType::MasterPan:
        case AutomationTargetType::GlobalTempo:
        default: return {};
    }
}

void AutomationLaneManagerDialog::refreshExistingLanes()
{
    lanes.clear();

    if (automation == nullptr)
        return;

    // Values are copied out of each lane rather than keeping its pointer, so a row stays readable
    // after the manager deletes the lane. The point count is therefore a snapshot and changes only
    // with the next refresh.
    for (const auto* lane : automation->getLanesForTrack (trackId))
        lanes.add ({ lane->id, lane->displayName.isNotEmpty() ? lane->displayName : defaultNameFor (*lane), (int) lane->points.size() });

    // The list box asks the model for its row count here, so the array must be filled first. The
    // repaint covers the case where the count is unchanged but a name or a point count differs.
    laneList.updateContent();
    laneList.repaint();
}

void AutomationLaneManagerDialog::refreshAvailableParameters()
{
    // Cleared silently, so that comboBoxChanged does not run while the box and the two target
    // arrays disagree.
    parameterBox.clear (juce::dontSendNotification);
    targetNames.clear();
    targetIds.clear();

    juce::StringArray names { "Volume", "Pan" };
    juce::StringArray ids { "track:volume", "track:pan" };
    juce::StringArray existing;

    if (automation != nullptr)
        for (const auto* lane : automation->getLanesForTrack (trackId))
            if (const auto id = targetIdOf (*lane); id.isNotEmpty())
                existing.add (id);

    // Runs backwards because a removal shifts the later entries down. Both arrays lose the same
    // index and so stay parallel: with a volume lane present, i = 1 keeps "Pan", then i = 0
    // removes "Volume" and "track:volume".
    for (int i = ids.size(); --i >= 0;)
    {
        if (existing.contains (ids[i]))
        {
            names.remove (i);
            ids.remove (i);
        }
    }

    if (parameterBinding != nullptr && pluginEngine != nullptr)
    {
        log ("AUTOMATION DIALOG: Checking for VST parameters on track " + juce::String (trackIndex));
        // Both results are written by the lambda through references and read straight after it.
        // Whatever is passed as withEngineLocked must therefore run the work before it returns,
        // not post it for later.
        lumivard::SessionTrack* track = nullptr;
        juce::uint64 engineTrackId = 0;

        const auto engineWork = [&] {
            // The engine may be running inside the playback engine: prepare it only when the
            // device has not, so that a live engine is never re-prepared under the audio thread.
            if (! pluginEngine->isPrepared())
                pluginEngine->prepareToPlay (sampleRate, blockSize);

            track = pluginEngine->getTrack (trackIndex);

            if (track == nullptr)
            {
                track = pluginEngine->createTrack (trackIndex);

                if (track != nullptr)
                    log ("AUTOMATION DIALOG: Created track in VST system for track index " + juce::String (trackIndex));
            }

            if (track != nullptr)
            {
                log ("AUTOMATION DIALOG: Track found, clearing stale slots");
                // Slots are cleaned inside the same locked step that finds or creates the track,
                // and before its parameters are listed below.
                track->clearStaleSlots();
                engineTrackId = pluginEngine->getTrackIdForIndex (trackIndex);
            }
        };

        // A dialog built without a lock function runs the same work directly, with no locking of
        // its own.
        if (withEngineLocked)
            withEngineLocked (engineWork);
        else
            engineWork();

        if (track == nullptr)
        {
            log ("AUTOMATION DIALOG: Track not found in VST system for track index " + juce::String (trackIndex));
        }
        else
        {
            log ("AUTOMATION DIALOG: TrackId = " + juce::String (engineTrackId));

            // An id of 0 means that the engine has no usable id for this index. Volume and pan are
            // still offered in that case; only the plug-in parameters are left out.
            if (engineTrackId == 0)
            {
                log ("AUTOMATION DIALOG: TrackId is 0, cannot query VST parameters");
            }
            else
            {
                const auto parameters = parameterBinding->getAutomatableParameters (engineTrackId);
                log ("AUTOMATION DIALOG: Found " + juce::String ((int) parameters.size()) + " VST parameters");

                for (const auto& parameter : parameters)
                {
                    // A match needs both the plug-in instance and the parameter index. With two
                    // instances on the track, a lane for parameter 3 of one does not hide
                    // parameter 3 of the other.
                    bool hasLane = false;

                    if (automation != nullptr)
                        for (const auto* lane : automation->getLanesForTrack (trackId))
                            hasLane = hasLane || (lane->targetType == AutomationTargetType::PluginParameter && lane->pluginInstanceId == parameter.pluginInstanceId && lane->parameterIndex == parameter.parameterIndex);

                    if (hasLane)
                    {
                        log ("AUTOMATION DIALOG: Skipping VST parameter (already has lane): " + parameter.name);
                        continue;
                    }

                    const auto text = "VST: " + parameter.name;
                    names.add (text);
                    ids.add ("plugin:" + parameter.pluginInstanceId + ":param:" + juce::String (parameter.parameterIndex));
                    log ("AUTOMATION DIALOG: Added VST parameter: " + text);
                }
            }
        }
    }
    else
    {
        log ("AUTOMATION DIALOG: VST system not available (vstAutomationBinding=" + juce::String (parameterBinding != nullptr ? "yes" : "no")
             + ", vstIntegrationManager=" + juce::String (pluginEngine != nullptr ? "yes" : "no") + ")");
    }

    targetNames = names;
    targetIds = ids;

    // Item ids start at 1 because a combo box uses 0 for "nothing selected". Item n therefore
    // stands for targetIds[n - 1], a mapping that createLaneForSelectedParameter depends on.
    for (int i = 0; i < targetNames.size(); ++i)
        parameterBox.addItem (targetNames[i], i + 1);

    if (targetNames.isEmpty())
    {
        parameterBox.setSelectedId (0, juce::sendNotificationAsync);
        // Set directly because the selection change above is only reported later, through
        // comboBoxChanged. Until then the button would keep its previous state.
        createButton.setEnabled (false);
        log ("AUTOMATION DIALOG: No available parameters to create lanes for");
    }
    else
    {
        // The first free target is preselected, so after a creation the button can be pressed
        // again at once for the next target.
        parameterBox.setSelectedId (1, juce::sendNotificationAsync);
        createButton.setEnabled (true);
        log ("AUTOMATION DIALOG: Populated combo box with " + juce::String (targetNames.size()) + " available parameters");
    }
}

void AutomationLaneManagerDialog::comboBoxChanged (juce::ComboBox*)
{
    createButton.setEnabled (parameterBox.getSelectedId() > 0);
}

void AutomationLaneManagerDialog::buttonClicked (juce::Button* button)
{
    if (button == &createButton)
    {
        createLaneForSelectedParameter();
    }
    else if (button == &closeButton)
    {
        // Called whenever the close button is pressed, whether or not a lane has changed. It comes
        // before onClose, so the owner hears of the lanes first and the dialog's members are not
        // used once onClose has returned.
        if (onLanesChanged)
            onLanesChanged();

        if (onClose)
            onClose();
    }
}

void AutomationLaneManagerDialog::createLaneForSelectedParameter()
{
    const auto selected = parameterBox.getSelectedId();

    // Covers an empty selection, an id beyond the current targets and a missing manager, so the
    // subtraction below stays within targetIds.
    if (selected <= 0 || selected > targetIds.size() || automation == nullptr)
        return;

    // Tested before the id is parsed, so at the limit neither branch creates a lane and the user
    // is told why. The selection is left as it was and can be tried again after a deletion.
    if (automation->isFull())
    {
        confirmation.show (juce::MessageBoxIconType::WarningIcon, "Lane Not Created",
                           "The project holds " + juce::String (ProjectBounds::maxAutomationLanes) + " automation lanes, the most it may hold. Delete a lane to create another.",
                           { "OK" });
        return;
    }

    // A copy, since refreshAvailableParameters at the end replaces the array it comes from. On a
    // track without lanes, item 1 gives "track:volume".
    const auto parameterId = targetIds[selected - 1];

    if (parameterId.startsWith ("track:"))
    {
        // Has no initial value, so every path that reaches the creation call must set it. The
        // unknown case returns for that reason.
        AutomationTargetType type;
        juce::String suffix;

        if (parameterId == "track:volume")
        {
            type = AutomationTargetType::TrackVolume;
            suffix = " Volume";
        }
        else if (parameterId == "track:pan")
        {
            type = AutomationTargetType::TrackPan;
            suffix = " Pan";
        }
        else
        {
            return;
        }

        // The name counts tracks from 1 while trackId counts from 0: trackIndex 0 gives "Track 1
        // Volume" on track "0".
        const auto displayName = "Track " + juce::String (trackIndex + 1) + suffix;
        const auto laneId = automation->createLaneForTrack (trackId, type, displayName);
        log ("AUTOMATION: Created lane " + laneId + " for track " + trackId + " (trackIndex=" + juce::String (trackIndex) + ", displayName=" + displayName + ")");
    }
    else if (parameterId.startsWith ("plugin:"))
    {
        // "plugin:abc:param:7" splits into "plugin", "abc", "param" and "7". The size is tested
        // first, so that parts[3] is read only when it exists.
        const auto parts = juce::StringArray::fromTokens (parameterId, ":", "");

        if (parts.size() > 3 && parts[0] == "plugin" && parts[2] == "param")
        {
            const auto instanceId = parts[1];
            const auto index = parts[3].getIntValue();
            // The fallback, such as "Param 7", stays when the engine or the binding is missing,
            // the track id is 0 or no parameter matches. Otherwise the plain parameter name
            // replaces it, without the "VST: " prefix shown in the box.
            auto displayName = "Param " + juce::String (index);

            if (parameterBinding != nullptr && pluginEngine != nullptr)
                if (const auto engineTrackId = pluginEngine->getTrackIdForIndex (trackIndex); engineTrackId != 0)
                    for (const auto& parameter : parameterBinding->getAutomatableParameters (engineTrackId))
                        if (parameter.pluginInstanceId == instanceId && parameter.parameterIndex == index)
                            displayName = parameter.name;

            const auto laneId = automation->createLaneForPluginParam (trackId, instanceId, index, displayName);
            log ("AUTOMATION: Created plugin lane " + laneId);
        }
    }

    // The first refresh shows the new lane in the list, the second takes its target out of the box
    // so that it cannot be chosen twice.
    refreshExistingLanes();
    refreshAvailableParameters();
}

void AutomationLaneManagerDialog::deleteLane (const juce::String& laneId)
{
    if (automation == nullptr)
        return;

    // The answer arrives after this method has returned, when the dialog may be gone, hence the
    // weak reference. The lane id is captured by value because the caller passes a reference into
    // the lanes array, which a refresh empties.
    juce::WeakReference<AutomationLaneManagerDialog> weakThis (this);
    confirmation.show (juce::MessageBoxIconType::QuestionIcon,
                       "Delete Automation Lane",
                       "Are you sure you want to delete this automation lane?\n\nAll automation points will be lost.",
                       { "Delete", "Cancel" },
                       [weakThis, laneId] (int result) {
                           if (result != 1 || weakThis == nullptr || weakThis->automation == nullptr)
                               return;

                           // The refreshes run only when the manager reports a deletion. They also
                           // put the target of the deleted lane back in the box if it is one that
                           // can be offered.
                           if (weakThis->automation->deleteLane (laneId))
                           {
                               log ("AUTOMATION: Deleted lane " + laneId);
                               weakThis->refreshExistingLanes();
                               weakThis->refreshAvailableParameters();
                           }
                       });
}

//==============================================================================
int AutomationLaneManagerDialog::LaneListModel::getNumRows()
{
    return dialog != nullptr ? dialog->lanes.size() : 0;
}

void AutomationLaneManagerDialog::LaneListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box may ask for a row beyond the last one, so the index is checked before the array
    // is read.
    if (dialog == nullptr || row < 0 || row >= dialog->lanes.size())
        return;

    const auto& lane = dialog->lanes.getReference (row);
    g.fillAll (selected ? Palette::chosenRow : Palette::listBackground);
    g.setColour (Palette::textOnLight);
    g.setFont (14.0f);
    g.drawText (lane.displayName, 10, 0, width - 60, height, juce::Justification::centredLeft, true);
    g.setColour (Palette::neutralGrey);
    g.setFont (11.0f);
    // Only a count of 1 takes the singular: "0 points", "1 point", "2 points".
    g.drawText (juce::String (lane.pointCount) + " point" + (lane.pointCount == 1 ? "" : "s"), width - 120, 0, 110, height, juce::Justification::centredRight, false);
}

void AutomationLaneManagerDialog::LaneListModel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    // A double click is what starts a deletion; the row itself stays until the user confirms and
    // the list is refreshed.
    if (dialog != nullptr && row >= 0 && row < dialog->lanes.size())
        dialog->deleteLane (dialog->lanes.getReference (row).laneId);
}
} // namespace lumivard::automation
