/*
 * Declares a picker that shows effect names by category and hands the choice to its owner through
 * callbacks. The owner sets these after construction; the registry is borrowed and must outlive
 * the dialog.
 */
#pragma once

#include "audio/effects/PluginManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The effect picker: the registry's effect names, filtered by category. */
class PluginBrowserDialog : public juce::Component
{
public:
    /* A null registry is accepted and gives an empty list. */
    explicit PluginBrowserDialog (PluginManager* registry);
    ~PluginBrowserDialog() override;

    std::function<void (const juce::String&)> onPluginSelected;
    /* When set, it replaces the dialog's own closing of its window. */
    std::function<void()> onCancel;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::ComboBox& getCategoryBox() { return categoryBox; }
    juce::ListBox& getNameList() { return nameList; }
    juce::TextButton& getAddButton() { return addButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }
    const juce::StringArray& getShownNames() const { return shownNames; }

    class PluginListModel : public juce::ListBoxModel
    {
    public:
        explicit PluginListModel (PluginManager* pluginRegistry) : registry (pluginRegistry) {}

        int getNumRows() override { return names.size(); }
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;

        /* The rows on screen, a copy of shownNames that the dialog refreshes whenever the category
           changes. */
        juce::StringArray names;

    private:
        PluginManager* registry;
    };

private:
    void categoryChanged();
    void addClicked();
    void cancelClicked();

    PluginManager* registry;
    juce::Label titleLabel;
    juce::ComboBox categoryBox;
    juce::ListBox nameList;
    juce::TextButton addButton { "Add" }, cancelButton { "Cancel" };
    /* allNames keeps the unfiltered list, so returning to all categories needs no new registry
       query. */
    juce::StringArray allNames, shownNames;
    /* Declared after nameList and so destroyed first, which is why the destructor detaches it. */
    PluginListModel listModel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginBrowserDialog)
};
