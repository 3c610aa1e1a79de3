/*
 * Presents two payloads of one item as read-only text and reports the outcome through onResolved
 * or onCancel. setConflictData stores the payloads and calls updateUI, which fills the views and,
 * for the two automatic strategies, reports a result straight away; with manual resolution the
 * result comes from a button click. Because of that immediate answer, the callbacks have to be set
 * before setConflictData is called. Merging and formatting are static and use no dialog state.
 */
#include "ConflictResolutionDialog.h"

#include "core/Palette.h"

ConflictResolutionDialog::ConflictResolutionDialog()
{
    auto setUp = [this] (juce::Label& label, const juce::String& text, juce::Font font, juce::Justification justification) {
        label.setText (text, juce::dontSendNotification);
        label.setFont (font);
        label.setJustificationType (justification);
        addAndMakeVisible (label);
    };

    setUp (titleLabel, "Conflict Detected", juce::Font (18.0f, juce::Font::bold), juce::Justification::centred);
    setUp (descriptionLabel, "Multiple users have edited the same item. Please choose how to resolve this conflict.", juce::Font (12.0f),
           juce::Justification::centred);
    setUp (conflictInfoLabel, {}, juce::Font (11.0f), juce::Justification::centred);
    setUp (localLabel, "Your Version:", juce::Font (11.0f, juce::Font::bold), juce::Justification::centredLeft);
    setUp (remoteLabel, "Remote Version:", juce::Font (11.0f, juce::Font::bold), juce::Justification::centredLeft);

    for (auto* view : { &localDataView, &remoteDataView })
    {
        // Long lines wrap. The text is for reading only: the result is built from the stored
        // payloads, never from what these views show.
        view->setMultiLine (true, true);
        view->setReadOnly (true);
        view->setFont (juce::Font (10.0f));
        addAndMakeVisible (*view);
    }

    for (auto* button : { &useMineButton, &useRemoteButton, &autoMergeButton, &cancelButton })
    {
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    // Calls resized(), which lays out the children added above.
    setSize (dialogWidth, dialogHeight);
}

ConflictResolutionDialog::~ConflictResolutionDialog()
{
    for (auto* button : { &useMineButton, &useRemoteButton, &autoMergeButton, &cancelButton })
        button->removeListener (this);
}

void ConflictResolutionDialog::setConflictData (ConflictType type, const juce::String& item, const juce::String& local, const juce::String& remote,
                                                const juce::var& localPayload, const juce::var& remotePayload, ConflictResolutionStrategy strategyToUse)
{
    conflictType = type;
    itemId = item;
    localUser = local;
    remoteUser = remote;
    localData = localPayload;
    remoteData = remotePayload;
    strategy = strategyToUse;
    updateUI();
}

juce::String ConflictResolutionDialog::typeText (ConflictType type)
{
    switch (type)
    {
        case NoteEdit: return "Note Edit";
        case PatternEdit: return "Pattern Edit";
        case PlaylistNoteEdit: return "Playlist Note Edit";
        case ProjectSettings: return "Project Settings";
        // Reached only by a number cast to the enum from outside its four values; the info line
        // then shows an empty type.
        default: return {};
    }
}

// Each call under an automatic strategy reports again, so this is more than a repaint: call it
// once per conflict.
void ConflictResolutionDialog::updateUI()
{
    conflictInfoLabel.setText ("Item: " + itemId + " | Type: " + typeText (conflictType) + " | Your version vs " + remoteUser + "'s version",
                               juce::dontSendNotification);
    localDataView.setText (formatConflictData (localData), false);
    remoteDataView.setText (formatConflictData (remoteData), false);

    if (strategy == AutoMerge)
    {
        if (onResolved)
            onResolved (mergeConflictData (localData, remoteData));
    }
    else if (strategy == LastWriteWins)
    {
        // The dialog gets no time stamps, so here the remote version counts as the last write
        // without a comparison.
        if (onResolved)
            onResolved (remoteData);
    }
}

// Each click leads to at most one callback, and an unset callback makes the button do nothing. The
// dialog stays open either way.
void ConflictResolutionDialog::buttonClicked (juce::Button* button)
{
    if (button == &useMineButton)
    {
        if (onResolved)
            onResolved (localData);
    }
    else if (button == &useRemoteButton)
    {
        if (onResolved)
            onResolved (remoteData);
    }
    else if (button == &autoMergeButton)
    {
        if (onResolved)
            onResolved (mergeConflictData (localData, remoteData));
    }
    else if (button == &cancelButton)
    {
        if (onCancel)
            onCancel();
    }
}

// Merges one level deep: a nested object or array is taken whole from one side. Two objects are
// joined by property name, two arrays by the text of their elements, and any other pairing gives
// the remote value.
juce::var ConflictResolutionDialog::mergeConflictData (const juce::var& local, const juce::var& remote)
{
    // The isArray tests keep arrays out of this branch, so that they reach the union below.
    if (local.isObject() && ! local.isArray() && remote.isObject() && ! remote.isArray())
    {
        auto* merged = new juce::DynamicObject();
        auto* l = local.getDynamicObject();
        auto* r = remote.getDynamicObject();

        if (l != nullptr && r != nullptr)
        {
            for (const auto& p : l->getProperties())
                merged->setProperty (p.name, p.value);

            // Remote properties go in last and replace local ones of the same name: {pitch:60,
            // length:4} and {pitch:62} give {pitch:62, length:4}.
            for (const auto& p : r->getProperties())
                merged->setProperty (p.name, p.value);
        }

        return juce::var (merged);
    }

    if (const auto* l = local.getArray(); l != nullptr && remote.isArray())
    {
        juce::Array<juce::var> merged (*l);
        juce::StringArray texts;

        for (const auto& v : merged)
            texts.add (v.toString());

        // Local elements keep their order and new remote ones follow: [1, 2] and [2, 3, 3] give
        // [1, 2, 3]. Adding each text as it goes is what stops the second 3. Since only text is
        // compared, the number 1 and the string "1" count as equal.
        for (const auto& v : *remote.getArray())
        {
            if (texts.contains (v.toString()))
                continue;

            merged.add (v);
            texts.add (v.toString());
        }

        return juce::var (merged);
    }

    return remote;
}

juce::String ConflictResolutionDialog::formatConflictData (const juce::var& data)
{
    juce::String text;

    if (auto* object = data.getDynamicObject())
    {
        for (const auto& p : object->getProperties())
            text << p.name.toString() << ": " << p.value.toString() << "\n";

        return text;
    }

    if (const auto* array = data.getArray())
    {
        // Numbered from 1 for the reader: [5, 7] gives "Item 1: 5" and "Item 2: 7".
        for (int i = 0; i < array->size(); ++i)
            text << "Item " << (i + 1) << ": " << (*array)[i].toString() << "\n";

        return text;
    }

    return data.toString();
}

void ConflictResolutionDialog::paint (juce::Graphics& g)
{
    g.fillAll (Palette::dialogBackground);
    g.setColour (Palette::panelBorder);
    g.drawRect (getLocalBounds(), 2);
    g.setColour (Palette::panelBackground);
    g.drawLine (20.0f, 200.0f, (float) getWidth() - 20.0f, 200.0f, 1.0f);
}

void ConflictResolutionDialog::resized()
{
    auto area = getLocalBounds().reduced (20);

    titleLabel.setBounds (area.removeFromTop (30));
    area.removeFromTop (5);
    descriptionLabel.setBounds (area.removeFromTop (40));
    area.removeFromTop (5);
    conflictInfoLabel.setBounds (area.removeFromTop (25));
    area.removeFromTop (10);

    auto comparison = area.removeFromTop (180);
    // At the set width of 600 the area is 560 wide, so each side gets 270 with a gap of 20 between
    // them.
    auto left = comparison.removeFromLeft (juce::jmin (comparison.getWidth(), getWidth() / 2 - 30));
    localLabel.setBounds (left.removeFromTop (20));
    left.removeFromTop (5);
    localDataView.setBounds (left);
    comparison.removeFromLeft (20);
    remoteLabel.setBounds (comparison.removeFromTop (20));
    comparison.removeFromTop (5);
    remoteDataView.setBounds (comparison);

    area.removeFromTop (20);
    auto buttons = area.removeFromBottom (40);
    // Placed from the right edge inwards. The four buttons and three gaps take 550 of the 560
    // available, so a wider button or an added one needs a wider dialog.
    cancelButton.setBounds (buttons.removeFromRight (100));
    buttons.removeFromRight (10);
    autoMergeButton.setBounds (buttons.removeFromRight (120));
    buttons.removeFromRight (10);
    useRemoteButton.setBounds (buttons.removeFromRight (150));
    buttons.removeFromRight (10);
    useMineButton.setBounds (buttons.removeFromRight (150));
}
