#include "PianoRollWindow.h"

PianoRollWindow::PianoRollWindow (const juce::String& title,
                                  juce::Colour background,
                                  int windowButtons,
                                  std::function<void (PianoRollEditorComponent*)> onEditorReady)
    : juce::DocumentWindow (title, background, windowButtons, true)
{
    auto& editor = container.getEditor();
    editor.setup (5, PianoRollEditorComponent::defaultPixelsPerBar, PianoRollEditorComponent::defaultRowHeight);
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
    clearContentComponent();
}

void PianoRollWindow::loadSequence (const PRESequence& sequence)
{
    container.getEditor().loadSequence (sequence);
}

void PianoRollWindow::closeButtonPressed()
{
    if (onSave)
    {
        const auto notes = container.getEditor().getSequence();
        onSave (notes, PianoRollEditorComponent::calculateSequenceLength (notes));
    }

    setVisible (false);
}
