/*
 * Checks which names are accepted as one path segment, and how the first bad segment of a whole
 * path is reported. validate_path_segment gives a reason or nothing; validate_rel_path_segments
 * turns such a reason into an error with a message that quotes the segment.
 */
#include "quillo_utils/path_segment.hpp"

#include <gtest/gtest.h>

using namespace vnkn_serve::path_segment;

TEST(PathSegment, Verdicts) {
    struct Case {
        std::string in;
        std::optional<SegmentReason> reason;
    };
    using R = SegmentReason;
    // nullopt means accepted. Three dots are refused for their ending, not as a reserved segment.
    // Device names match in either case and with one extension, so nul, Nul.md and aux.tar are
    // refused, while con.tar.gz and COM10 pass. The bytes C2 85 are the control character U+0085,
    // so controls are found beyond ASCII too.
    const Case cases[] = {
        {"", R::EmptySegment},
        {".", R::ReservedSegment},
        {"..", R::ReservedSegment},
        {"...", R::TrailingSpaceOrDot},
        {"a.", R::TrailingSpaceOrDot},
        {"a ", R::TrailingSpaceOrDot},
        {" a", std::nullopt},
        {"a<b", R::ForbiddenCharacter},
        {"say \"hi\"", R::ForbiddenCharacter},
        {"a|b", R::ForbiddenCharacter},
        {"a:b", R::ForbiddenCharacter},
        {"a\x01"
         "b",
         R::ControlCharacter},
        {"a\xC2\x85"
         "b",
         R::ControlCharacter},
        {"a\x7f", R::ControlCharacter},
        {"\x01<", R::ControlCharacter},  // the first bad character decides
        {"<\x01", R::ForbiddenCharacter},
        {"nul", R::ReservedName},
        {"Nul.md", R::ReservedName},
        {"lpt9.txt", R::ReservedName},
        {"COM1", R::ReservedName},
        {"aux.tar", R::ReservedName},
        {"lpt0", std::nullopt},
        {"COM10", std::nullopt},
        {"con.tar.gz", std::nullopt},
        {".con", std::nullopt},
        {"console", std::nullopt},
        {"caf\xC3\xA9.md", std::nullopt},
        {"~notes", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(validate_path_segment(c.in), c.reason) << c.in;
    EXPECT_EQ(reason_text(R::TrailingSpaceOrDot), "trailing space or dot");
    EXPECT_EQ(reason_text(R::ReservedName), "reserved name");
}

TEST(PathSegment, RelativePathMessages) {
    struct Case {
        std::string in;
        std::string message;  // empty: accepted
    };
    // Segments are checked from left to right: in "docs/x./y " both x. and the last one end badly,
    // but x. is named. A path of slashes alone has no segments and counts as empty. A backslash is
    // neither a separator nor a forbidden character here.
    const Case cases[] = {
        {"", "empty path"},
        {"//", "empty path"},
        {"a/../b", "invalid path segment '..': not allowed"},
        {"docs/a?b.md", "invalid path segment 'a?b.md': contains '?'"},
        {"docs/aux.md", "invalid path segment 'aux.md': reserved name"},
        {"docs/x./y ", "invalid path segment 'x.': must not end with space or dot"},
        {"a\x02/b", "invalid path segment 'a\x02': control character"},
        {"a*b/c<d", "invalid path segment 'a*b': contains '*'"},  // only the first is reported
        {"a\\b", ""},
        {"notes/new note.md", ""},
    };
    for (const auto& c : cases) {
        const auto r = validate_rel_path_segments(c.in);
        if (c.message.empty()) {
            EXPECT_TRUE(r.has_value()) << c.in;
        } else {
            // This has to stop the test on an accepted path, because the error read next exists
            // only after a refusal.
            ASSERT_FALSE(r.has_value()) << c.in;
            EXPECT_EQ(r.error().code, "path_invalid");
            EXPECT_EQ(r.error().message, c.message);
        }
    }
}
