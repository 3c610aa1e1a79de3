/*
 * Finds texts in a window that a user could not read properly. The window is painted once through
 * a renderer that notes each visible glyph with its place, clip and colours, while labels and
 * buttons are also laid out a second time to see what fitting does to their text. checkTexts()
 * then joins the glyphs into runs of one line and one component and tests each run for clipping,
 * squeezing, busy ground, later covering and contrast. Glyph positions are all brought into the
 * pixels of the window image, also inside transparency layers, so that they can be compared with
 * it.
 */
#include "TextCheck.h"

#include "PaintedImage.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

namespace lumivard::test
{
namespace
{
    // The smaller value applies to a run only when each of its glyphs passes isLarge().
    constexpr double normalContrast = 4.5, largeContrast = 3.0;
    constexpr float largeTextHeight = 24.0f, largeBoldTextHeight = 18.5f;
    // Pixels by which ink or a laid out text may pass its bounds before it counts, which absorbs
    // rounding.
    constexpr float clipTolerance = 1.0f;
    constexpr float narrowestDesignedFont = 0.79f;
    constexpr double clearlyDifferent = 1.5; // a contrast ratio that is not anti-aliasing or a gradient
    // Compared with "more than": of 100 pixels, 20 unlike ones are still calm and 21 are busy.
    constexpr double busyShare = 0.2;        // the part of an area that must differ to count

    // Tries the component's name, then its ID, then its class, so that a message has something to
    // point at even for a component nobody named.
    juce::String nameOf (const juce::Component& c)
    {
        if (c.getName().isNotEmpty())
            return c.getName();

        if (c.getComponentID().isNotEmpty())
            return c.getComponentID();

        int status = 0;
        // The demangled name is allocated with malloc, so it has to be released with free and not
        // with delete.
        std::unique_ptr<char, void (*) (void*)> name (abi::__cxa_demangle (typeid (c).name(), nullptr, nullptr, &status), std::free);
        return status == 0 && name != nullptr ? juce::String (name.get()) : juce::String (typeid (c).name());
    }

    // Walks up from the component and puts each parent in front, which gives "window > panel >
    // button". The walk ends at the window, so parents beyond it stay out of the messages.
    juce::String pathOf (const juce::Component& c, const juce::Component& window)
    {
        juce::StringArray names;

        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        {
            names.insert (0, nameOf (*p));

            if (p == &window)
                break;
        }

        return names.joinIntoString (" > ");
    }

    bool isShownWithin (const juce::Component& c, const juce::Component& window)
    {
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        {
            // Tested before visibility and size, so the window itself counts as shown even when it
            // is not on the screen. A component that does not lie below the window ends at the
            // last return.
            if (p == &window)
                return true;

            if (! p->isVisible() || p->getWidth() <= 0 || p->getHeight() <= 0)
                return false;
        }

        return false;
    }

    // Looks strictly between the two: neither the component nor the window counts as a viewport
    // here.
    bool hasViewportAbove (const juce::Component& c, const juce::Component& window)
    {
        for (auto* p = c.getParentComponent(); p != nullptr && p != &window; p = p->getParentComponent())
            if (dynamic_cast<const juce::Viewport*> (p) != nullptr)
                return true;

        return false;
    }

    juce::Colour mostCommon (const std::vector<juce::Colour>& colours)
    {
        std::map<juce::uint32, int> counts;
        juce::uint32 best = 0;
        int bestCount = 0;

        for (auto c : colours)
            if (auto n = ++counts[c.getARGB()]; n > bestCount)
                best = c.getARGB(), bestCount = n;

        return juce::Colour (best);
    }

    // The part of the colours that stands out clearly from the reference: 25 of 100 pixels give
    // 0.25. No pixels count as nothing unlike, which also avoids dividing by zero.
    double shareUnlike (const std::vector<juce::Colour>& colours, juce::Colour reference)
    {
        if (colours.empty())
            return 0.0;

        int unlike = 0;

        for (auto c : colours)
            if (contrastRatio (c, reference) >= clearlyDifferent)
                ++unlike;

        return (double) unlike / (double) colours.size();
    }

    /** A glyph as the renderer drew it, in the window image's pixels. */
    struct Glyph
    {
        // Bounds of the outline at its full size, before any clipping, so that comparing them with
        // the clip shows what is cut off.
        juce::Rectangle<float> ink;
        // The area is the part of the ink that lies within both the clip and the image; it is
        // empty for a glyph scrolled out of view.
        juce::Rectangle<int> clip, area;
        float baseline = 0, height = 0, horizontalScale = 1;
        bool bold = false;
        // The text colour is already blended with the background, so a half transparent text is
        // judged by what is seen.
        juce::Colour text, background;
        double busyBackground = 0;
        juce::Typeface::Ptr typeface;
        int number = 0;
        std::vector<juce::Colour> drawn; // the area once the glyph's own text was complete
        // Such a glyph gets no picture in drawn and is left out of the test for covering.
        bool inLayer = false;
        const juce::Component* painter = nullptr;
    };

    /** The software renderer, noting every glyph it draws with its place, clip and colours. */
    class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
    {
    public:
        // An Image shares its pixels when copied, so root shows what the renderer has drawn into
        // the target so far.
        explicit GlyphRecorder (const juce::Image& target)
            : juce::LowLevelGraphicsSoftwareRenderer (target), root (target)
        {
        }

        std::vector<Glyph> glyphs;
        const juce::Component* painter = nullptr; // the component whose paint runs

        // Needed after the last paint: the final run has no later drawing to settle it and would
        // otherwise keep no picture to compare with.
        void finish() { settle(); }

        void beginTransparencyLayer (float opacity) override
        {
            settle();
            // Worked out before the call below, which makes the clip relative to the new layer.
            // The clip's position counts from the layer in force, so a layer at (10, 20) with a
            // clip at (5, 5) gives a new one at (15, 25) in the window.
            auto origin = layerOrigin();

            if (stack->clip != nullptr)
                origin += stack->clip->getClipBounds().getPosition();

            juce::LowLevelGraphicsSoftwareRenderer::beginTransparencyLayer (opacity);
            // By now the top of the stack is the layer's own state, so this is the image that the
            // layer's drawing goes into.
            layers.push_back ({ origin, opacity, stack->image });
        }

        void endTransparencyLayer() override
        {
            juce::LowLevelGraphicsSoftwareRenderer::endTransparencyLayer();

            if (! layers.empty())
                layers.pop_back();
        }

        void fillRect (const juce::Rectangle<int>& r, bool replace) override
        {
            // In this and the other shape and image calls below, settling comes before the
            // drawing. The other way round, the new shape would be part of the picture kept for
            // the text and could not be noticed as covering it.
            settle();
            juce::LowLevelGraphicsSoftwareRenderer::fillRect (r, replace);
        }

        void fillRect (const juce::Rectangle<float>& r) override
        {
            settle();
            juce::LowLevelGraphicsSoftwareRenderer::fillRect (r);
        }

        void fillRectList (const juce::RectangleList<float>& list) override
        {
            settle();
            juce::LowLevelGraphicsSoftwareRenderer::fillRectList (list);
        }

        void fillPath (const juce::Path& path, const juce::AffineTransform& t) override
        {
            settle();
            juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
        }

        void drawImage (const juce::Image& image, const juce::AffineTransform& t) override
        {
            settle();
            juce::LowLevelGraphicsSoftwareRenderer::drawImage (image, t);
        }

        void drawLine (const juce::Line<float>& line) override
        {
            settle();
            juce::LowLevelGraphicsSoftwareRenderer::drawLine (line);
        }

        void drawGlyph (int number, const juce::AffineTransform& t) override
        {
            // With no clip region left nothing can appear, so there is nothing to note.
            if (stack->clip == nullptr)
                return;

            const auto font = stack->font;
            auto typeface = font.getTypefacePtr();
            juce::Path outline;

            if (typeface != nullptr)
                typeface->getOutlineForGlyph (number, outline);

            const auto h = font.getHeight();
            const auto shift = juce::AffineTransform::translation (layerOrigin().toFloat());
            // The outline is made for a font height of 1. It is scaled to the font, placed by the
            // glyph's transform, then by the context's, and last moved from the layer into the
            // window. At height 20 and a horizontal scale of 0.8, an outline 0.5 wide covers 8
            // pixels before the other transforms.
            const auto toWindow = stack->transform.getTransformWith (juce::AffineTransform::scale (h * font.getHorizontalScale(), h).followedBy (t)).followedBy (shift);

            // A text drawn fully transparent is not shown (an alert's label for screen readers).
            if (outline.isEmpty() || fillColour().getAlpha() == 0)
            {
                juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (number, t);
                return;
            }

            Glyph g;
            g.ink = outline.getBoundsTransformed (toWindow);
            g.clip = stack->clip->getClipBounds() + layerOrigin();
            // The glyph's origin lies on the baseline and scaling leaves it where it is, so the
            // font size is not needed here.
            g.baseline = juce::Point<float>().transformedBy (stack->transform.getTransformWith (t).followedBy (shift)).y;
            g.height = h;
            g.bold = font.isBold();
            g.horizontalScale = font.getHorizontalScale();
            g.typeface = typeface;
            g.number = number;
            g.inLayer = ! layers.empty();
            g.painter = painter;
            // Limited to the image as well, so the pixel loops over it stay within bounds.
            g.area = g.ink.getSmallestIntegerContainer().getIntersection (g.clip).getIntersection (root.getBounds());

            // A run of glyphs is one text: its own next glyphs do not cover it.
            if (! pending.empty() && (std::abs (glyphs[pending.back()].baseline - g.baseline) > 0.5f || glyphs[pending.back()].painter != painter))
                settle();

            // Has to be read before the glyph is drawn, or its own ink would count as background.
            // The extra pixel on each side gives narrow glyphs some ground to judge by.
            const auto before = pixels (g.area.expanded (1).getIntersection (root.getBounds()));
            g.background = mostCommon (before);
            g.busyBackground = shareUnlike (before, g.background);
            // Computed from the fill and not read back from the image, where anti-aliasing can
            // leave thin strokes paler than their colour.
            g.text = g.background.overlaidWith (fillColour().withMultipliedAlpha (layerOpacity()));

            juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (number, t);
            glyphs.push_back (std::move (g));
            // An index and not a pointer, because the vector may move its glyphs as it grows.
            pending.push_back (glyphs.size() - 1);
        }

    private:
        struct Layer
        {
            // In window pixels, not relative to the layer around it.
            juce::Point<int> origin;
            float opacity;
            juce::Image image;
        };

        // The innermost origin already contains those of the layers around it, so nothing is added
        // up.
        juce::Point<int> layerOrigin() const { return layers.empty() ? juce::Point<int>() : layers.back().origin; }

        float layerOpacity() const
        {
            float opacity = 1.0f;

            for (const auto& layer : layers)
                opacity *= layer.opacity;

            return opacity;
        }

        // One colour to stand for the whole fill: a gradient is represented by its middle. Any
        // other fill gives a transparent colour, and drawGlyph() then draws the glyph without
        // noting it.
        juce::Colour fillColour() const
        {
            const auto& fill = stack->fillType;

            if (fill.isColour())
                return fill.colour;

            if (fill.isGradient() && fill.gradient != nullptr)
                return fill.gradient->getColourAtPosition (0.5).withMultipliedAlpha (fill.getOpacity());

            return juce::Colours::transparentBlack;
        }

        /** The area's pixels as they look so far: the window with every open layer laid over it. */
        std::vector<juce::Colour> pixels (juce::Rectangle<int> area) const
        {
            std::vector<juce::Colour> result;
            result.reserve ((size_t) area.getWidth() * (size_t) area.getHeight());

            // Row by row from the top left; isCovered() steps through the kept pixels in this same
            // order.
            for (int y = area.getY(); y < area.getBottom(); ++y)
            {
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    auto c = root.getPixelAt (x, y);

                    // From the outermost layer inwards, as they will be laid over each other when
                    // they end. A point outside a layer's image is left as it is.
                    for (const auto& layer : layers)
                    {
                        const juce::Point<int> p (x - layer.origin.x, y - layer.origin.y);

                        if (layer.image.getBounds().contains (p))
                            c = c.overlaidWith (layer.image.getPixelAt (p.x, p.y).withMultipliedAlpha (layer.opacity));
                    }

                    result.push_back (c);
                }
            }

            return result;
        }

        /** The texts drawn since the last other drawing are complete: what they look like now is
            what a later drawing must leave alone. */
        void settle()
        {
            // A glyph in a layer is skipped, though it still leaves the pending list.
            for (auto i : pending)
                if (! glyphs[i].inLayer)
                    glyphs[i].drawn = pixels (glyphs[i].area);

            pending.clear();
        }

        juce::Image root;
        std::vector<Layer> layers;
        std::vector<size_t> pending;
    };

    /** Paints a component and its children as JUCE does, telling the recorder whose paint runs
        (JUCE's own traversal would hide that). One component's own painting can be left out. */
    void paintTree (juce::Component& c, juce::Graphics& g, GlyphRecorder* recorder, const juce::Component* leftOut)
    {
        if (recorder != nullptr)
            recorder->painter = &c;

        if (&c != leftOut)
        {
            // Ends before the children are painted, so that the clip and any state set by paint()
            // do not reach them.
            juce::Graphics::ScopedSaveState state (g);

            if (! c.isPaintingUnclipped())
                g.reduceClipRegion (c.getLocalBounds());

            c.paint (g);
        }

        for (auto* child : c.getChildren())
        {
            if (! child->isVisible())
                continue;

            // Undone at the end of each round, also by the continue below, so one child's clip and
            // origin do not carry over to the next.
            juce::Graphics::ScopedSaveState state (g);

            if (child->isTransformed())
                g.addTransform (child->getTransform());

            // False means that nothing of the child lies within the clip, and its whole subtree is
            // skipped; a child that paints unclipped is visited all the same.
            if (! g.reduceClipRegion (child->getBounds()) && ! child->isPaintingUnclipped())
                continue;

            // Comes after the clipping, since the child's bounds are given in the parent's
            // coordinates.
            g.setOrigin (child->getPosition());

            if (child->getAlpha() < 1.0f)
            {
                // The child and everything below it go into one layer, so the opacity applies to
                // them as a whole. The window's own alpha is not applied, as only children pass
                // through here.
                g.beginTransparencyLayer (child->getAlpha());
                paintTree (*child, g, recorder, leftOut);
                g.endTransparencyLayer();
            }
            else
            {
                paintTree (*child, g, recorder, leftOut);
            }
        }

        // The recursion has left the last child painted here, so this component is set again
        // before it paints over its children.
        if (recorder != nullptr)
            recorder->painter = &c;

        if (&c != leftOut)
            c.paintOverChildren (g);
    }

    // Paints the window into the given image or a new one. With a recorder, the image has to be
    // the one the recorder was built on, since the drawing goes there and this function only
    // clears and returns the image.
    juce::Image paintWindow (juce::Component& window, GlyphRecorder* recorder, const juce::Component* leftOut, juce::Image image = {})
    {
        if (! image.isValid())
            image = juce::Image (juce::Image::ARGB, juce::jmax (1, window.getWidth()), juce::jmax (1, window.getHeight()), true);

        // Gives texts an opaque ground where no component paints one, provided the look and feel's
        // colour is opaque.
        image.clear (image.getBounds(), window.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        std::unique_ptr<juce::LowLevelGraphicsContext> plain;

        if (recorder == nullptr)
            plain = std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (image);

        juce::Graphics g (recorder != nullptr ? static_cast<juce::LowLevelGraphicsContext&> (*recorder) : *plain);
        paintTree (window, g, recorder, leftOut);
        return image;
    }

    /** The characters behind a typeface's glyph numbers, for the messages. */
    juce::juce_wchar characterOf (const juce::Typeface::Ptr& typeface, int glyph)
    {
        // Filled at the first question about a typeface and kept for the rest of the process,
        // since the same glyphs come up again and again.
        static std::map<const juce::Typeface*, std::map<int, juce::juce_wchar>> known;
        auto& map = known[typeface.get()];

        if (map.empty())
        {
            juce::String chars;

            for (juce::juce_wchar c = 33; c < 127; ++c)
                chars += juce::String::charToString (c);

            chars += juce::String::fromUTF8 ("\xe2\x80\xa6\xe2\x80\x93\xe2\x80\x94\xc3\xa9\xe2\x80\xa2\xe2\x9c\x93\xe2\x9c\x97\xe2\x80\x99");
            juce::Array<int> numbers;
            juce::Array<float> offsets;
            typeface->getGlyphPositions (chars, numbers, offsets);
            auto t = chars.getCharPointer();

            // Glyph numbers come in the order of the characters, so both are walked together. When
            // two characters share a glyph, emplace keeps the first.
            for (int i = 0; i < numbers.size() && ! t.isEmpty(); ++i)
                map.emplace (numbers[i], t.getAndAdvance());
        }

        const auto found = map.find (glyph);
        // Only affects how a message reads; the checks themselves work on the glyph's geometry and
        // colours.
        return found != map.end() ? found->second : (juce::juce_wchar) '?';
    }

    juce::String textOf (const std::vector<const Glyph*>& run)
    {
        juce::String text;

        for (size_t i = 0; i < run.size(); ++i)
        {
            // Spaces have no outline and are not recorded, so they are guessed from the gaps: at a
            // height of 15, more than 3 pixels between two glyphs becomes a space.
            if (i > 0 && run[i]->ink.getX() - run[i - 1]->ink.getRight() > run[i]->height * 0.2f)
                text += " ";

            text += juce::String::charToString (characterOf (run[i]->typeface, run[i]->number));
        }

        return text;
    }

    /** How a text is laid out as JUCE draws it with drawFittedText. */
    struct Fitted
    {
        const juce::Component* component;
        juce::String text;
        juce::Font font;
        juce::Rectangle<int> area;
        juce::Justification justification;
        int maxLines;
        // With 0, JUCE uses its own default limit.
        float minimumHorizontalScale;
    };

    // Lays the text out again with JUCE's own fitting and compares the resulting glyphs with the
    // wanted text, character by character. From that it tells whether the text was shortened,
    // squeezed, broken inside a word or made too tall. Returns nothing when the text fits.
    juce::StringArray fitFaults (const Fitted& f)
    {
        if (f.area.getWidth() <= 0 || f.area.getHeight() <= 0)
            return { "has no room" };

        juce::GlyphArrangement arrangement;
        arrangement.addFittedText (f.font, f.text, (float) f.area.getX(), (float) f.area.getY(), (float) f.area.getWidth(), (float) f.area.getHeight(),
                                   f.justification, f.maxLines, f.minimumHorizontalScale);

        // The glyphs by line, as drawn.
        std::vector<std::vector<const juce::PositionedGlyph*>> lines;

        for (int i = 0; i < arrangement.getNumGlyphs(); ++i)
        {
            const auto& glyph = arrangement.getGlyph (i);

            // A baseline more than half a pixel away from the line's first glyph starts a new
            // line.
            if (lines.empty() || std::abs (glyph.getBaselineY() - lines.back().front()->getBaselineY()) > 0.5f)
                lines.emplace_back();

            lines.back().push_back (&glyph);
        }

        juce::StringArray faults;
        juce::String shown;
        bool shortened = false, brokenWord = false;
        int pos = 0; // how far into the text the lines so far reach

        for (size_t l = 0; l < lines.size(); ++l)
        {
            bool lineStart = true;
            float left = std::numeric_limits<float>::max(), right = std::numeric_limits<float>::lowest();
            juce::String lineText;

            for (const auto* glyph : lines[l])
            {
                lineText += juce::String::charToString (glyph->getCharacter());

                if (glyph->isWhitespace())
                    continue;

                left = juce::jmin (left, glyph->getLeft());
                right = juce::jmax (right, glyph->getRight());
                int skipped = 0;

                // Spaces are passed over on both sides, because a line break may swallow those in
                // the text. How many were passed shows below whether a new line began at a space.
                while (pos < f.text.length() && juce::CharacterFunctions::isWhitespace (f.text[pos]))
                    ++pos, ++skipped;

                // "Save project" drawn as "Save pr..." is noticed where the first dot meets the
                // "o".
                if (pos >= f.text.length() || f.text[pos] != glyph->getCharacter())
                    shortened = true;
                else if (lineStart && l > 0 && skipped == 0)
                    brokenWord = true; // a new line must start where the text has a space or a line break

                lineStart = false;
                ++pos;
            }

            shown += lineText.trim() + " ";

            // A squeezed line is narrower than the font makes its characters.
            const auto natural = f.font.getStringWidthFloat (lineText.trim());

            // A line that would naturally take 100 pixels and takes 90 is reported as 90 %. The 2
            // % of slack allows for rounding, and only the first squeezed line is reported.
            if (natural > 0.0f && right > left && right - left < natural * 0.98f && ! faults.joinIntoString ("").contains ("squeezed"))
                faults.add ("is squeezed to " + juce::String (juce::roundToInt (100.0f * (right - left) / natural)) + "% of its width");
        }

        // The second test catches a text whose end has no glyphs at all, where no character could
        // mismatch. This goes to the front, as it matters most to the reader of the list.
        if (shortened || f.text.substring (pos).trim().isNotEmpty())
            faults.insert (0, "is shortened to \"" + shown.trim() + "\"");

        if (brokenWord)
            faults.add ("is broken inside a word");

        // Measures all glyphs (-1) but leaves out white space, which cannot be seen to stick out.
        const auto box = arrangement.getBoundingBox (0, -1, false);

        if (box.getBottom() > (float) f.area.getBottom() + clipTolerance || box.getY() < (float) f.area.getY() - clipTolerance)
            faults.add ("needs " + juce::String (juce::roundToInt (box.getHeight())) + " px of height but has " + juce::String (f.area.getHeight()));

        return faults;
    }

    // Collects the texts of shown labels, text buttons and toggle buttons with the font, area and
    // line limit they are drawn with. The numbers for buttons repeat the layout of JUCE's standard
    // look and feel, so a look and feel that places its texts differently needs its own numbers
    // here.
    std::vector<Fitted> widgetTexts (juce::Component& window)
    {
        std::vector<Fitted> texts;

        std::function<void (juce::Component&)> visit = [&] (juce::Component& c) {
            // Returning here leaves out the children too, as nothing below a hidden component is
            // seen.
            if (! isShownWithin (c, window))
                return;

            auto& lf = c.getLookAndFeel();

            // While a label is being edited its editor shows the text, so the label's own layout
            // does not apply.
            if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && ! label->isBeingEdited() && label->getText().isNotEmpty())
            {
                const auto font = lf.getLabelFont (*label);
                const auto area = lf.getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds());
                // As many whole lines as the area holds, but at least one: a height of 40 with a
                // font of 15 allows 2.
                texts.push_back ({ label, label->getText(), font, area, label->getJustificationType(),
                                   juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())), label->getMinimumHorizontalScale() });
            }
            else if (auto* button = dynamic_cast<juce::TextButton*> (&c); button != nullptr && button->getButtonText().isNotEmpty())
            {
                const auto font = lf.getTextButtonFont (*button, button->getHeight());
                const auto yIndent = juce::jmin (4, button->proportionOfHeight (0.3f));
                const auto cornerSize = juce::jmin (button->getHeight(), button->getWidth()) / 2;
                const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
                // For a button of 100 by 30 with a font of 15, the corner is 15 and the limit 9,
                // so each free side gives up min(9, 2 + 7) = 9 and the text gets 82 by 22. A side
                // joined to another button gives up only 2 + 3 = 5.
                const auto left = juce::jmin (fontHeight, 2 + cornerSize / (button->isConnectedOnLeft() ? 4 : 2));
                const auto right = juce::jmin (fontHeight, 2 + cornerSize / (button->isConnectedOnRight() ? 4 : 2));
                texts.push_back ({ button, button->getButtonText(), font, { left, yIndent, button->getWidth() - left - right, button->getHeight() - yIndent * 2 }, juce::Justification::centred, 2, 0.0f });
            }
            else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&c); toggle != nullptr && toggle->getButtonText().isNotEmpty())
            {
                // A toggle 16 high has a font of 12 and a tick 13.2 wide, so its text starts 13 +
                // 10 = 23 pixels from the left.
                const auto fontSize = juce::jmin (15.0f, (float) toggle->getHeight() * 0.75f);
                const auto tickWidth = fontSize * 1.1f;
                texts.push_back ({ toggle, toggle->getButtonText(), juce::Font (fontSize),
                                   toggle->getLocalBounds().withTrimmedLeft (juce::roundToInt (tickWidth) + 10).withTrimmedRight (2),
                                   juce::Justification::centredLeft, 10, 0.0f });
            }

            for (auto* child : c.getChildren())
                visit (*child);
        };

        visit (window);
        return texts;
    }

    /** Whether what was painted after the glyph's text changed it. */
    bool isCovered (const juce::Image& image, const Glyph& g)
    {
        // Without a kept picture there is nothing to compare the finished window with.
        if (g.inLayer || g.drawn.empty())
            return false;

        // The index runs along with the two loops below and so meets the pixels in the order in
        // which pixels() stored them.
        size_t changed = 0, i = 0;

        for (int y = g.area.getY(); y < g.area.getBottom(); ++y)
            for (int x = g.area.getX(); x < g.area.getRight(); ++x, ++i)
                if (i < g.drawn.size() && contrastRatio (image.getPixelAt (x, y), g.drawn[i]) >= clearlyDifferent)
                    ++changed;

        return (double) changed / (double) g.drawn.size() > busyShare;
    }

    // Bold text counts as large earlier: at a height of 20 a bold glyph is large and a plain one
    // is not.
    bool isLarge (const Glyph& g)
    {
        return g.height >= largeTextHeight || (g.bold && g.height >= largeBoldTextHeight);
    }
} // namespace

// Starts each fault on a new line, so the text can follow directly after a test's own message; it
// is empty when there are no faults.
std::string TextCheck::describe() const
{
    std::ostringstream out;

    for (const auto& f : faults)
        out << "\n  " << f.component << ": \"" << f.text << "\" " << f.reason;

    return out.str();
}

// Paints, then measures the widgets, then judges the recorded glyphs. The painting has to be
// complete before the last step, because covering is found by comparing the finished image with
// what each text looked like when it was drawn.
TextCheck checkTexts (juce::Component& window)
{
    TextCheck result;
    // Made here and not in paintWindow(), because the recorder and the clearing must work on the
    // same pixels.
    result.image = juce::Image (juce::Image::ARGB, juce::jmax (1, window.getWidth()), juce::jmax (1, window.getHeight()), true);
    GlyphRecorder recorder (result.image);
    paintWindow (window, &recorder, nullptr, result.image);
    recorder.finish();

    // Labels and buttons, measured as they lay out their text.
    for (const auto& f : widgetTexts (window))
        for (const auto& fault : fitFaults (f))
            result.faults.push_back ({ pathOf (*f.component, window), f.text, fault });

    // Every glyph painted, in runs of one line drawn by one component.
    const auto& glyphs = recorder.glyphs;

    // Keeps one extra painting of the window for each component that needs it, since every such
    // picture costs a full repaint.
    std::map<const juce::Component*, juce::Image> withoutOwnPaint;

    for (size_t start = 0; start < glyphs.size();)
    {
        auto& owner = *const_cast<juce::Component*> (glyphs[start].painter);
        std::vector<const Glyph*> run { &glyphs[start] };
        size_t end = start + 1;

        // Compared with the first glyph of the run, so small differences cannot add up along a
        // line. A glyph of another component ends the run even at the same height.
        while (end < glyphs.size() && std::abs (glyphs[end].baseline - glyphs[start].baseline) < 0.5f && glyphs[end].painter == &owner)
            run.push_back (&glyphs[end++]);

        start = end;
        const auto where = pathOf (owner, window);
        const auto text = textOf (run);
        // In window pixels, like the ink it is compared with.
        const auto ownerBounds = window.getLocalArea (&owner, owner.getLocalBounds()).toFloat().expanded (clipTolerance);
        juce::StringArray reasons;
        // The highest ratio there is, so a run without any visible glyph keeps it and passes.
        double lowest = 21.0;
        bool large = true;
        size_t covered = 0;

        for (const auto* g : run)
        {
            const auto clip = g->clip.toFloat().expanded (clipTolerance);

            // A row scrolled half out of a list is not cut off; a text past its own component is.
            if (! clip.contains (g->ink) && ! (ownerBounds.contains (g->ink) && hasViewportAbove (owner, window)))
                reasons.addIfNotAlreadyThere ("is cut off at its edge");

            // Labels and buttons were measured above, with what a squeeze makes of them. A font
            // narrowed on purpose (JUCE's keyboard draws its key names at 80 %) is not a squeeze.
            if (g->horizontalScale < narrowestDesignedFont && dynamic_cast<juce::Label*> (&owner) == nullptr && dynamic_cast<juce::Button*> (&owner) == nullptr)
                reasons.addIfNotAlreadyThere ("is squeezed");

            // Over what another component painted (a component's own design may put text on its
            // own drawing, as an alert's title on its icon).
            if (g->busyBackground > busyShare)
            {
                auto& image = withoutOwnPaint[&owner];

                // Made only when a busy background turns up, which spares most windows the
                // repaint.
                if (! image.isValid())
                    image = paintWindow (window, nullptr, &owner);

                std::vector<juce::Colour> under;

                for (int y = g->area.getY(); y < g->area.getBottom(); ++y)
                    for (int x = g->area.getX(); x < g->area.getRight(); ++x)
                        under.push_back (image.getPixelAt (x, y));

                // If the ground is still busy without the owner's own painting, something else
                // lies under the text. If it has become calm, the owner drew the pattern itself
                // and that is accepted.
                if (shareUnlike (under, mostCommon (under)) > busyShare)
                    reasons.addIfNotAlreadyThere ("is drawn over something else");
            }

            // Counted and not reported at once, since the verdict below depends on whether the
            // whole run or just a part of it is covered.
            if (isCovered (result.image, *g))
                ++covered;

            // A glyph wholly outside its clip (a row scrolled out of a list) shows no colour at all.
            if (! g->area.isEmpty())
                lowest = juce::jmin (lowest, contrastRatio (g->text, g->background));

            // One glyph that is not large is enough to hold the whole run to the stricter
            // contrast.
            large = large && isLarge (*g);
        }

        // A text wholly under what is painted later is not shown at all (a workspace's own text
        // under its panels); one partly covered is shown cut.
        if (covered > 0 && covered < run.size())
            reasons.add ("is partly covered by something painted over it");

        const auto needed = large ? largeContrast : normalContrast;

        // The weakest visible glyph decides for the run: 3.2 is enough for a plain text 24 high
        // but not for one 15 high. Disabled components are exempt from this check alone.
        if (lowest < needed && owner.isEnabled())
            reasons.add ("has a contrast of " + juce::String (lowest, 2) + ":1 with what it is drawn on (at least " + juce::String (needed, 1) + ":1 is needed)");

        // Each reason becomes a fault of its own, so one run can appear several times with the
        // same place and text.
        for (const auto& reason : reasons)
            result.faults.push_back ({ where, text, reason });
    }

    return result;
}
} // namespace lumivard::test
