#pragma once

#include "PluginWindow.h"
#include "audio/effects/PluginChain.h"
#include "audio/effects/PluginManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class PluginBrowserDialog;

/** The content of a track's effect chain window: the effects in order and the buttons that add,
    remove, reorder and open them. */
class PluginChainManagerDialog : public juce::Component
{
public:
    PluginChainManagerDialog (int trackIndex, PluginChain* chain, PluginManager* registry, double sampleRate, int blockSize);
    ~PluginChainManagerDialog() override;

    /** After every change of the chain's content or order made here. */
    std::function<void()> onChainChanged;
    /** "Close", after the effect windows are gone; the owner closes the window. */
    std::function<void()> onClose;

    void paint (juce::Graphics&) override;
    void resized() override;

    enum class Button
    {
        add,
        remove,
        moveUp,
        moveDown,
        open,
        close
    };

    juce::TextButton& getButton (Button);
    juce::ListBox& getList() { return effectList; }
    juce::String getTitleText() const { return titleLabel.getText(); }
    int getNumEffectWindows() const { return (int) effectWindows.size(); }
    PluginWindow* getEffectWindow (int index) const;

    /** The picker window that "Add Plugin" opened, while it is open. */
    juce::DialogWindow* getPickerWindow() const { return pickerWindow.getComponent(); }
    PluginBrowserDialog* getPicker() const;

    class PluginListModel : public juce::ListBoxModel
    {
    public:
        explicit PluginListModel (PluginChain* chainToList) : chain (chainToList) {}

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;

    private:
        PluginChain* chain;
    };

private:
    void addPlugin();
    void removeSelected();
    void moveSelected (int direction);
    void openSelected();
    void closeClicked();
    void chainEdited();

    int trackIndex;
    PluginChain* chain;
    PluginManager* registry;
    double sampleRate;
    int blockSize;
    juce::Label titleLabel;
    juce::ListBox effectList;
    juce::TextButton addButton { "Add Plugin" }, removeButton { "Remove" }, moveUpButton { "Move Up" },
        moveDownButton { "Move Down" }, openButton { "Open Plugin" }, closeButton { "Close" };
    std::vector<std::unique_ptr<PluginWindow>> effectWindows;
    PluginListModel listModel;
    juce::Component::SafePointer<juce::DialogWindow> pickerWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginChainManagerDialog)
};
