/*
 * Owns the patterns of a workspace, shows them in a list with add, remove and edit buttons, and
 * keeps them in a library file in the user's application data folder. A user's edit passes the
 * permission callback, changes the vector, is reported to the owner as a named action with a JSON
 * payload, and last is queued for saving. The list model holds no data: it reads the vector by row
 * and sends clicks and keys back. Saving works on copies, so the text can be made on another
 * thread. Loading swaps in a whole list, and a project name that comes with it waits for
 * applyLoadedProjectName.
 */
#include "PlaylistDragDropComponent.h"

#include <cstring>

#include "core/AtomicFile.h"
#include "core/AudioFileDecoder.h"
#include "core/ButtonText.h"
#include "core/DialogFocus.h"
#include "core/Json.h"
#include "core/JsonReader.h"
#include "core/Palette.h"

namespace
{
namespace keys
{
    // These texts are the keys of the saved JSON and of the action payloads, so changing one
    // changes the stored or reported format.
    const juce::Identifier patterns ("patterns");
    const juce::Identifier projectName ("projectName");
    const juce::Identifier patternId ("patternId");
    const juce::Identifier patternName ("patternName");
    const juce::Identifier index ("index");
    const juce::Identifier patternData ("patternData");
    const juce::Identifier oldName ("oldName");
    const juce::Identifier newName ("newName");
} // namespace keys

constexpr int rowHeight = 25;
constexpr int margin = 8;
constexpr int titleHeight = 30;
constexpr int buttonRowHeight = 40;
constexpr auto defaultPatternName = "Pattern1";
constexpr auto untitledProject = "Untitled Project";

// References, not copies: a colour is read from the palette when something is painted, not when
// these names are initialised.
const juce::Colour& dropColour = Palette::dropTarget;
const juce::Colour& audioDotColour = Palette::audioPattern;
const juce::Colour& pianoDotColour = Palette::pianoPattern;
const juce::Colour& lengthTextColour = Palette::lightText;

// Builds a JSON object from key and value pairs. The keys are passed as pointers to the
// identifiers above, which outlive the call.
juce::var makeObject (std::initializer_list<std::pair<const juce::Identifier*, juce::var>> properties)
{
    auto object = std::make_unique<juce::DynamicObject>();

    for (const auto& [key, value] : properties)
        object->setProperty (*key, value);

    // The var shares ownership of the reference-counted object, so the unique_ptr has to let go of
    // it or it would be deleted twice.
    return juce::var (object.release());
}

juce::String oneLine (const juce::var& json)
{
    return lumivard::json::toCompactText (json);
}

// Whole document beside the target, then renamed over it: a failed write leaves the old file.
bool writeOneLineText (const juce::File& file, const juce::String& text)
{
    // On a first run the folder may not exist yet. createDirectory also succeeds when it is
    // already there.
    if (! file.getParentDirectory().createDirectory())
        return false;

    return AtomicFile::writeText (file, text);
}

// Turns a drag description into a file, or into an empty File when the text is not an absolute
// path. Rows of this component's own list are dragged with the pattern name as description, so
// "Pattern1" gives an empty File and is not taken for an audio file.
juce::File fileFromDescription (const juce::var& description)
{
    const auto text = description.toString();

    if (text.isEmpty() || ! juce::File::isAbsolutePath (text))
        return {};

    return juce::File (text);
}
} // namespace

//==============================================================================
int PlaylistDragDropComponent::PatternListboxContents::getNumRows()
{
    return owner.getNumPatterns();
}

void PlaylistDragDropComponent::PatternListboxContents::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // The list box can ask for a row that no longer has a pattern; such a row is left blank.
    const auto* pattern = owner.getPattern (row);

    if (pattern == nullptr)
        return;

    if (selected)
        g.fillAll (Palette::chosenPattern.withAlpha (0.3f));

    g.setColour (Palette::text);
    g.setFont (juce::Font (14.0f));
    g.drawText (pattern->name, 5, 0, width - 30, height, juce::Justification::centredLeft, true);

    // The dot is 8 pixels wide and centred on the row: at a height of 25 it starts at 12 - 4 = 8
    // and ends at 16.
    g.setColour (pattern->isAudioPattern ? audioDotColour : pianoDotColour);
    g.fillEllipse ((float) (width - 25), (float) (height / 2 - 4), 8.0f, 8.0f);

    if (pattern->isAudioPattern && pattern->audioLength > 0.0)
    {
        g.setColour (lengthTextColour);
        g.setFont (juce::Font (10.0f));
        // The text box runs from width - 80 to width - 30, which leaves 5 pixels before the dot. A
        // length of 2.5 is drawn as "2.5s"; a length of zero is not drawn.
        g.drawText (juce::String (pattern->audioLength, 1) + "s", width - 80, 0, 50, height, juce::Justification::centredRight, true);
    }
}

// Selection changes made by the user reach the owner through ensureSelection, which also puts a
// selection back when a click has cleared it. Selecting there can call this again, but by then a
// row is selected, so it ends.
void PlaylistDragDropComponent::PatternListboxContents::selectedRowsChanged (int)
{
    owner.ensureSelection();
}

void PlaylistDragDropComponent::PatternListboxContents::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (owner.getPattern (row) != nullptr && owner.onPatternDoubleClicked)
        owner.onPatternDoubleClicked();
}

// The key takes the same path as the Remove button, so the permission check in removePattern
// covers it too.
void PlaylistDragDropComponent::PatternListboxContents::deleteKeyPressed (int row)
{
    if (owner.getPattern (row) != nullptr)
        owner.removePattern (row);
}

// The description is the name of the first dragged row, as plain text. An empty var tells the list
// box not to start a drag.
juce::var PlaylistDragDropComponent::PatternListboxContents::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    if (rows.isEmpty())
        return {};

    if (const auto* pattern = owner.getPattern (rows[0]))
        return pattern->name;

    return {};
}

//==============================================================================
PlaylistDragDropComponent::PlaylistDragDropComponent()
{
    setName ("Pattern Manager");

    patternListBox.setModel (&listModel);
    // With single selection, getSelectedRow is the whole selection, which the rest of the class
    // relies on.
    patternListBox.setMultipleSelectionEnabled (false);
    patternListBox.setRowHeight (rowHeight);
    addAndMakeVisible (patternListBox);

    addButton.onClick = [this] { showAddPatternDialog(); };

    removeButton.onClick = [this] {
        if (const auto row = patternListBox.getSelectedRow(); row >= 0)
            removePattern (row);
    };

    editButton.onClick = [this] {
        if (const auto row = patternListBox.getSelectedRow(); row >= 0)
            showEditPatternDialog (row);
    };

    addAndMakeVisible (addButton);
    addAndMakeVisible (removeButton);
    addAndMakeVisible (editButton);

    // This runs before an owner can assign its callbacks, so a default pattern added here is not
    // reported to it. A project name read from the library is kept for the same reason until
    // applyLoadedProjectName is called.
    loadPatternsFromDefaultFile();
    ensureSelection();
}

PlaylistDragDropComponent::~PlaylistDragDropComponent()
{
    // The last changes reach the file while the patterns they are taken from still exist.
    libraryWriter.flush();
    // The list box must not ask the model for rows while the members are being destroyed.
    patternListBox.setModel (nullptr);

    // The result 0 is the one Cancel gives, so the dialog's callback adds or renames nothing. The
    // dialog deletes itself once dismissed.
    if (auto* dialog = activeDialog.getComponent())
        dialog->exitModalState (0);
}

juce::File PlaylistDragDropComponent::getDefaultLibraryFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Lumivard")
        .getChildFile ("patterns.json");
}

// Gives nullptr for an index out of range, including the -1 that getSelectedRow returns for no
// selection. The list keeps ownership: the pointer survives other patterns being added or removed,
// but not the removal of its own pattern or a replaced list.
Pattern* PlaylistDragDropComponent::getPattern (int index)
{
    return juce::isPositiveAndBelow (index, getNumPatterns()) ? patterns[(size_t) index].get() : nullptr;
}

// Without a callback, editing is allowed. A refusal shows an alert, so this is to be called for a
// real attempt to edit and not just to learn the state; updateButtonStates asks the callback
// directly for that.
bool PlaylistDragDropComponent::mayEdit (Change change)
{
    if (! canEditCallback || canEditCallback())
        return true;

    const juce::String what = change == Change::add ? "add" : (change == Change::remove ? "delete" : "edit");

    if (showAlert)
        showAlert (juce::MessageBoxIconType::WarningIcon,
                   "Permission Denied",
                   "You don't have permission to " + what + " patterns. Only Editor and Owner roles can " + what + " patterns.");

    return false;
}

void PlaylistDragDropComponent::report (const juce::String& type, juce::var payload)
{
    if (onActionPerformed)
        onActionPerformed (type, payload);
}

void PlaylistDragDropComponent::selectOnly (int row)
{
    // The false lets the list scroll to the row, and the true drops the earlier selection.
    patternListBox.selectRow (row, false, true);
}

// Keeps the rule that a non-empty list has exactly one valid row selected and an empty one has
// none. It calls onPatternSelected whenever it ends with a row selected, changed or not, so that
// callback has to bear repeated calls.
void PlaylistDragDropComponent::ensureSelection()
{
    const auto count = getNumPatterns();
    const auto selected = patternListBox.getSelectedRow();

    if (count > 0 && selected < 0)
        selectOnly (0);

    // A selection past the end also goes back to the first row: with two patterns left and row 2
    // selected, 2 is not below 2.
    if (count > 0 && ! juce::isPositiveAndBelow (patternListBox.getSelectedRow(), count))
        selectOnly (0);

    if (count == 0)
        patternListBox.deselectAllRows();

    if (patternListBox.getSelectedRow() >= 0 && onPatternSelected)
        onPatternSelected();
}

void PlaylistDragDropComponent::refreshPatternList()
{
    // Read before the model is detached, because a list box without a model has no rows and drops
    // its selection.
    const auto remembered = patternListBox.getSelectedRow();
    patternListBox.setModel (nullptr);
    patternListBox.setModel (&listModel);
    patternListBox.updateContent();
    patternListBox.repaint();

    if (juce::isPositiveAndBelow (remembered, getNumPatterns()))
        selectOnly (remembered);
    else
        ensureSelection();
}

// Appends a pattern made from a name the caller has chosen; the name is not checked for duplicates
// here. The report goes out once the pattern is in the list and selected.
void PlaylistDragDropComponent::addPattern (const juce::String& name)
{
    if (! mayEdit (Change::add))
        return;

    const auto index = getNumPatterns();
    patterns.push_back (std::make_unique<Pattern> (name));
    // Copied before the selection callbacks run, so the report names this pattern even if a
    // callback changes the list.
    const auto id = patterns.back()->patternId;

    patternListBox.updateContent();
    patternListBox.repaint();
    selectOnly (index);
    ensureSelection();

    report ("ADD_PATTERN", makeObject ({ { &keys::patternName, name }, { &keys::index, index }, { &keys::patternId, id } }));
    savePatternsToDefaultFile();
}

// Inserts a copy of a pattern. With notify false it asks for no permission, reports nothing and
// saves nothing, which suits a change that is being applied rather than made by the user.
void PlaylistDragDropComponent::addPatternAt (int index, const Pattern& pattern, bool notify)
{
    if (notify && ! mayEdit (Change::add))
        return;

    // The same pattern again (its add applied twice): it takes the content in its place and is
    // not listed twice.
    if (auto* existing = pattern.patternId.isNotEmpty() ? getPatternById (pattern.patternId) : nullptr)
    {
        *existing = pattern;
        patternListBox.updateContent();
        patternListBox.repaint();
        return;
    }

    // Out-of-range positions are moved to the nearest end: with three patterns, 9 becomes 3 and
    // appends, and -1 becomes 0. The report carries the adjusted index.
    index = juce::jlimit (0, getNumPatterns(), index);
    patterns.insert (patterns.begin() + index, std::make_unique<Pattern> (pattern));

    patternListBox.updateContent();
    patternListBox.repaint();
    selectOnly (index);
    ensureSelection();

    if (! notify)
        return;

    report ("ADD_PATTERN", makeObject ({ { &keys::patternName, pattern.name }, { &keys::index, index }, { &keys::patternId, pattern.patternId } }));
    savePatternsToDefaultFile();
}

void PlaylistDragDropComponent::addPattern (const Pattern& pattern)
{
    addPattern (pattern, true);
}

void PlaylistDragDropComponent::addPattern (const Pattern& pattern, bool notify)
{
    addPatternAt (getNumPatterns(), pattern, notify);
}

void PlaylistDragDropComponent::addPatternWithAutoName()
{
    addPattern (generateUniquePatternName());
}

// Removes in a fixed order: the owner is warned while the pattern is still listed, the action is
// reported, the pattern leaves the list, the owner hears its name, and only then is the object
// destroyed. Removing the last pattern leaves the list empty.
void PlaylistDragDropComponent::removePattern (int index)
{
    if (! mayEdit (Change::remove))
        return;

    if (! juce::isPositiveAndBelow (index, getNumPatterns()))
        return;

    if (onPatternAboutToBeRemoved)
        onPatternAboutToBeRemoved (*patterns[(size_t) index]);

    // Checked again because the callback may itself have changed the list.
    if (! juce::isPositiveAndBelow (index, getNumPatterns()))
        return;

    const auto& pattern = *patterns[(size_t) index];
    // Reported before the removal, while index and content still belong together. The payload
    // holds the pattern's data, from which it can be put back at its place.
    report ("DELETE_PATTERN", makeObject ({ { &keys::patternName, pattern.name }, { &keys::index, index }, { &keys::patternData, pattern.toJson (false) }, { &keys::patternId, pattern.patternId } }));

    // Kept alive until the playlist has dropped the clips that point at it.
    auto removed = std::move (patterns[(size_t) index]);
    patterns.erase (patterns.begin() + index);

    patternListBox.updateContent();
    patternListBox.repaint();
    ensureSelection();

    if (onPatternRemoved)
        onPatternRemoved (removed->name);

    removed.reset();
    savePatternsToDefaultFile();
}

void PlaylistDragDropComponent::editPattern (int index, const juce::String& newName)
{
    if (! mayEdit (Change::edit))
        return;

    auto* pattern = getPattern (index);

    if (pattern == nullptr)
        return;

    // A copy, since setName below overwrites the name while the report and onPatternRenamed need
    // the old one.
    const auto oldName = pattern->name;
    report ("UPDATE_PATTERN", makeObject ({ { &keys::index, index }, { &keys::oldName, oldName }, { &keys::newName, newName }, { &keys::patternId, pattern->patternId } }));

    pattern->setName (newName);
    patternListBox.updateContent();
    patternListBox.repaint();
    selectOnly (index);
    ensureSelection();

    if (onPatternRenamed)
        onPatternRenamed (oldName, newName);

    savePatternsToDefaultFile();
}

void PlaylistDragDropComponent::addPatternFromAudioFile (const juce::File& file)
{
    // Another way to add a pattern: the same editing right, and an edit the owner hears of.
    if (! file.existsAsFile() || ! mayEdit (Change::add))
        return;

    // The file is loaded into a pattern outside the list, under a passing name, so a failed load
    // leaves the list, the selection and the library as they were.
    auto pattern = std::make_unique<Pattern> ("New Pattern");

    if (! pattern->loadAudioFile (file))
    {
        juce::Logger::writeToLog ("Failed to load audio file: " + file.getFileName());
        return;
    }

    // The file name without its extension becomes the pattern name: "kick.wav" gives "kick", or
    // "kick#1" if "kick" is in use.
    pattern->setName (generateUniquePatternNameFromFile (file.getFileNameWithoutExtension()));
    // Name and id are copied here because the pointer is empty after the move into the list.
    const auto name = pattern->name;
    const auto id = pattern->patternId;
    const auto index = getNumPatterns();
    patterns.push_back (std::move (pattern));

    patternListBox.updateContent();
    patternListBox.repaint();
    selectOnly (index);
    ensureSelection();

    report ("ADD_PATTERN", makeObject ({ { &keys::patternName, name }, { &keys::index, index }, { &keys::patternId, id } }));
    savePatternsToDefaultFile();
}

Pattern* PlaylistDragDropComponent::getSelectedPattern()
{
    return getPattern (patternListBox.getSelectedRow());
}

// Repeats the range check because getPattern is not const.
const Pattern* PlaylistDragDropComponent::getSelectedPattern() const
{
    const auto row = patternListBox.getSelectedRow();
    return juce::isPositiveAndBelow (row, getNumPatterns()) ? patterns[(size_t) row].get() : nullptr;
}

Pattern* PlaylistDragDropComponent::getPatternById (const juce::String& patternId)
{
    return getPattern (indexOfPatternId (patternId));
}

// Returns -1 when nothing matches. An empty id matches nothing, so patterns without an id are not
// mistaken for one another.
int PlaylistDragDropComponent::indexOfPatternId (const juce::String& patternId) const
{
    if (patternId.isEmpty())
        return -1;

    for (size_t i = 0; i < patterns.size(); ++i)
        if (patterns[i]->patternId == patternId)
            return (int) i;

    return -1;
}

// Returns the first match in list order, so of two patterns with the same name the upper one is
// found.
Pattern* PlaylistDragDropComponent::getPatternByName (const juce::String& name)
{
    // Called for every clip of a loaded project: equal UTF-8 bytes are equal names, and comparing
    // bytes is several times faster than comparing characters.
    const auto* wanted = name.toRawUTF8();

    for (auto& pattern : patterns)
        if (std::strcmp (pattern->name.toRawUTF8(), wanted) == 0)
            return pattern.get();

    return nullptr;
}

int PlaylistDragDropComponent::getSelectedPatternIndex() const
{
    return patternListBox.getSelectedRow();
}

// The fallback name is used only when no callback is set; an empty name from the callback is
// passed on as it is.
juce::String PlaylistDragDropComponent::projectNameForFile() const
{
    return onGetProjectName ? onGetProjectName() : juce::String (untitledProject);
}

juce::var PlaylistDragDropComponent::serializePatternsToJson (bool idOnly) const
{
    juce::Array<juce::var> list;
    list.ensureStorageAllocated ((int) patterns.size());

    for (const auto& pattern : patterns)
        list.add (pattern->toJson (idOnly));

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (keys::patterns, list);
    object->setProperty (keys::projectName, projectNameForFile());
    return juce::var (object.release());
}

// JSON that cannot be read as a pattern list leaves the current list untouched.
void PlaylistDragDropComponent::deserializePatternsFromJson (const juce::var& json, bool allowLocalFileFallback)
{
    if (auto list = PatternListJson::fromVar (json, allowLocalFileFallback))
        adoptList (std::move (*list));
}

// Replaces all patterns, so pointers taken from the old list are invalid afterwards.
void PlaylistDragDropComponent::adoptList (PatternListJson::List&& list)
{
    // A change not yet written is of the list being replaced; the new one is not written by this.
    libraryWriter.handOverNow();
    patterns = std::move (list.patterns);

    // An empty list gets the default pattern through addPattern, with its permission check, report
    // and save.
    if (patterns.empty())
        addPattern (defaultPatternName);

    // Kept rather than applied, as the callback that sets the name may not be assigned yet.
    if (list.hasProjectName)
        loadedProjectName = list.projectName;

    patternListBox.updateContent();
    patternListBox.repaint();
    ensureSelection();
}

void PlaylistDragDropComponent::savePatternsToDefaultFile()
{
    // The name as it is now, as the list is: the snapshot may be taken when the workspace is gone.
    libraryProjectName = projectNameForFile();
    libraryWriter.writeLater();
}

void PlaylistDragDropComponent::flushPatternLibrary()
{
    libraryWriter.flush();
}

// Gathers all that a save needs: the target file, the pattern values and the project name stored
// by savePatternsToDefaultFile.
PatternLibraryWriter::Job PlaylistDragDropComponent::libraryJob() const
{
    // Copies of the values, so that the text is made on the writer's thread while the list changes.
    auto copies = std::make_shared<std::vector<Pattern::Written>>();
    copies->reserve (patterns.size());

    for (const auto& pattern : patterns)
    {
        copies->push_back (pattern->copyForWriting (false));
        copies->back().notes = pattern->notes;
    }

    // The function uses only what it captured, neither this component nor its patterns, so it can
    // still run after the component is gone. Copies of it share one vector.
    return { getDefaultLibraryFile(), [copies, projectName = libraryProjectName] { return PatternListJson::writeCopies (*copies, &projectName); } };
}

// Writes at once on the calling thread, unlike the queued library save, and returns false if the
// folder or the file could not be written.
bool PlaylistDragDropComponent::savePatternsToFile (const juce::File& file)
{
    // Written straight from the patterns: the same text as the JSON object of
    // serializePatternsToJson, made several times faster, since every change of the list rewrites it.
    const auto projectName = projectNameForFile();
    return writeOneLineText (file, PatternListJson::write (patterns, &projectName));
}

void PlaylistDragDropComponent::loadPatternsFromDefaultFile()
{
    loadPatternsFromFile (getDefaultLibraryFile());
}

// Ends in one of three ways: a missing file gives the default pattern, a readable one replaces the
// list, and an unreadable one is moved aside before the default pattern is added.
void PlaylistDragDropComponent::loadPatternsFromFile (const juce::File& file)
{
    // What is read is what the lists (this one, or another workspace's) last wrote.
    PatternLibraryWriter::flushAll();

    // Tested after the flush, which may be what creates the file.
    if (! file.existsAsFile())
    {
        addPattern (defaultPatternName);
        return;
    }

    // The library is this machine's own file, so audio may come from the paths it names.
    if (auto list = PatternListJson::read (file.loadFileAsString(), true))
    {
        adoptList (std::move (*list));
        return;
    }

    // Rewriting the library now would lose whatever the user had in it: keep it aside first.
    if (const auto aside = AtomicFile::keepAside (file); aside != juce::File())
        juce::Logger::writeToLog ("Pattern library " + file.getFullPathName() + " could not be read; kept it as " + aside.getFullPathName());
    else
        juce::Logger::writeToLog ("Pattern library " + file.getFullPathName() + " could not be read, nor moved aside");

    // addPattern queues a save of the library, so this has to come after the old file was moved
    // aside.
    addPattern (defaultPatternName);
}

// Resets the list in memory to one default pattern. It bypasses addPattern, so there is no
// permission check, no report and no save.
void PlaylistDragDropComponent::clearAllPatterns()
{
    // As in adoptList, a pending write belongs to the old list and has to be dealt with before
    // that list goes.
    libraryWriter.handOverNow();
    patterns.clear();
    patterns.push_back (std::make_unique<Pattern> (defaultPatternName));
    patternListBox.updateContent();
    patternListBox.repaint();
    selectOnly (0);
    ensureSelection();
}

// Resets the library file without touching the list in memory. The text it writes has one default
// pattern and no project name.
void PlaylistDragDropComponent::clearTemporaryPatternsFile()
{
    juce::Array<juce::var> list;
    list.add (Pattern (defaultPatternName).toJson (false));

    auto reset = std::make_unique<juce::DynamicObject>();
    reset->setProperty (keys::patterns, list);
    libraryWriter.writeText (getDefaultLibraryFile(), oneLine (juce::var (reset.release())));

    // The name of a project that exists on disk is left alone; only an unsaved one goes back to
    // the default name.
    if (onSetProjectName && ! currentProjectFile.existsAsFile())
        onSetProjectName (untitledProject);
}

// To be called once the owner has set its callbacks. A name that came with the loaded list is
// handed over and then cleared, so a second call does not apply it again. Without a setter it is
// kept for a later call.
void PlaylistDragDropComponent::applyLoadedProjectName()
{
    if (loadedProjectName.isNotEmpty())
    {
        if (onSetProjectName)
        {
            onSetProjectName (loadedProjectName);
            loadedProjectName = {};
        }

        return;
    }

    // No name was loaded, so the owner's current name is the one to keep, and saving puts it in
    // the library.
    if (onGetProjectName && onGetProjectName().isNotEmpty())
        savePatternsToDefaultFile();
}

// Follows the rule of mayEdit but shows no alert. The buttons are only a hint: the delete key and
// dropped files do not pass through them, so each edit checks the right again.
void PlaylistDragDropComponent::updateButtonStates()
{
    const auto enabled = ! canEditCallback || canEditCallback();

    for (auto* button : { &addButton, &removeButton, &editButton })
        button->setEnabled (enabled);
}

// Takes the lowest free number: with "Pattern1" and "Pattern3" listed, the result is "Pattern2".
// The loop ends because the list is finite.
juce::String PlaylistDragDropComponent::generateUniquePatternName() const
{
    const auto taken = [this] (const juce::String& name) {
        return std::any_of (patterns.begin(), patterns.end(), [&] (const auto& p) { return p->name == name; });
    };

    for (int n = 1;; ++n)
        if (const auto name = "Pattern" + juce::String (n); ! taken (name))
            return name;
}

// Keeps the base name if it is free and otherwise adds the lowest free number: with "kick" and
// "kick#1" listed, the result is "kick#2".
juce::String PlaylistDragDropComponent::generateUniquePatternNameFromFile (const juce::String& baseName) const
{
    const auto taken = [this] (const juce::String& name) {
        return std::any_of (patterns.begin(), patterns.end(), [&] (const auto& p) { return p->name == name; });
    };

    if (! taken (baseName))
        return baseName;

    for (int n = 1;; ++n)
        if (const auto name = baseName + "#" + juce::String (n); ! taken (name))
            return name;
}

// Creates the dialog but does not show it. The caller must pass it to enterModalState with
// deletion on dismissal, or nothing frees it. The buttons return 1 for accept and 0 for cancel,
// and activeDialog lets the destructor close it.
juce::AlertWindow* PlaylistDragDropComponent::openNameDialog (const juce::String& title, const juce::String& message, const juce::String& initialName, const juce::String& okText)
{
    auto* dialog = new juce::AlertWindow (title, message, juce::MessageBoxIconType::QuestionIcon);
    dialog->addTextEditor ("name", initialName, "Pattern Name:");
    dialog->addButton (okText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    activeDialog = dialog;
    return dialog;
}

void PlaylistDragDropComponent::showAddPatternDialog()
{
    auto* dialog = openNameDialog ("Add New Pattern", "Enter pattern name", generateUniquePatternName(), "Add");
    // The dialog does not block, so its callback can run after this component has been deleted;
    // the safe pointers become null in that case.
    juce::Component::SafePointer<PlaylistDragDropComponent> self (this);
    juce::Component::SafePointer<juce::AlertWindow> safeDialog (dialog);

    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([self, safeDialog] (int result) {
        if (result != 1 || self == nullptr || safeDialog == nullptr)
            return;

        // An empty name adds nothing. The permission is asked for in addPattern, so only after the
        // dialog has been accepted.
        if (const auto name = safeDialog->getTextEditorContents ("name"); name.isNotEmpty())
            self->addPattern (name); }),
                             true);
    // Comes after enterModalState, which takes the keyboard focus for the dialog itself.
    DialogFocus::giveToTextBox (*dialog);
}

void PlaylistDragDropComponent::showEditPatternDialog (int index)
{
    const auto* pattern = getPattern (index);

    if (pattern == nullptr)
        return;

    auto* dialog = openNameDialog ("Edit Pattern", "Edit pattern name", pattern->name, "Save");
    juce::Component::SafePointer<PlaylistDragDropComponent> self (this);
    juce::Component::SafePointer<juce::AlertWindow> safeDialog (dialog);

    // The row is kept: a list changed meanwhile can make it name another pattern, or none.
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([self, safeDialog, index] (int result) {
        if (result != 1 || self == nullptr || safeDialog == nullptr)
            return;

        // editPattern checks the range again, so a row that has disappeared meanwhile renames
        // nothing.
        if (const auto name = safeDialog->getTextEditorContents ("name"); name.isNotEmpty())
            self->editPattern (index, name); }),
                             true);
    DialogFocus::giveToTextBox (*dialog);
}

//==============================================================================
bool PlaylistDragDropComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const auto file = fileFromDescription (details.description);
    return file != juce::File() && AudioFileDecoder::isAcceptedAudioFile (file);
}

void PlaylistDragDropComponent::itemDragEnter (const SourceDetails&)
{
    isDragHovering = true;
    repaint();
}

void PlaylistDragDropComponent::itemDragMove (const SourceDetails&) {}

void PlaylistDragDropComponent::itemDragExit (const SourceDetails&)
{
    isDragHovering = false;
    repaint();
}

void PlaylistDragDropComponent::itemDropped (const SourceDetails& details)
{
    // A drop ends the hover as leaving does, so the highlight is cleared before the file is
    // loaded.
    isDragHovering = false;
    repaint();

    if (const auto file = fileFromDescription (details.description); file != juce::File() && file.existsAsFile())
        addPatternFromAudioFile (file);
}

void PlaylistDragDropComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    g.setColour (Palette::text);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText ("Patterns", getLocalBounds().removeFromTop (titleHeight), juce::Justification::centred, true);

    if (isDragHovering)
    {
        // Partly transparent, so the title stays visible beneath the highlight.
        g.fillAll (dropColour.withAlpha (0.3f));
        g.setColour (dropColour);
        g.setFont (juce::Font (14.0f, juce::Font::bold));
        g.drawText ("Drop audio file to create pattern", getLocalBounds(), juce::Justification::centred, true);
    }
}

void PlaylistDragDropComponent::resized()
{
    // Space is cut off from the edges and the list gets the rest: a height of 300 leaves 284
    // inside the margins, 254 below the title, and 214 above one button row or 174 above two.
    auto area = getLocalBounds().reduced (margin);
    area.removeFromTop (titleHeight);

    // The three buttons share one row when their texts fit in it; in a narrow panel "Add Pattern"
    // takes a row of its own above the other two.
    const auto buttonHeight = buttonRowHeight - 4;
    // Allows 4 pixels per button on top of the text widths. Texts needing 90, 70 and 60 come to
    // 232, so a panel 240 wide, with 224 inside its margins, gets two rows.
    const auto needed = ButtonText::widthToFit (addButton, buttonHeight) + ButtonText::widthToFit (removeButton, buttonHeight)
                        + ButtonText::widthToFit (editButton, buttonHeight) + 3 * 4;

    if (needed <= area.getWidth())
    {
        ButtonText::layOutRow (area.removeFromBottom (buttonRowHeight), { { &addButton }, { &removeButton }, { &editButton } }, 2);
    }
    else
    {
        // Rows are taken from the bottom upwards, so the one laid out first ends up lowest.
        ButtonText::layOutRow (area.removeFromBottom (buttonRowHeight), { { &removeButton }, { &editButton } }, 2);
        ButtonText::layOutRow (area.removeFromBottom (buttonRowHeight), { { &addButton } }, 2);
    }

    patternListBox.setBounds (area);
}

void PlaylistDragDropComponent::mouseDown (const juce::MouseEvent& event)
{
    // The position is converted to this component's coordinates, the ones the list's bounds are
    // given in.
    if (patternListBox.getBounds().contains (event.getEventRelativeTo (this).getPosition()))
    {
        ensureSelection();

        if (onPatternSelected)
            onPatternSelected();
    }
}

void PlaylistDragDropComponent::focusGained (FocusChangeType)
{
    // Patterns can be changed through the pointers getPattern hands out without the rows being
    // redrawn, so the list is rebuilt when focus returns.
    refreshPatternList();
    ensureSelection();
}
