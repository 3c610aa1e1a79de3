#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The sample browser's tree: nothing can be dropped onto it. */
class CustomTreeView : public juce::TreeView
{
public:
    CustomTreeView() = default;

    void mouseDown (const juce::MouseEvent&) override;
    bool isInterestedInDragSource (const SourceDetails&) override { return false; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomTreeView)
};
