#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

/** Reads JSON text where it lies, one value at a time: what the bounded parser reads documents
    with, and what a section reader walks a large part of a document with (a lane's points, say)
    without building a var for every value in it.

    It reads what `juce::JSON::parse` reads, as it reads it (single-quoted strings, the framework's
    white space, "- 5", a trailing comma, the last of two members of one name), with these
    exceptions: a "\uD83C\uDFB5" surrogate pair becomes the one character it encodes and a lone
    surrogate U+FFFD; a minus sign followed by no digit is refused (the framework reads it as a
    number made of whatever follows); and anything nested deeper than maxDepth is refused.

    Every value costs time linear in its text: an object of n members is built without looking
    through its other members for each one (the framework's own parser takes n² steps), and
    member names are put into the framework's identifier pool once per text, in sorted order, by
    finish(). Until then the objects that readValue makes have no members: a reader completes
    them with finish() before anyone looks inside them.

    The text must be valid UTF-8 with no NUL in it. Not thread-safe; one cursor per text.
*/
class JsonCursor
{
public:
    static constexpr int maxDepth = 512;

    /** The text [utf8, utf8 + length), nested in enclosingDepth arrays and objects. */
    JsonCursor (const char* utf8, size_t length, int enclosingDepth = 0);
    ~JsonCursor();

    enum class Kind
    {
        object,
        array,
        string,
        number,
        literal, // true, false or null
        none     // the end of the text, or a character that starts no value
    };

    /** Skips white space and tells what starts there. */
    Kind peek();

    /** Enters the object that starts here (false, failed, unless one does). */
    bool enterObject();

    /** The object's next member: its name, with the cursor before its value (which the caller
        reads or skips); false at the object's end (left behind) or when the text is malformed. */
    bool nextMember (std::string& name);

    /** Enters the array that starts here (false, failed, unless one does). */
    bool enterArray();

    /** True before the array's next element (which the caller reads or skips); false at its end
        (left behind) or when the text is malformed. */
    bool nextElement();

    /** The value that starts here, as a var (void when the text is malformed; objects are
        completed by finish). */
    juce::var readValue();

    /** A member that a reader of an object takes itself: given the member's name with the cursor
        before its value, it returns false to leave the member to the object, or reads (or skips)
        the value and returns true; a value it leaves in `value` (not void) becomes the member's. */
    using MemberTaker = std::function<bool (const std::string& name, juce::var& value)>;

    /** The object that starts here, with the members that take takes read by it. */
    juce::var readObject (const MemberTaker& take);

    /** Passes over the value that starts here, checking it as readValue would, building nothing. */
    bool skipValue();

    /** Puts the member names of the objects read so far into the identifier pool and fills those
        objects in. */
    void finish();

    /** A whole document as the framework reads one: an object or an array (void for empty text),
        with the members of the top-level object that takeTopLevel takes read by it; finished. */
    juce::var readDocument (const MemberTaker& takeTopLevel);

    bool hasFailed() const noexcept { return failure != nullptr; }
    bool wasTooDeep() const noexcept { return tooDeep; }

    /** "<line>:<column>: error: <what>" where the text is malformed, as the framework words it. */
    juce::String getErrorMessage() const;

    const char* getPosition() const noexcept { return p; }

    /** Back to a place of the text read before, at the depth it had there. */
    void moveTo (const char* position, int depthThere) noexcept;

    int getDepth() const noexcept { return depth; }

private:
    struct Member
    {
        std::uint32_t name;
        juce::var value;
    };

    struct Name
    {
        juce::Identifier identifier; // null until finish
        size_t seenIn = 0, at = 0;   // the last object completed with this name, and where
    };

    struct Unfilled
    {
        juce::DynamicObject::Ptr object;
        std::vector<Member> members;
    };

    struct Level
    {
        const char* afterOpening;
        bool hasItems;
    };

    void fail (const char* what, const char* where);
    bool isWhitespaceAt (const char*& position) const;
    void skipWhitespace();
    bool enter (char opening);
    void leave();
    int readHexUnit();
    bool readString (char quote, std::string* out);
    double readDouble (const char* numberStart);
    bool readNumber (bool negative, juce::var* out);
    bool readLiteral (juce::var* out);
    bool readAny (juce::var* out);
    bool readArray (juce::var* out);
    bool readObjectInto (juce::var* out, const MemberTaker* take);
    std::uint32_t nameIndex (const std::string& name);
    void complete (juce::DynamicObject& object, size_t firstMember);
    void fill (juce::DynamicObject& object, Member* begin, Member* last);

    const char* const start;
    const char* p;
    const char* const end;
    int depth;
    const int baseDepth;
    std::vector<Level> levels; // the arrays and objects open in this text
    const char* failure = nullptr;
    const char* failureWhat = nullptr;
    bool tooDeep = false;

    std::string scratch;
    std::vector<Member> members; // the members of the objects being read, the innermost last
    std::vector<Unfilled> unfilled;
    std::unordered_map<std::string, std::uint32_t> nameIndices;
    std::vector<Name> names;
    std::vector<const std::string*> nameTexts;
    size_t objectCount = 0;

    JUCE_DECLARE_NON_COPYABLE (JsonCursor)
};
