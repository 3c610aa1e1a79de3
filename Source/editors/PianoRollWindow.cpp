/*
 * Hosts a piano roll editor in a desktop window and passes notes in and out of it. Notes enter
 * through loadSequence and leave through onSave when the window closes. An optional overlay
 * follows the size of the editor's viewport, for which the window listens only while an overlay
 * exists.
 */
#include "PianoRollWindow.h"

PianoRollWindow::PianoRollWindow (const juce::String& title,
                                  juce::Colour background,
                                  int windowButtons,
                                  std::function<void (PianoRollEditorComponent*)> onEditorReady)
    : juce::DocumentWindow (title, background, windowButtons, true)
{
    auto& editor = container.getEditor();
    editor.setup (5, PianoRollEditorComponent::defaultPixelsPerBar, PianoRollEditorComponent::defaultRowHeight);
    // A callable that does nothing, set before onEditorReady so that the owner can replace it
    // there.
    editor.onNotePreview = [] (int, int) {};

    if (onEditorReady)
        onEditorReady (&editor);

    setContentNonOwned (&container, false);
    setResizable (true, true);
    setUsingNativeTitleBar (true);
    setSize (defaultWidth, defaultHeight);
}

PianoRollWindow::~PianoRollWindow()
{
    // Detaches listener and overlay while the viewport still exists.
    setNoteGridOverlay (nullptr);
    clearContentComponent();
}

void PianoRollWindow::setNoteGridOverlay (std::unique_ptr<juce::Component> overlay)
{
    auto& viewport = container.getEditor().getNoteGridViewport();

    if (noteGridOverlay != nullptr)
    {
        // Must precede the move below, which deletes the old overlay.
        viewport.removeComponentListener (this);
        viewport.removeChildComponent (noteGridOverlay.get());
    }

    noteGridOverlay = std::move (overlay);

    if (noteGridOverlay == nullptr)
        return;

    noteGridOverlay->setInterceptsMouseClicks (false, false);
    viewport.addAndMakeVisible (*noteGridOverlay);
    noteGridOverlay->setBounds (viewport.getLocalBounds());
    viewport.addComponentListener (this);
}

void PianoRollWindow::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // A mere move leaves the local bounds as they were.
    if (wasResized && noteGridOverlay != nullptr)
        noteGridOverlay->setBounds (component.getLocalBounds());
}

void PianoRollWindow::loadSequence (const PRESequence& sequence)
{
    container.getEditor().loadSequence (sequence);
}

void PianoRollWindow::closeButtonPressed()
{
    // Without onSave the window just hides and the notes stay in the editor.
    if (onSave)
    {
        const auto notes = container.getEditor().getSequence();
        onSave (notes, PianoRollEditorComponent::calculateSequenceLength (notes));
    }

    setVisible (false);
}
