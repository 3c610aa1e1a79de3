#pragma once

#include "SessionAudioEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace lumivard
{
class VSTIntegrationManager;
class MultiplayerSession;
class PluginHost;
class GuardedPluginParameters;

/** The window content in which a user edits one mixer track's chain of hosted VST3 plug-ins: pick
    an installed plug-in and append it, remove, reorder and bypass slots, open a plug-in's editor,
    rescan and manage plug-in folders. Every structural edit is applied locally at once and handed
    to onShareMessage as a "plugin" message for the other members. Message thread.

    Every editor window of a plug-in is closed before that plug-in leaves the engine, whoever removes
    it (this window, a peer, a project load). */
class VSTPluginChainDialog : public juce::Component, private juce::Timer, private SessionAudioEngine::PluginRemovalListener
{
public:
    using AlertFunction = std::function<void (juce::MessageBoxIconType, const juce::String& title, const juce::String& message)>;

    VSTPluginChainDialog (int trackIndex, VSTIntegrationManager* manager, double sampleRate, int blockSize);
    ~VSTPluginChainDialog() override;

    std::function<void()> onChainChanged;
    std::function<void (const juce::var& message)> onShareMessage;
    std::function<bool()> isSocketConnected;
    std::function<void()> onClose; // the workspace's way to close the window hosting this dialog

    /** Where message boxes go (asynchronous alert windows unless replaced). */
    AlertFunction showAlert;

    using juce::Timer::startTimerHz;

    void paint (juce::Graphics&) override;
    void resized() override;

    void refreshPluginList();
    void refreshSlotList();
    void rebuildSessionTrack();
    void refreshConnectionStatus();

    /** Appends the selected plug-in. Its creation finishes on a later turn of the message loop;
        then it joins the chain, the "add" message goes out and onChainChanged is called. */
    void addPlugin();
    void removePlugin();
    void movePluginUp();
    void movePluginDown();
    void toggleBypass();
    void rescanPlugins();
    void addCustomPluginPath();
    void manageCustomPaths();
    /** Opens the selected slot's plug-in editor. One that cannot be opened (hasEditor or its creation
        throws, no editor comes, or one without a size) is reported, and the plug-in's parameters
        open in a generic editor instead where one can be built, each value set there reaching the
        plug-in behind the slot's guard (GuardedPluginParameters). */
    void openPluginEditor();
    void closeAllEditorWindows();

    /** A plug-in editor (its own, or the generic one of its parameters) in a window of its own; the
        window owns the editor. */
    class VSTPluginEditorWindow : public juce::DialogWindow
    {
    public:
        /** parametersShown: what a generic editor shows in place of the plug-in's own (null
            with the plug-in's own editor). */
        VSTPluginEditorWindow (juce::AudioPluginInstance* instance,
                               std::unique_ptr<juce::AudioProcessorEditor> editor,
                               std::unique_ptr<GuardedPluginParameters> parametersShown,
                               int trackIndex,
                               unsigned long slotIndex);
        ~VSTPluginEditorWindow() override;

        void closeButtonPressed() override;

        juce::AudioProcessor* getPlugin() const noexcept { return plugin; }
        int getTrackIndex() const noexcept { return trackIndex; }
        juce::uint64 getSlotIndex() const noexcept { return slotIndex; }

    private:
        juce::AudioProcessor* plugin;
        std::unique_ptr<GuardedPluginParameters> parameters;
        int trackIndex;
        juce::uint64 slotIndex;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VSTPluginEditorWindow)
    };

    /** The text of a row of the slot list; empty outside the chain. */
    juce::String getSlotText (int row) const;

    int getTrackIndex() const { return trackIndex; }
    juce::String getConnectionText() const { return socketLabel.getText(); }
    juce::String getCountText() const { return countLabel.getText(); }
    juce::String getTitleText() const { return titleLabel.getText(); }
    juce::ComboBox& getPluginSelector() noexcept { return pluginSelector; }
    juce::ListBox& getSlotList() noexcept { return slotList; }
    size_t getNumEditorWindows() const noexcept { return editorWindows.size(); }
    VSTPluginEditorWindow* getEditorWindow (size_t index) const { return index < editorWindows.size() ? editorWindows[index].get() : nullptr; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

private:
    class SlotListModel : public juce::ListBoxModel
    {
    public:
        explicit SlotListModel (VSTPluginChainDialog& owner) : dialog (owner) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void selectedRowsChanged (int) override {}

    private:
        VSTPluginChainDialog& dialog;
    };

    void timerCallback() override;
    void pluginAboutToBeRemoved (juce::AudioProcessor& plugin) override;
    void pluginCreated (const juce::String& identifier, std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error);

    SessionTrack* currentTrack() const;
    PluginHost* host() const;
    void alert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message);
    void share (const juce::var& message);
    void afterEdit();
    void removeEditorWindow (VSTPluginEditorWindow* window);

    int trackIndex;
    VSTIntegrationManager* manager;
    juce::WeakReference<SessionAudioEngine> engine;
    MultiplayerSession* multiplayer = nullptr;
    PluginHost* pluginHost = nullptr;
    double sampleRate;
    int blockSize;

    juce::Label titleLabel;
    juce::ListBox slotList;
    juce::TextButton addButton { "Add" }, removeButton { "Remove" }, moveUpButton { "Move Up" }, moveDownButton { "Move Down" },
        bypassButton { "Toggle Bypass" }, rescanButton { "Rescan VST3" }, customPathButton { "Add Custom Path" }, managePathsButton { "Manage Paths" },
        editorButton { "Open Editor" };
    juce::ComboBox pluginSelector;
    juce::Label socketLabel, countLabel;
    std::unique_ptr<juce::FileChooser> folderChooser;
    SlotListModel slotListModel { *this };
    std::vector<std::unique_ptr<VSTPluginEditorWindow>> editorWindows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VSTPluginChainDialog)
};
} // namespace lumivard
