/*
 * Operates the chain window, the effect picker and the effect windows through their real buttons,
 * lists and sliders, and checks the outcome in the chain itself. The fixture owns the registry and
 * the chain that the windows point to, and counts the window's change and close callbacks. Calling
 * onClick directly makes a button act at once, but some windows go away later through the message
 * loop, so those checks pump messages until the window is gone. The change count separates edits
 * of the chain's make-up, which are reported, from parameter changes, which are not.
 */
#include "audio/effects/ui/PluginBrowserDialog.h"
#include "audio/effects/ui/PluginChainManagerDialog.h"
#include "audio/effects/ui/PluginSlider.h"
#include "audio/effects/ui/PluginWindow.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
juce::StringArray namesOf (const PluginChain& chain)
{
    juce::StringArray names;
    for (int i = 0; i < chain.getNumPlugins(); ++i)
        names.add (chain.getPlugin (i)->getPluginName());
    return names;
}

// GoogleTest builds a new fixture for each test, so the counters start at 0 and the chain empty.
// Dialogs are local to the tests and therefore go before the chain and registry they point to.
struct ChainWindowFixture : public ::testing::Test
{
    PluginManager registry;
    PluginChain chain;
    int changes = 0, closes = 0;

    // Effects are put straight into the chain before the callbacks are set, so this setup never
    // adds to `changes`. Track index 0 is what the title shows as "Track 1".
    std::unique_ptr<PluginChainManagerDialog> makeDialog (std::initializer_list<const char*> effects)
    {
        for (auto* name : effects)
            chain.addPlugin (name, &registry);

        auto dialog = std::make_unique<PluginChainManagerDialog> (0, &chain, &registry, 48000.0, 256);
        dialog->onChainChanged = [this] { ++changes; };
        dialog->onClose = [this] { ++closes; };
        return dialog;
    }
};
} // namespace

TEST_F (ChainWindowFixture, TitleListAndPainting)
{
    auto dialog = makeDialog ({});
    EXPECT_EQ (dialog->getTitleText(), "Track 1 - Plugin Chain");
    EXPECT_EQ (dialog->getList().getModel()->getNumRows(), 0);

    chain.addPlugin ("Reverb", &registry);
    // The chain was changed behind the window's back, so the list must be told to count its rows
    // again before the picture is taken.
    dialog->getList().updateContent();
    auto image = dialog->createComponentSnapshot (dialog->getLocalBounds());
    EXPECT_EQ (image.getWidth(), 500);
    EXPECT_EQ (image.getHeight(), 400);
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::lightgrey);
    juce::PNGImageFormat png;
    juce::FileOutputStream out (lumivard::test::artefactsFolder().getChildFile ("effect-chain-window.png"));
    if (out.openedOk())
    {
        // A JUCE file stream opens an existing file at its end, so without going back and
        // truncating, a second run would append its picture to the old one.
        out.setPosition (0);
        out.truncate();
        png.writeImageToStream (image, out);
    }
}

TEST_F (ChainWindowFixture, MoveUpAndDownFollowTheSelection)
{
    struct Case
    {
        PluginChainManagerDialog::Button button;
        int selected;
        juce::StringArray after;
        // The row selected after the click; -2 means that the test makes no claim about it, as
        // after a removal.
        int selectedAfter;
        int changes;
    };

    // The selection goes with the moved effect: Delay at row 1 moved up is selected at row 0, so
    // repeated clicks keep moving it. Moves past either end, and a removal with nothing selected,
    // leave the chain alone and report no change.
    const Case cases[] = {
        { PluginChainManagerDialog::Button::moveUp, 1, { "Delay", "Gain", "Reverb" }, 0, 1 },
        { PluginChainManagerDialog::Button::moveDown, 1, { "Gain", "Reverb", "Delay" }, 2, 1 },
        { PluginChainManagerDialog::Button::moveUp, 0, { "Gain", "Delay", "Reverb" }, 0, 0 },
        { PluginChainManagerDialog::Button::moveDown, 2, { "Gain", "Delay", "Reverb" }, 2, 0 },
        { PluginChainManagerDialog::Button::remove, 1, { "Gain", "Reverb" }, -2, 1 },
        { PluginChainManagerDialog::Button::remove, -1, { "Gain", "Delay", "Reverb" }, -2, 0 },
    };

    for (auto& c : cases)
    {
        // The fixture is shared by all cases of the loop, so chain and counter are put back by
        // hand; the previous dialog is already gone at this point.
        chain.clear();
        changes = 0;
        auto dialog = makeDialog ({ "Gain", "Delay", "Reverb" });
        dialog->getList().selectRow (c.selected);
        dialog->getButton (c.button).onClick();

        EXPECT_EQ (namesOf (chain), c.after);
        if (c.selectedAfter != -2)
        {
            EXPECT_EQ (dialog->getList().getSelectedRow(), c.selectedAfter);
        }
        EXPECT_EQ (changes, c.changes);
    }
}

TEST_F (ChainWindowFixture, AddPluginThroughThePicker)
{
    auto dialog = makeDialog ({ "Gain" });
    dialog->getButton (PluginChainManagerDialog::Button::add).onClick();
    auto* picker = dialog->getPicker();
    ASSERT_NE (picker, nullptr);

    EXPECT_EQ (picker->getShownNames(), juce::StringArray ("Compressor", "Delay", "Gain", "Low Pass Filter", "Reverb"));
    // The synchronous notification makes the list filter itself before the next line reads it. Ids
    // 3 and 4 choose categories with no effect in them, id 2 the one that holds all five.
    picker->getCategoryBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_TRUE (picker->getShownNames().isEmpty());
    picker->getCategoryBox().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_TRUE (picker->getShownNames().isEmpty());
    picker->getCategoryBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (picker->getShownNames().size(), 5);

    // Nothing selected: the picker stays open.
    picker->getAddButton().onClick();
    EXPECT_NE (dialog->getPickerWindow(), nullptr);
    EXPECT_EQ (changes, 0);

    // Row 1 of the alphabetical list is Delay, which is then appended after the Gain already in
    // the chain.
    picker->getNameList().selectRow (1);
    picker->getAddButton().onClick();
    EXPECT_EQ (namesOf (chain), juce::StringArray ("Gain", "Delay"));
    EXPECT_EQ (chain.getPlugin (1)->getSampleRate(), 48000.0) << "prepared at the window's rate";
    EXPECT_EQ (changes, 1);
    // The effect is added at once, but the picker's window is only deleted once the message loop
    // has run.
    EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return dialog->getPickerWindow() == nullptr; }));

    dialog->getButton (PluginChainManagerDialog::Button::add).onClick();
    ASSERT_NE (dialog->getPicker(), nullptr);
    dialog->getPicker()->getCancelButton().onClick();
    EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return dialog->getPickerWindow() == nullptr; }));
    // Cancelling adds nothing and reports nothing, so both counts are those left by the first
    // picker.
    EXPECT_EQ (chain.getNumPlugins(), 2);
    EXPECT_EQ (changes, 1);
}

TEST_F (ChainWindowFixture, PickerRowsShowManufacturerAndCategory)
{
    PluginBrowserDialog picker (&registry);
    // A separate model, so that a row can be painted into an image without a list box; it takes
    // its names from the picker to have a valid row 0.
    PluginBrowserDialog::PluginListModel model (&registry);
    model.names = picker.getShownNames();

    juce::Image row (juce::Image::RGB, 400, 35, true);
    juce::Graphics g (row);
    model.paintListBoxItem (0, g, 400, 35, false);

    // The right-hand text is drawn in grey over the white row.
    bool greyFound = false;
    // Searches only the right part of the 400 pixel row, away from the effect's name on the left,
    // and stops at the first pixel that is not white.
    for (int x = 210; x < 390 && ! greyFound; ++x)
        for (int y = 0; y < 35 && ! greyFound; ++y)
            greyFound = row.getPixelAt (x, y) != juce::Colours::white;
    EXPECT_TRUE (greyFound);
}

TEST_F (ChainWindowFixture, EffectWindowLaysOutOneSliderPerParameter)
{
    struct Case
    {
        const char* effect;
        int sliders;
    };

    // An odd count and a single slider, the two cases where the last row is only half filled.
    for (auto c : { Case { "Compressor", 5 }, Case { "Gain", 1 } })
    {
        chain.clear();
        chain.addPlugin (c.effect, &registry);
        // Local to the loop body, so the window is destroyed before the next pass clears the chain
        // and with it the effect being shown.
        PluginWindow window (chain.getPlugin (0));
        auto* content = window.getWindowContent();
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (content->getNameText(), c.effect);
        EXPECT_EQ (content->getInfoText(), "Lumivard - 1.0.0 - Effect");

        auto* panel = content->getEditorPanel();
        ASSERT_EQ (panel->getNumControls(), c.sliders);
        const auto halfWidth = panel->getWidth() / 2;

        for (int i = 0; i < c.sliders; ++i)
        {
            auto bounds = panel->getControl (i)->getBounds();
            // Even indexes belong in the left column and odd ones in the right, so the sliders
            // fill the panel row by row.
            EXPECT_EQ (bounds.getX() < halfWidth, i % 2 == 0) << c.effect << " " << i;
            EXPECT_EQ (bounds.getWidth(), halfWidth - 10);
        }

        std::set<int> rows;
        for (int i = 0; i < c.sliders; ++i)
            rows.insert (panel->getControl (i)->getY());
        // Distinct y positions are the rows: five sliders need (5 + 1) / 2 = 3, one slider needs
        // (1 + 1) / 2 = 1.
        EXPECT_EQ ((int) rows.size(), (c.sliders + 1) / 2) << c.effect;
    }
}

TEST_F (ChainWindowFixture, SlidersSetTheParameterWithoutMarkingTheChain)
{
    auto dialog = makeDialog ({ "Delay" });
    dialog->getList().selectRow (0);
    dialog->getButton (PluginChainManagerDialog::Button::open).onClick();
    ASSERT_EQ (dialog->getNumEffectWindows(), 1);

    auto* window = dialog->getEffectWindow (0);
    EXPECT_TRUE (window->isShowing());
    auto* slider = dynamic_cast<PluginSlider*> (window->getWindowContent()->getEditorPanel()->getControl (0));
    ASSERT_NE (slider, nullptr);
    EXPECT_EQ (slider->getNameText(), "Delay Time");

    // Goes through the slider's own callback, as a drag would. Half of the range is 1000 ms, and
    // the change count stays at 0 because only the parameter changed.
    slider->setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (chain.getPlugin (0)->getPlugin()->getParameter (0), 0.5f);
    EXPECT_EQ (slider->getValueText(), "1000.0 ms");
    EXPECT_EQ (changes, 0);

    // The other direction: a value set on the effect itself reaches the slider when the window is
    // asked to update its controls.
    chain.getPlugin (0)->getPlugin()->setParameter (0, 0.25f);
    window->updateControls();
    EXPECT_DOUBLE_EQ (slider->getValue(), 0.25);

    // The effect window's own Close ends it; its modal callback deletes it exactly once.
    window->getWindowContent()->getCloseButton().onClick();
    EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return dialog->getNumEffectWindows() == 0; }));
}

TEST_F (ChainWindowFixture, CloseEndsEffectWindowsAndCallsOnCloseOnce)
{
    auto dialog = makeDialog ({ "Gain", "Reverb" });
    dialog->getList().selectRow (1);
    dialog->getButton (PluginChainManagerDialog::Button::open).onClick();
    ASSERT_EQ (dialog->getNumEffectWindows(), 1);

    dialog->getButton (PluginChainManagerDialog::Button::close).onClick();
    // Checked before any message is pumped: closing the chain window has to end its effect windows
    // itself, not leave them to a later callback.
    EXPECT_EQ (dialog->getNumEffectWindows(), 0);
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (changes, 0);
    // Gives outstanding modal callbacks time to run, so that a window still modal after its
    // owner's close would be noticed.
    lumivard::test::pumpMessages (50);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}
