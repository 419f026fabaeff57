// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/LinuxFileTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using platform::LinuxFileTypes;
using platform::TypeFamilies;

namespace {

// Looks up the type families of bare file extensions and compares them with a table of expected
// answers. Families are separate flags, so an extension may have several or none. A second test
// shares one LinuxFileTypes object among threads and expects the same answers in each.
struct Case {
    const char* extension;
    TypeFamilies families;
};

// Flags that are not named keep their defaults, and whole values are compared, so an unexpected
// extra family fails a case too.
constexpr TypeFamilies image{.image = true};
constexpr TypeFamilies movie{.movie = true};
constexpr TypeFamilies audio{.audio = true};
constexpr TypeFamilies disk{.diskImage = true};
constexpr TypeFamilies text{.text = true};
constexpr TypeFamilies pdf{.pdf = true};
constexpr TypeFamilies document{.document = true};
constexpr TypeFamilies installer{.installer = true};
constexpr TypeFamilies none{};

} // namespace

TEST(LinuxFileTypes, FamiliesFollowTheMimeDatabase) {
    const Case cases[] = {
        {"png", image},
        {"jpg", image},
        {"heic", image},
        {"svg", {.image = true, .text = true}}, // SVG inherits XML, which is text
        {"mp4", movie},
        {"mkv", movie},
        {"mp3", audio},
        {"flac", audio},
        {"dmg", disk},
        {"iso", disk}, // through its parent, the raw disk image
        {"txt", text},
        {"md", text}, // text/markdown inherits text/plain
        {"csv", text},
        {"pdf", pdf},
        {"docx", document},
        {"odt", document}, // office documents by the registry's office types
        {"deb", installer},
        {"rpm", installer},
        {"pkg", none},
        {"xyzzy", none}, // unknown to the database
    };
    LinuxFileTypes types;
    for (const Case& c : cases)
        EXPECT_EQ(types.familiesOfExtension(c.extension), c.families) << c.extension;
}

TEST(LinuxFileTypes, RepeatedAndConcurrentLookUpsAgree) {
    LinuxFileTypes types;
    const std::vector<std::string> extensions = {"png", "mp4", "txt", "pdf", "iso", "zzz"};
    // Each thread appends to its own inner vector, so the results need no lock; the outer vector
    // must not change size while the threads run.
    std::vector<std::vector<TypeFamilies>> seen(4);
    std::vector<std::thread> threads;
    for (auto& out : seen) {
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                for (const auto& e : extensions)
                    out.push_back(types.familiesOfExtension(e));
            }
        });
    }
    for (auto& t : threads)
        t.join();
    for (const auto& out : seen)
        EXPECT_EQ(out, seen.front());
    // Agreement would also hold if every answer were empty, so two known ones are checked: index 0
    // is png and index 1 is mp4.
    EXPECT_TRUE(seen.front()[0].image);
    EXPECT_TRUE(seen.front()[1].movie);
}
