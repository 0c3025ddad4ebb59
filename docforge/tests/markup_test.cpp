// The text rules of the rendering: XML names, and the edits that make a tagged story well formed.
#include <gtest/gtest.h>

#include "docforge/markup.h"

namespace docforge {
namespace {

TEST(Markup, XmlNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"Heading-1", "Heading-1"},
        {"Título", "Título"},
        {"My,Style", "My_Style"},
        {"a:b", "a_b"},
        {"1st", "_1st"},
        {"-x", "_-x"},
        {"(Web)", "_Web_"},
        {"", "_"},
        {"_ok.2", "_ok.2"},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(xmlName(name), expected);
    }
}

// The story with the edits applied (positions count characters; the story is ASCII here).
std::string applied(std::string story) {
    const auto edits = wellFormedEdits(story);
    for (auto it = edits.rbegin(); it != edits.rend(); ++it)
        story.replace(static_cast<std::size_t>(it->start), static_cast<std::size_t>(it->end - it->start), it->text);
    return story;
}

TEST(Markup, EditsNestTagsAndReplaceControlCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"<r><b>a <i>x</b>y</i></r>\r", "<r><b>a <i>x</i></b><i>y</i></r>\r"},
        {"<r><H><b>t</H></b>\rz</r>\r", "<r><H><b>t</b></H>\rz</r>\r"},  // reopened, then closed at once
        {"<r><a><b><c>x</a>y</c></b></r>\r", "<r><a><b><c>x</c></b></a><b><c>y</c></b></r>\r"},
        {"<r>x</q>y</r>\r", "<r>xy</r>\r"},        // nothing of that name open
        {"<r><b>open\r", "<r><b>open</b></r>\r"},  // closed before the final mark
        {"<r>a<br/>b<P/><TD X='>'>c</TD></r>\r", "<r>a<br/>b<P/><TD X='>'>c</TD></r>\r"},
        {"<r>1\f2\v3\x0e"
         "4\x07"
         "5\t6</r>\r",
         "<r>1<PAGEBREAK/>2<LINEBREAK/>3<COLUMNBREAK/>45\t6</r>\r"},
        {"<?xml version='1.0' ?>\n<r>ok</r>\r", "<?xml version='1.0' ?>\n<r>ok</r>\r"},
        // A reopened element keeps its attributes.
        {"<r><s><A HREF='#t'>a</s>\tb</A></r>\r", "<r><s><A HREF='#t'>a</A></s>\t<A HREF='#t'>b</A></r>\r"},
        {"<r><b><TD BGCOLOR='Red' COLSPAN='2'>x</b>y</TD></r>\r",
         "<r><b><TD BGCOLOR='Red' COLSPAN='2'>x</TD></b><TD BGCOLOR='Red' COLSPAN='2'>y</TD></r>\r"},
    };
    for (const auto& [story, expected] : cases) {
        SCOPED_TRACE(story);
        EXPECT_EQ(applied(story), expected);
    }
}

}  // namespace
}  // namespace docforge
