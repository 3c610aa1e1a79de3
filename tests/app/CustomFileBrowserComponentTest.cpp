/*
 * Drives the sample browser against real folders on disk and checks what its tree lists, how
 * searching narrows it, what clicks and drags report, and where its controls sit. The fixture
 * fills a documents folder and a samples folder afresh before a test, which then builds a browser
 * and mostly compares its tree as lines of text. Button clicks and search text take effect through
 * the message loop, so the tests pump messages before they look at the result.
 */
#include "app/CustomFileBrowserComponent.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
class CustomFileBrowserComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        // This empties the user's documents folder outright, so the tests need a home directory of
        // their own. It has to happen before a browser is built, since the browser reads the
        // folder at construction.
        documents.deleteRecursively();
        documents.createDirectory();
        samples = lumivard::test::temporaryHome().getChildFile ("Samples");
        samples.deleteRecursively();
        samples.createDirectory();

        // The files hold just "x", so listing them can only go by name. Of these nine the tree
        // shows six: .aif, .txt and .m4a are left out, while capitals and a leading dot make no
        // difference.
        for (auto name : { "kick.wav", "LOOP.WAV", "bass.Mp3", "voice.ogg", ".hidden.flac", "tom.aiff", "snare.aif", "notes.txt", "take.m4a" })
            samples.getChildFile (name).replaceWithText ("x");

        samples.getChildFile ("Sub").createDirectory();
        samples.getChildFile ("Sub/deep.flac").replaceWithText ("x");
        documents.getChildFile ("doc-loop.wav").replaceWithText ("x");
    }

    void TearDown() override
    {
        samples.deleteRecursively();
        documents.deleteRecursively();
    }

    /** "folder: file, file" per top-level item, in tree order. */
    static juce::StringArray describe (CustomFileBrowserComponent& browser)
    {
        // Without a root the result is an empty list. A folder with no files gives its name, a
        // colon and a space, as in "Samples: ".
        juce::StringArray lines;
        auto* root = browser.getRootItem();

        for (int i = 0; root != nullptr && i < root->getNumSubItems(); ++i)
        {
            auto* folder = dynamic_cast<FileBrowserItem*> (root->getSubItem (i));
            juce::StringArray names;

            for (int j = 0; j < folder->getNumSubItems(); ++j)
                names.add (dynamic_cast<FileBrowserItem*> (folder->getSubItem (j))->getDisplayName());

            // Sorted without regard to case, so the comparison does not hang on the order in which
            // the disk returns files.
            names.sort (true);
            lines.add (folder->getDisplayName() + ": " + names.joinIntoString (", "));
        }

        return lines;
    }

    static void search (CustomFileBrowserComponent& browser, const juce::String& text)
    {
        browser.getSearchBox().setText (text, true);
        lumivard::test::pumpMessages (20); // the editor reports its change asynchronously
    }

    juce::File documents, samples;
};
} // namespace

TEST_F (CustomFileBrowserComponentTest, StartsWithTheDocumentsFolderAndListsAudioInAnyLetterCase)
{
    CustomFileBrowserComponent browser;
    EXPECT_EQ (describe (browser), juce::StringArray ("Documents: doc-loop.wav"));
    EXPECT_FALSE (browser.getTreeView().isRootItemVisible());

    browser.addFolderToTree (samples);
    // A folder that does not exist adds no item.
    browser.addFolderToTree (samples.getChildFile ("missing"));
    EXPECT_EQ (describe (browser), juce::StringArray ("Documents: doc-loop.wav",
                                                      "Samples: .hidden.flac, bass.Mp3, kick.wav, LOOP.WAV, tom.aiff, voice.ogg"));

    // The same folder added twice is listed twice.
    browser.addFolderToTree (samples);
    EXPECT_EQ (browser.getRootItem()->getNumSubItems(), 3);
}

TEST_F (CustomFileBrowserComponentTest, SearchNarrowsFoldersAndFilesIgnoringCase)
{
    CustomFileBrowserComponent browser;
    browser.addFolderToTree (samples);

    search (browser, "LOOP");
    EXPECT_EQ (describe (browser), juce::StringArray ("Documents: doc-loop.wav", "Samples: LOOP.WAV"));

    search (browser, "sampl"); // the folder's name matches, none of its files
    EXPECT_EQ (describe (browser), juce::StringArray ("Samples: "));

    search (browser, "zzz");
    EXPECT_EQ (describe (browser), juce::StringArray());

    // An empty search brings both folders back, with Samples closed.
    search (browser, {});
    EXPECT_EQ (describe (browser).size(), 2);
    EXPECT_FALSE (browser.getRootItem()->getSubItem (1)->isOpen());
}

TEST_F (CustomFileBrowserComponentTest, OpeningAFolderWithoutAudioListsItsSubfoldersThenFiles)
{
    // The file goes before the browser is built, so the Documents item starts out with nothing to
    // list.
    documents.getChildFile ("doc-loop.wav").deleteFile();
    CustomFileBrowserComponent browser;
    browser.addFolderToTree (samples);

    auto* documentsItem = browser.getRootItem()->getSubItem (0);
    EXPECT_EQ (documentsItem->getNumSubItems(), 0);

    // The copy is made after the tree was built, so opening the item has to read the disk again
    // for it to appear.
    samples.copyDirectoryTo (documents.getChildFile ("Copy"));
    documentsItem->setOpen (true);
    ASSERT_EQ (documentsItem->getNumSubItems(), 1);
    auto* copy = dynamic_cast<FileBrowserItem*> (documentsItem->getSubItem (0));
    EXPECT_EQ (copy->getDisplayName(), "Copy");
    EXPECT_TRUE (copy->mightContainSubItems());

    copy->setOpen (true);
    juce::StringArray names;
    for (int i = 0; i < copy->getNumSubItems(); ++i)
        names.add (dynamic_cast<FileBrowserItem*> (copy->getSubItem (i))->getDisplayName());

    // Unlike a top-level folder with audio, this nested one lists both its subfolder and its audio
    // files.
    EXPECT_EQ (names[0], "Sub"); // subfolders first
    // Only the subfolder's place is checked; the files after it are sorted here, so their order in
    // the tree does not matter.
    names.remove (0);
    names.sort (true);
    EXPECT_EQ (names.joinIntoString (","), ".hidden.flac,bass.Mp3,kick.wav,LOOP.WAV,tom.aiff,voice.ogg");

    // A top-level folder that holds audio files never lists its subfolders.
    auto* samplesItem = browser.getRootItem()->getSubItem (1);
    samplesItem->setOpen (true);
    EXPECT_EQ (samplesItem->getNumSubItems(), 6);
}

TEST_F (CustomFileBrowserComponentTest, ClicksReportTheFileAndOnlyAudioFilesDrag)
{
    CustomFileBrowserComponent browser;
    browser.setSize (300, 500);
    browser.addFolderToTree (samples);
    juce::Array<juce::File> selected, doubleClicked;
    browser.onFileSelected = [&] (const juce::File& f) { selected.add (f); };
    browser.onFileDoubleClicked = [&] (const juce::File& f) { doubleClicked.add (f); };

    // These items stand outside the tree, which lets a drag be tried on snare.aif, a file the tree
    // would not list.
    FileBrowserItem loop (samples.getChildFile ("LOOP.WAV"), false);
    FileBrowserItem aif (samples.getChildFile ("snare.aif"), false);
    FileBrowserItem folder (samples, false);
    EXPECT_TRUE (loop.startDragOfFile (&browser.getTreeView()));
    EXPECT_FALSE (aif.startDragOfFile (&browser.getTreeView()));
    EXPECT_FALSE (folder.startDragOfFile (&browser.getTreeView()));
    EXPECT_EQ (loop.getDragDescription().toString(), samples.getChildFile ("LOOP.WAV").getFullPathName());

    auto* samplesItem = browser.getRootItem()->getSubItem (1);
    // The event is made by hand and passed straight to the item, so the item's own handlers are
    // tested without a real click.
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &browser, &browser, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false);
    samplesItem->itemClicked (click);
    samplesItem->itemDoubleClicked (click);
    EXPECT_EQ (selected, juce::Array<juce::File> (samples));
    EXPECT_EQ (doubleClicked, juce::Array<juce::File> (samples));
    EXPECT_FALSE (samplesItem->isOpen()); // a double click neither opens nor closes

    int collapsed = 0;
    browser.onCollapseRequested = [&] { ++collapsed; };
    browser.getCollapseButton().triggerClick();
    lumivard::test::pumpMessages (20);
    EXPECT_EQ (collapsed, 1);
}

TEST_F (CustomFileBrowserComponentTest, FilterButtonsRecolourAndLayout)
{
    CustomFileBrowserComponent browser;
    browser.setSize (300, 600);

    browser.getPatternsButton().triggerClick();
    lumivard::test::pumpMessages (20);
    EXPECT_EQ (browser.getFilterType(), 2);
    EXPECT_EQ (browser.getPatternsButton().findColour (juce::TextButton::buttonColourId), juce::Colours::white);
    EXPECT_EQ (browser.getSoundsButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff3c3c3c));
    EXPECT_EQ (describe (browser).size(), 1); // the filter leaves the tree as it is

    // The "<" button is 20 px wide, or as wide as its text needs unsqueezed, at the right edge.
    EXPECT_EQ (browser.getCollapseButton().getBounds().withX (0), juce::Rectangle<int> (0, 7, juce::jmax (20, browser.getCollapseButton().getWidth()), 21));
    EXPECT_EQ (browser.getCollapseButton().getRight(), 293);
    // The three buttons share the 286 px between the 7 px margins. Less two gaps of 4 px, each
    // gets 92.67 px, so they start at 7, 103.67 and 200.33; with the edges cut to whole pixels the
    // widths are 92, 93 and 93.
    EXPECT_EQ (browser.getAllButton().getBounds(), juce::Rectangle<int> (7, 32, 92, 26));
    EXPECT_EQ (browser.getSoundsButton().getBounds(), juce::Rectangle<int> (103, 32, 93, 26));
    EXPECT_EQ (browser.getPatternsButton().getBounds(), juce::Rectangle<int> (200, 32, 93, 26));
    EXPECT_EQ (browser.getSearchBox().getBounds(), juce::Rectangle<int> (7, 62, 286, 21));
    // These follow from the height of 600: the button ends at 593, 7 px above the bottom, and the
    // tree runs from 85 to 560, 2 px above the button.
    EXPECT_EQ (browser.getAddFolderButton().getBounds(), juce::Rectangle<int> (7, 562, 286, 31));
    EXPECT_EQ (browser.getTreeView().getBounds(), juce::Rectangle<int> (5, 85, 290, 475));

    juce::Image image (juce::Image::ARGB, 300, 600, true);
    {
        juce::Graphics g (image);
        browser.paintEntireComponent (g, true);
    }
    juce::FileOutputStream out (lumivard::test::artefactsFolder().getChildFile ("sample-browser.png"));
    // Rewinding and truncating keeps a longer picture from an earlier run from leaving bytes
    // around the new one.
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);
    // This point lies inside the tree's area but far below its few rows, so it shows the
    // background.
    EXPECT_EQ (image.getPixelAt (150, 300), juce::Colour (0xff2d2d30));
}

TEST_F (CustomFileBrowserComponentTest, WithoutADocumentsFolderThePlaceholderShows)
{
    documents.deleteRecursively();
    CustomFileBrowserComponent browser;
    // With the folder gone the constructor leaves no root at all; the placeholder comes from the
    // later update.
    EXPECT_EQ (browser.getRootItem(), nullptr);
    browser.updateFileTree();
    EXPECT_EQ (describe (browser), juce::StringArray ("Demo Samples: Bass1, Snare1, String1"));
}
