/*
 * Feeds small windows, each built to hold one known kind of unreadable text or none, through
 * checkTexts and compares the faults it returns with the expected one. A table of cases pairs a
 * name and a builder with a piece of the expected fault text, and a loop gives each builder a
 * fresh window. Stock JUCE labels, buttons and a list exercise the check's measuring of
 * components, while PaintedText and Window paint by hand so that glyphs, backgrounds and covering
 * shapes land on chosen pixels. Parents hold no ownership of their children here, so a separate
 * vector keeps the components alive until the check is done.
 */
#include "support/TextCheck.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
/** A component that paints one text where it is told, on what it is told. */
struct PaintedText : public juce::Component
{
    juce::String text = "Status: Accepted";
    // In the component's own coordinates and independent of its bounds, so a case can lay the text
    // out wider than the component that clips it.
    juce::Rectangle<int> area { 10, 10, 200, 20 };
    juce::Colour colour = juce::Colours::white, background = juce::Colour (0xff202020);
    bool ownIcon = false;

    void paint (juce::Graphics& g) override
    {
        // A transparent background skips the fill, which leaves whatever the parent painted
        // showing behind the text.
        if (! background.isTransparent())
            g.fillAll (background);

        // Painted after the background and before the text, by the same component, so the glyphs
        // lie on top of it. With the default area the ellipse spans x 10 to 50 and y 0 to 40,
        // under the first letters.
        if (ownIcon)
        {
            g.setColour (juce::Colours::orange.withAlpha (0.4f));
            g.fillEllipse (area.toFloat().withWidth (40.0f).expanded (0.0f, 10.0f));
        }

        g.setColour (colour);
        g.setFont (juce::Font (14.0f));
        // The last argument turns the ellipsis off, so a text that runs past the component is cut
        // by its clip instead of being shortened with dots.
        g.drawText (text, area, juce::Justification::centredLeft, false);
    }
};

// The parent for every case. Its paint runs before that of its children, so the icon, when a case
// sets one, ends up behind them; an empty rectangle paints no icon.
struct Window : public juce::Component
{
    Window() { setSize (300, 120); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff202020));

        if (! icon.isEmpty())
        {
            g.setColour (juce::Colours::orange);
            g.fillEllipse (icon.toFloat());
        }
    }

    juce::Rectangle<int> icon;
};

// Gives the list 20 rows, more than its height can show, so that the viewport has to cut one.
struct ListRows : public juce::ListBoxModel
{
    int getNumRows() override { return 20; }

    void paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool) override
    {
        g.fillAll (juce::Colour (0xff202020));
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (14.0f));
        g.drawText ("Row " + juce::String (row), 4, 0, w - 8, h, juce::Justification::centredLeft, true);
    }
};

// Matches a part of the reason, so cases can name a fault by a few words without repeating the
// whole message. One matching fault is enough, whatever else was found.
bool hasFault (const TextCheck& check, const juce::String& reason)
{
    for (const auto& f : check.faults)
        if (f.reason.contains (reason))
            return true;

    return false;
}
} // namespace

// The check itself: each window below has one known fault, or none; the check finds exactly it.
TEST (TextCheck, FindsEachKindOfIllegibleText)
{
    struct Case
    {
        const char* name;
        // Adds components to the window and moves their ownership into the vector, because
        // addAndMakeVisible with a reference leaves ownership with the caller.
        std::function<void (Window&, std::vector<std::unique_ptr<juce::Component>>&)> build;
        const char* expected; // empty: no fault
    };

    // The list box keeps only a pointer to its model, so the rows are declared outside the loop
    // and outlive every list built from them.
    ListRows rows;

    const Case cases[] = {
        { "a label with room", [] (Window& w, auto& keep) {
             auto label = std::make_unique<juce::Label> ("l", "Connected");
             label->setColour (juce::Label::textColourId, juce::Colours::white);
             label->setBounds (10, 10, 120, 24);
             w.addAndMakeVisible (*label);
             keep.push_back (std::move (label)); },
          "" },
        { "a label a little too narrow", [] (Window& w, auto& keep) {
             auto label = std::make_unique<juce::Label> ("l", "Collaborators: 12");
             label->setColour (juce::Label::textColourId, juce::Colours::white);
             // Just short of the room needed: a JUCE label first squeezes its font horizontally
             // and shortens the text only when that is not enough.
             label->setBounds (10, 10, 95, 24);
             w.addAndMakeVisible (*label);
             keep.push_back (std::move (label)); },
          "is squeezed" },
        { "a button far too narrow", [] (Window& w, auto& keep) {
             auto button = std::make_unique<juce::TextButton> ("Add Pattern");
             button->setBounds (10, 10, 46, 36);
             w.addAndMakeVisible (*button);
             keep.push_back (std::move (button)); },
          "is shortened" },
        { "a button whose text wraps inside a word", [] (Window& w, auto& keep) {
             auto button = std::make_unique<juce::TextButton> ("Create Snapshot");
             button->setBounds (10, 10, 50, 50);
             w.addAndMakeVisible (*button);
             keep.push_back (std::move (button)); },
          "inside a word" },
        { "white on light blue", [] (Window& w, auto& keep) {
             auto label = std::make_unique<juce::Label> ("l", "Owner");
             label->setColour (juce::Label::textColourId, juce::Colours::white);
             // White on this blue reaches only about 1.5:1.
             label->setColour (juce::Label::backgroundColourId, juce::Colour (0xffadd8e6));
             label->setBounds (10, 10, 120, 24);
             w.addAndMakeVisible (*label);
             keep.push_back (std::move (label)); },
          "contrast" },
        { "dark green on near black", [] (Window& w, auto& keep) {
             auto text = std::make_unique<PaintedText>();
             // About 3.2:1 on the dark background. That would pass the 3:1 limit for large text,
             // so this case also shows that 14 point text is held to 4.5:1.
             text->colour = juce::Colour (0xff008000);
             text->setBounds (w.getLocalBounds());
             w.addAndMakeVisible (*text);
             keep.push_back (std::move (text)); },
          "contrast" },
        { "a faint grey", [] (Window& w, auto& keep) {
             auto text = std::make_unique<PaintedText>();
             // At 30% alpha the white blends with the background to a grey near 0xff636363, about
             // 2.7:1. The contrast has to be taken from the blended colour, since opaque white
             // would pass easily.
             text->colour = juce::Colours::white.withAlpha (0.3f);
             text->setBounds (w.getLocalBounds());
             w.addAndMakeVisible (*text);
             keep.push_back (std::move (text)); },
          "contrast" },
        { "a text past its component's edge", [] (Window& w, auto& keep) {
             auto text = std::make_unique<PaintedText>();
             // The area ends at x 410 but the component at 150, so the text is laid out in full
             // and then cut by the component's clip.
             text->area = { 10, 10, 400, 20 };
             text->text = "A status that goes on past the edge of the bar";
             text->setBounds (0, 0, 150, 40);
             w.addAndMakeVisible (*text);
             keep.push_back (std::move (text)); },
          "cut off" },
        { "a text under a sibling painted after it", [] (Window& w, auto& keep) {
             auto text = std::make_unique<PaintedText>();
             text->setBounds (w.getLocalBounds());
             w.addAndMakeVisible (*text);
             auto cover = std::make_unique<PaintedText>();
             cover->text = {};
             cover->background = juce::Colours::steelblue;
             // Added second, so it is painted in front. It spans x 10 to 70 and hides the start of
             // the text, which begins at x 10, while the rest stays visible.
             cover->setBounds (10, 5, 60, 30);
             w.addAndMakeVisible (*cover);
             keep.push_back (std::move (text));
             keep.push_back (std::move (cover)); },
          "covered" },
        { "a text over its parent's icon", [] (Window& w, auto& keep) {
             auto text = std::make_unique<PaintedText>();
             text->background = juce::Colours::transparentBlack;
             text->setBounds (w.getLocalBounds());
             // The icon reaches x 40 and the text starts at x 10, so the first letters straddle
             // its edge. Unlike in the next case, the shape belongs to another component than the
             // text.
             w.icon = { 0, 0, 40, 40 };
             w.addAndMakeVisible (*text);
             keep.push_back (std::move (text)); },
          "drawn over" },
        { "a text over its own faint icon, by design", [] (Window& w, auto& keep) {
             auto text = std::make_unique<PaintedText>();
             // White on the 40% orange over the dark background still has about 6.7:1, so neither
             // the contrast nor the icon counts as a fault.
             text->ownIcon = true;
             text->setBounds (w.getLocalBounds());
             w.addAndMakeVisible (*text);
             keep.push_back (std::move (text)); },
          "" },
        { "a text wholly under a panel", [] (Window& w, auto& keep) {
             auto text = std::make_unique<PaintedText>();
             text->setBounds (w.getLocalBounds());
             w.addAndMakeVisible (*text);
             auto cover = std::make_unique<PaintedText>();
             cover->text = {};
             cover->background = juce::Colours::steelblue;
             // Covers the whole window, so no part of the text is left showing. That is taken as a
             // hidden page, not as a fault, in contrast to the partly covered text above.
             cover->setBounds (w.getLocalBounds());
             w.addAndMakeVisible (*cover);
             keep.push_back (std::move (text));
             keep.push_back (std::move (cover)); },
          "" },
        { "a disabled button, dimmed on purpose", [] (Window& w, auto& keep) {
             auto button = std::make_unique<juce::TextButton> ("Restore");
             button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff606060));
             // JUCE's look and feel draws the text of a disabled button fainter, which the
             // contrast rule exempts.
             button->setEnabled (false);
             button->setBounds (10, 10, 120, 30);
             w.addAndMakeVisible (*button);
             keep.push_back (std::move (button)); },
          "" },
        { "a list scrolled with a row half shown", [&rows] (Window& w, auto& keep) {
             auto list = std::make_unique<juce::ListBox> ("list", &rows);
             list->setRowHeight (24);
             // Four rows of 24 fill 96 of the 110 pixels, so the fifth shows only its top 14 and
             // its text is cut by the viewport.
             list->setBounds (0, 0, 300, 110);
             w.addAndMakeVisible (*list);
             keep.push_back (std::move (list)); },
          "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Window window;
        std::vector<std::unique_ptr<juce::Component>> keep;
        c.build (window, keep);
        const auto check = checkTexts (window);

        if (juce::String (c.expected).isEmpty())
            EXPECT_TRUE (check.passed()) << check.describe();
        else
            EXPECT_TRUE (hasFault (check, c.expected)) << "found only:" << check.describe();

        // Detaches the children while both sides are alive. The vector, declared after the window,
        // is then destroyed before it and frees them.
        window.removeAllChildren();
    }
}
